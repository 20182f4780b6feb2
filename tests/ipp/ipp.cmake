# IPP: codec (with libcups as an independent reader and writer), printer and job model,
# print service over the HTTP layer, and real ipptool runs.
velloway_gtest(test_ipp_codec LABEL ipp
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ipp_codec_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ipp_codec_cups_test.cpp
  LIBS app_ipp Cups::Cups)

# The IPP stage on a loopback port with two virtual printers and a recording job
# callback; ipptool runs, the benchmark and hand demonstrations use it.
add_executable(ipp_test_server ${CMAKE_CURRENT_LIST_DIR}/ipp_test_server.cpp)
target_link_libraries(ipp_test_server PRIVATE velloway_options app_ipp app_net app_platform)
set_target_properties(ipp_test_server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

velloway_gtest(test_ipp_model LABEL ipp
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipp_printer_test.cpp
  LIBS app_ipp app_models)

velloway_gtest(test_ipp_service LABEL ipp
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipp_print_service_test.cpp
  LIBS app_ipp app_net)

# ipptool and curl against the test server program.
velloway_gtest(test_ipp_peers LABEL ipp TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipp_ipptool_test.cpp
  LIBS app_ipp app_net)
add_dependencies(test_ipp_peers ipp_test_server)
