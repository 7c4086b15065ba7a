# shell_bench: start-up and shut-down of the real program in a pseudo-terminal,
# beside gzip -6 and gunzip of the same table. Run: bench/shell_bench.sh
add_executable(shell_bench ${CMAKE_CURRENT_LIST_DIR}/shell_bench.cpp)
target_include_directories(shell_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(shell_bench PRIVATE catalogue_generator facilities)
add_dependencies(shell_bench discotel)
