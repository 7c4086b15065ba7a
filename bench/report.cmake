# The reports' benchmark: the short and condensed reports into a print file
# over generated catalogues, beside sqlite3 writing the same lines.
find_package(SQLite3 REQUIRED)
add_executable(report_bench ${CMAKE_CURRENT_LIST_DIR}/report_bench.cpp)
target_link_libraries(report_bench PRIVATE output bench_support catalogue_generator SQLite::SQLite3)
