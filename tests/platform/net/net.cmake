if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

velloway_gtest(test_http_server LABEL http
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/http_server_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_router_test.cpp
  LIBS app_net app_platform Qt6::Network Qt6::Test QCoro6::Network)

velloway_gtest(test_http_client LABEL http
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_client_test.cpp
  LIBS app_net app_platform Qt6::Network QCoro6::Network PkgConfig::CPPHTTPLIB Threads::Threads)

velloway_gtest(test_network_monitor LABEL http
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/network_monitor_test.cpp
  LIBS app_net app_platform Qt6::Network Qt6::Test)
