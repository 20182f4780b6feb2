# Web server: the request pipeline and the controller against curl and ipptool on
# loopback; DNS-SD, the host-name record and the host's network channels against avahi in
# the test namespace; the 80 -> 8080 fallback in a namespace of its own.
set(_server_tests ${CMAKE_CURRENT_LIST_DIR})
set(_server_libs host_network host_core app_server app_dnssd app_sources app_tetherkit app_print_road app_print app_ipp app_images app_core app_net
  app_models app_platform Qt6::Network QCoro6::Network Cups::Cups)

velloway_gtest(test_server_pipeline LABEL server
  SOURCES ${_server_tests}/web_pipeline_test.cpp ${_server_tests}/web_lifecycle_test.cpp
  LIBS ${_server_libs}
  TIMEOUT 180)

velloway_gtest(test_server_mdns LABEL server
  SOURCES ${_server_tests}/dnssd_test.cpp ${_server_tests}/host_network_channels_test.cpp
  LIBS ${_server_libs}
  NETNS
  TIMEOUT 180)

# The station program in a network namespace the test makes, where it may take port 80.
add_executable(no_ipv6_exec ${_server_tests}/no_ipv6_exec.c)
set_target_properties(no_ipv6_exec PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
velloway_gtest(test_server_ports LABEL server
  SOURCES ${_server_tests}/web_ports_test.cpp
  LIBS app_platform
  TIMEOUT 180)
add_dependencies(test_server_ports velloway-web no_ipv6_exec)
