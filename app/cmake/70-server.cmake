# The web server: DNS-SD publishing through avahi (also used by the host's host-name
# channel), the host channels' app-side clients, the virtual-printer registry, the request
# pipeline and the REST API router. Other app modules are not named in LIBS: libapp links
# every module whole, and CMake refuses a module that also appears as a plain dependency.
# Tests link what they use.
if(NOT TARGET PkgConfig::AVAHI_CLIENT)
  pkg_check_modules(AVAHI_CLIENT REQUIRED IMPORTED_TARGET avahi-client)
endif()

velloway_module(app_dnssd
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../platform/avahi_poll.h
    ${CMAKE_CURRENT_LIST_DIR}/../platform/avahi_poll.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/dnssd_publisher.h
    ${CMAKE_CURRENT_LIST_DIR}/../platform/dnssd_publisher.cpp
  LIBS
    Qt6::Core Qt6::Network QCoro6::Core PkgConfig::AVAHI_CLIENT)

find_package(ZLIB REQUIRED)

velloway_module(app_server
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../services/network_profile.h
    ${CMAKE_CURRENT_LIST_DIR}/../services/network_profile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/network_setup.h
    ${CMAKE_CURRENT_LIST_DIR}/../platform/network_setup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../ipp/ipp_printer_registry.h
    ${CMAKE_CURRENT_LIST_DIR}/../ipp/ipp_printer_registry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../ipp/ipp_advertiser.h
    ${CMAKE_CURRENT_LIST_DIR}/../ipp/ipp_advertiser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../server/received_ipp_job.h
    ${CMAKE_CURRENT_LIST_DIR}/../server/received_ipp_job.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../server/routes/router.h
    ${CMAKE_CURRENT_LIST_DIR}/../server/routes/router.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../server/routes/json_body.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../server/routes/auth_routes.h
    ${CMAKE_CURRENT_LIST_DIR}/../server/routes/auth_routes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../server/routes/devices_routes.h
    ${CMAKE_CURRENT_LIST_DIR}/../server/routes/devices_routes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../server/routes/events_routes.h
    ${CMAKE_CURRENT_LIST_DIR}/../server/routes/events_routes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../server/routes/printers_routes.h
    ${CMAKE_CURRENT_LIST_DIR}/../server/routes/printers_routes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../server/routes/settings_routes.h
    ${CMAKE_CURRENT_LIST_DIR}/../server/routes/settings_routes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../server/routes/sse_routes.h
    ${CMAKE_CURRENT_LIST_DIR}/../server/routes/sse_routes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../server/web_server_controller.h
    ${CMAKE_CURRENT_LIST_DIR}/../server/web_server_controller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../server/web_server_controller_pipeline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../server/api_request_guard.h
    ${CMAKE_CURRENT_LIST_DIR}/../server/api_request_guard.cpp
  LIBS
    Qt6::Core Qt6::Gui Qt6::Network QCoro6::Core QCoro6::Network nlohmann_json::nlohmann_json ZLIB::ZLIB)

# velloway-web [--home DIR] [--port N]...: the web server alone on a database in a
# throw-away (or given) home, for demonstrations and the port tests.
add_executable(velloway-web ${CMAKE_CURRENT_LIST_DIR}/../../tools/web-server/main.cpp)
target_link_libraries(velloway-web PRIVATE velloway_options host_network host_core app_server app_dnssd app_sources app_tetherkit
  app_print_road app_print app_ipp app_images app_core app_net app_models app_platform Qt6::Gui Cups::Cups)
set_target_properties(velloway-web PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(velloway-web app_assets)
