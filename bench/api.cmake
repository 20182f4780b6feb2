# The REST API and its event stream: requests per second of the events and printers lists
# on a station with 100,000 photos in 200 events, and the time for one change to reach 50
# stream clients.
add_executable(bench_api ${CMAKE_CURRENT_LIST_DIR}/api_bench.cpp)
target_include_directories(bench_api PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_api PRIVATE velloway_options host_network host_core app_server app_dnssd app_sources
  app_tetherkit app_print_road app_print app_ipp app_images app_core app_net app_models app_platform Qt6::Gui
  Qt6::Network QCoro6::Network Cups::Cups)
set_target_properties(bench_api PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
add_dependencies(bench_all bench_api)
