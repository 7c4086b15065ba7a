# history_bench: the shut-down's packing of a 100,000-CD catalogue with the
# history (generation, manifest, pruning) against the packing without it,
# the checksum's speed, and the difference of two 100,000-CD catalogues,
# `discotel history diff` and in process, against sqlite3's EXCEPT both
# ways over the same rows.
# Run: build-bench/bench/history_bench [CDS]
add_executable(history_bench ${CMAKE_CURRENT_LIST_DIR}/history_bench.cpp)
target_link_libraries(history_bench PRIVATE app_lib history bench_support catalogue_generator)
# The whole `discotel history diff` it times.
add_dependencies(history_bench discotel)
target_compile_definitions(history_bench PRIVATE DISCOTEL_PROGRAM="$<TARGET_FILE:discotel>")
