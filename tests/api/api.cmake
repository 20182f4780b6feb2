# The REST API, its event stream and the web client: a whole station (real database, print
# controller with a recording printing channel, cloud client on a fake cloud) behind its
# web server on loopback, driven by curl and by headless Chromium; a fake capture app on
# loopback for what a peer on the network can make the station write.
if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
set(_api_libs velloway_fake_cloud host_network host_core app_server app_dnssd app_sources app_tetherkit app_print_road app_print
  app_ipp app_images app_core app_net app_models app_platform Qt6::Network QCoro6::Network Qt6::Gui Cups::Cups
  PkgConfig::HTTPLIB Threads::Threads)

velloway_gtest(test_api LABEL api
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/api_fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/api_routes_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/api_sse_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lan_peer_test.cpp
  LIBS ${_api_libs}
  TIMEOUT 180)

velloway_gtest(test_web_client LABEL api
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/api_fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/web_client_test.cpp
  LIBS ${_api_libs}
  TIMEOUT 240)
