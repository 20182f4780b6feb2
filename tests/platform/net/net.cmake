velloway_gtest(test_http_server LABEL http
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/http_server_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_router_test.cpp
  LIBS app_net app_platform Qt6::Network Qt6::Test QCoro6::Network)
