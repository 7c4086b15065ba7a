# find_bench: `discotel find` of a word in one song title over generated
# catalogues at rest, whole process, beside the sqlite3 command line running
# the same search. Run: build-bench/bench/find_bench [CDs...]
add_executable(find_bench ${CMAKE_CURRENT_LIST_DIR}/find_bench.cpp)
target_link_libraries(find_bench PRIVATE app_lib bench_support catalogue_generator)
target_compile_definitions(find_bench PRIVATE DISCOTEL_PROGRAM="$<TARGET_FILE:discotel>")
add_dependencies(find_bench discotel)
