# exchange_bench: export and import of generated catalogues by the real
# program and in-process, beside the sqlite3 command line's .mode csv export
# and .import of the same rows. Run: build-bench/bench/exchange_bench
add_executable(exchange_bench ${CMAKE_CURRENT_LIST_DIR}/exchange_bench.cpp)
target_link_libraries(exchange_bench PRIVATE app_lib exchange bench_support catalogue_generator)
target_compile_definitions(exchange_bench PRIVATE DISCOTEL_PROGRAM="$<TARGET_FILE:discotel>")
add_dependencies(exchange_bench discotel)
