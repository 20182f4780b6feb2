# Capture devices: registration-to-listed time over avahi in a namespace of its own and the
# import rate of one fake capture app; bench/devices.sh runs it.
if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
add_executable(bench_devices ${CMAKE_CURRENT_LIST_DIR}/devices_bench.cpp)
target_link_libraries(bench_devices PRIVATE velloway_options velloway_fake_cloud app_sources app_tetherkit
  app_print_road app_print app_images app_core app_net app_models app_platform Cups::Cups Qt6::Gui
  PkgConfig::HTTPLIB Threads::Threads ${CMAKE_DL_LIBS})
target_include_directories(bench_devices PRIVATE ${CMAKE_SOURCE_DIR}/tests/devices)
set_target_properties(bench_devices PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-tools)
add_dependencies(bench_devices dns-sd)
add_dependencies(bench_all bench_devices)
