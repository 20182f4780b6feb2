velloway_gtest(test_models LABEL models
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/print_config_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/photo_pass_qr_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/photo_printer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/margin_limits_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bounded_json_test.cpp
  LIBS app_models app_platform)

if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(NOT TARGET ZLIB::ZLIB)
  find_package(ZLIB REQUIRED)
endif()

# Remote configuration and analytics against loopback fakes of the content server and the
# GA collector (cpp-httplib).
velloway_gtest(test_models_core LABEL models
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/remote_config_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/analytics_test.cpp
  LIBS app_core app_net app_models app_platform PkgConfig::HTTPLIB Threads::Threads ZLIB::ZLIB)
