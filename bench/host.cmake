# Host printing: time from a "print" call to the job accepted by a private cupsd.
add_executable(bench_host_print ${CMAKE_CURRENT_LIST_DIR}/host_print_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/host/print_lab.cpp)
target_include_directories(bench_host_print PRIVATE ${CMAKE_SOURCE_DIR}/tests/host)
target_link_libraries(bench_host_print PRIVATE velloway_options host_core app_platform Qt6::Gui)
set_target_properties(bench_host_print PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
add_dependencies(bench_all bench_host_print)
