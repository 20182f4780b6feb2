# Photo downloads of chunked answers whose framing a peer splits or trickles, beside whole
# chunks: rate and CPU time of the downloading side.
add_executable(bench_file_download ${CMAKE_CURRENT_LIST_DIR}/file_download_bench.cpp)
target_link_libraries(bench_file_download PRIVATE velloway_options app_net app_platform Qt6::Core Qt6::Network)
set_target_properties(bench_file_download PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
add_dependencies(bench_all bench_file_download)
