# archive_bench: this codec against libstorm on a realistic catalogue table
# and on random bytes. Run: build-codec/bench/archive_bench
find_library(STORM_LIBRARY storm REQUIRED)
add_executable(archive_bench ${CMAKE_CURRENT_LIST_DIR}/archive_bench.cpp)
target_link_libraries(archive_bench PRIVATE archive catalogue_generator ${STORM_LIBRARY} benchmark::benchmark)
