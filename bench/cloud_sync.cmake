# The cloud sync of 1,000 photos of about 2 MB from a fake cloud on loopback, beside curl
# --parallel fetching the same addresses.
add_executable(bench_cloud_sync ${CMAKE_CURRENT_LIST_DIR}/cloud_sync_bench.cpp)
target_link_libraries(bench_cloud_sync PRIVATE velloway_options velloway_fake_cloud app_sources app_tetherkit app_print_road
  app_print app_images app_core app_net app_models app_platform Cups::Cups Qt6::Gui)
set_target_properties(bench_cloud_sync PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
add_dependencies(bench_all bench_cloud_sync)
