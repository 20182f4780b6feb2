# A phone's Print-Job to the whole station, to its answer and to the CUPS job, beside
# ippeveprinter; then parallel gzip and large-page URF loads (peak memory, the event loop's
# largest gap). bench/phone_print.sh runs it in a namespace with avahi.
add_executable(phone_print_bench ${CMAKE_CURRENT_LIST_DIR}/phone_print_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/host/print_lab.cpp)
target_include_directories(phone_print_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/host ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(phone_print_bench PRIVATE velloway_options host_core app_server app_dnssd app_sources app_tetherkit
  app_print_road app_print app_ipp app_images app_core app_net app_models app_platform Qt6::Gui Cups::Cups)
set_target_properties(phone_print_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(bench_all phone_print_bench dns-sd)
