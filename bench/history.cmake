# history_bench: the shut-down's compression and install of a 100,000-CD
# catalogue with the history (generation, manifest, pruning) against a plain
# rename, the checksum's speed, and the difference of two 100,000-CD
# catalogues against sqlite3's EXCEPT both ways over the same rows.
# Run: build-bench/bench/history_bench [CDS]
add_executable(history_bench ${CMAKE_CURRENT_LIST_DIR}/history_bench.cpp)
target_link_libraries(history_bench PRIVATE history bench_support catalogue_generator)
