# The whole print road for one 12-megapixel photo beside the image chain alone, and a batch.
add_executable(bench_print_road ${CMAKE_CURRENT_LIST_DIR}/print_road_bench.cpp)
target_link_libraries(bench_print_road PRIVATE velloway_options app_print_road app_print app_core app_net app_images
  app_models app_platform Cups::Cups Qt6::Gui)
set_target_properties(bench_print_road PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
add_dependencies(bench_all bench_print_road)
