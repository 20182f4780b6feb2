# Photo-store sized database benchmark: put, get, count by event code, a sorted page.
add_executable(database_bench ${CMAKE_CURRENT_LIST_DIR}/database_bench.cpp)
target_link_libraries(database_bench PRIVATE app_platform benchmark::benchmark)
set_target_properties(database_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
add_dependencies(bench_all database_bench)
