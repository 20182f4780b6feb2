if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

velloway_gtest(test_app_startup LABEL app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_scope_test.cpp
  LIBS app Qt6::Qml)

# The whole start-up over the host's printing channel and the private cupsd, the content
# server on loopback, and the window it brings up.
velloway_gtest(test_app_station LABEL app
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/station_fakes.h
    ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/printer_configs_test.cpp
  LIBS app host_core Qt6::Qml Qt6::Quick Qt6::QuickControls2 PkgConfig::HTTPLIB Threads::Threads
  FIXTURES cups
  QUICK_WINDOW
  TIMEOUT 180)
