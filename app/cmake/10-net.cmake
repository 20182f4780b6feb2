# Network layer: HTTP server (Beast parser, router, pipeline), HTTP client, network monitor.
find_package(Boost 1.74 REQUIRED)
if(NOT TARGET PkgConfig::LIBSSL)
  pkg_check_modules(LIBSSL REQUIRED IMPORTED_TARGET libssl)
endif()
velloway_module(app_net
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../platform/http_message.h
    ${CMAKE_CURRENT_LIST_DIR}/../platform/http_message.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/http_router.h
    ${CMAKE_CURRENT_LIST_DIR}/../platform/http_router.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/peer_share.h
    ${CMAKE_CURRENT_LIST_DIR}/../platform/peer_share.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/http_server.h
    ${CMAKE_CURRENT_LIST_DIR}/../platform/http_server.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/http_client.h
    ${CMAKE_CURRENT_LIST_DIR}/../platform/http_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/file_download.h
    ${CMAKE_CURRENT_LIST_DIR}/../platform/file_download.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/network_monitor.h
    ${CMAKE_CURRENT_LIST_DIR}/../platform/network_monitor.cpp
  LIBS
    Qt6::Network Qt6::Concurrent QCoro6::Network Boost::headers PkgConfig::LIBSSL PkgConfig::OPENSSL)
# app_platform is not named in LIBS: libapp links every module whole, and CMake refuses a
# module that also appears as a plain dependency. Tests and benchmarks link it themselves.
