# IPP service against ippeveprinter: the client loop lives in bin/ (bench-bin is for
# programs `make bench` runs directly); bench/ipp.sh starts both servers and runs it.
add_executable(ipp_bench_client ${CMAKE_CURRENT_LIST_DIR}/ipp_bench_client.cpp)
target_link_libraries(ipp_bench_client PRIVATE Cups::Cups)
set_target_properties(ipp_bench_client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(bench_all ipp_bench_client ipp_test_server)
