# archive_bench: this codec against libstorm and zlib's deflate on realistic
# catalogue tables and on random bytes. Run: build-bench/bench/archive_bench
find_library(STORM_LIBRARY storm REQUIRED)
find_package(ZLIB REQUIRED)
add_executable(archive_bench ${CMAKE_CURRENT_LIST_DIR}/archive_bench.cpp)
target_link_libraries(archive_bench PRIVATE archive catalogue_generator ${STORM_LIBRARY} ZLIB::ZLIB
                                            benchmark::benchmark)

# implode_bound: the smallest stream the format allows for the same table,
# found exactly, beside libstorm's and this encoder's.
add_executable(implode_bound ${CMAKE_CURRENT_LIST_DIR}/implode_bound.cpp)
target_link_libraries(implode_bound PRIVATE archive catalogue_generator ${STORM_LIBRARY})
target_compile_options(implode_bound PRIVATE -O3)

# encoder_bench: the encoder on one thread against the gzip program at
# level 6, file to file on the same tables, in turn.
add_executable(encoder_bench ${CMAKE_CURRENT_LIST_DIR}/encoder_bench.cpp)
target_link_libraries(encoder_bench PRIVATE archive bench_support catalogue_generator)
