# Host printing: time from a "print" call to the job accepted by a private cupsd.
add_executable(bench_host_print ${CMAKE_CURRENT_LIST_DIR}/host_print_bench.cpp)
target_link_libraries(bench_host_print PRIVATE velloway_options host_core app_platform Qt6::Gui)
target_compile_definitions(bench_host_print PRIVATE VELLOWAY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
set_target_properties(bench_host_print PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
add_dependencies(bench_all bench_host_print)
