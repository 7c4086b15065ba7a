# The table store's benchmark: reading, appending and INDEX over generated
# catalogues, beside sqlite3's CREATE INDEX on the same rows.
find_package(SQLite3 REQUIRED)
add_executable(store_bench ${CMAKE_CURRENT_LIST_DIR}/store_bench.cpp)
target_link_libraries(store_bench PRIVATE store bench_support catalogue_generator SQLite::SQLite3)
