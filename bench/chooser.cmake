# The record chooser's benchmark: opening the edit chooser and moving to its
# last row over generated catalogues, beside sqlite3 reading the same rows.
find_package(SQLite3 REQUIRED)
add_executable(chooser_bench ${CMAKE_CURRENT_LIST_DIR}/chooser_bench.cpp)
target_link_libraries(chooser_bench PRIVATE records bench_support catalogue_generator SQLite::SQLite3)
