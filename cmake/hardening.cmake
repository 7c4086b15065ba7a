# The program is hardened as Debian builds its own packages (the flags of
# dpkg-buildflags with hardening=+all): a position-independent executable,
# stack protection, read-only relocations bound at start-up, and fortified
# C library calls. Everything is compiled as position-independent
# executable code (-fPIE, not the -fPIC of shared libraries, which would
# keep the compiler from inlining across functions).
add_compile_options(-fPIE -fstack-protector-strong)
add_link_options(-pie -Wl,-z,relro,-z,now)

# discotel_fortify(TARGET): the checked C library calls of _FORTIFY_SOURCE
# for code that goes into the program. It needs the optimizer, so an
# unoptimised (Debug) build leaves it out. The unit tests go without: they
# call system() to clear their folders, and a failed clean-up is no fault.
function(discotel_fortify target)
  target_compile_options(${target} PRIVATE
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endfunction()
