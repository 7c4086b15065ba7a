# stream_bench: peak memory of the subcommands against the catalogue's size,
# and stats beside sqlite3 computing the same figures over the same rows.
# Run: build-bench/bench/stream_bench [CD counts...]
add_executable(stream_bench ${CMAKE_CURRENT_LIST_DIR}/stream_bench.cpp)
target_link_libraries(stream_bench PRIVATE app_lib bench_support catalogue_generator)
target_compile_definitions(stream_bench PRIVATE DISCOTEL_PROGRAM="$<TARGET_FILE:discotel>")
add_dependencies(stream_bench discotel)
