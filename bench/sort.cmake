# The sort benchmark: "Sort the Data Base" from the menu item to the menu,
# beside sqlite3 copying the same rows into a new table ORDER BY CATALOG.
find_package(SQLite3 REQUIRED)
add_executable(sort_bench ${CMAKE_CURRENT_LIST_DIR}/sort_bench.cpp)
target_link_libraries(sort_bench PRIVATE utils bench_support catalogue_generator SQLite::SQLite3)
