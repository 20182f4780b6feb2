# The image work of one print against the vips command-line tool (libvips-tools).
add_executable(bench_images ${CMAKE_CURRENT_LIST_DIR}/images_bench.cpp)
target_link_libraries(bench_images PRIVATE velloway_options app_images app_models app_platform Qt6::Gui)
set_target_properties(bench_images PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
add_dependencies(bench_all bench_images)
