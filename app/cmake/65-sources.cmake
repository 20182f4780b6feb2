# Photo sources: the cloud API client, the event list, the photo store with its per-event
# settings, and the cloud sync with auto-print. Other app modules are not named in LIBS:
# libapp links every module whole, and CMake refuses a module that also appears as a
# plain dependency. Tests link what they use.
velloway_module(app_sources
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../models/iso_time.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/event.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/auth_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/collection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/cloud_photos_response.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/photo_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controllers/quillon_api_controller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controllers/events_controller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controllers/photo_controller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controllers/photo_controller_cloud.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/device.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/device_response.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controllers/devices_controller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controllers/devices_controller_discovery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controllers/devices_controller_subnet_scan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controllers/photo_controller_devices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controllers/photo_controller_badges.cpp
  LIBS
    Qt6::Core Qt6::Gui Qt6::Network Qt6::Concurrent QCoro6::Core QCoro6::Network nlohmann_json::nlohmann_json)

# A stand-in for the maker's cloud API on loopback (tests, benchmarks, trying the sync by
# hand): velloway-fake-cloud [--port P] [--event CODE] [--every SECONDS] ...
if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
add_library(velloway_fake_cloud STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../../tools/fake-cloud/fake_cloud.h
  ${CMAKE_CURRENT_LIST_DIR}/../../tools/fake-cloud/fake_cloud.cpp)
target_link_libraries(velloway_fake_cloud PUBLIC velloway_options app_sources app_tetherkit app_platform Qt6::Gui
  nlohmann_json::nlohmann_json PkgConfig::HTTPLIB Threads::Threads)
target_include_directories(velloway_fake_cloud PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../../tools/fake-cloud)
add_executable(velloway-fake-cloud ${CMAKE_CURRENT_LIST_DIR}/../../tools/fake-cloud/main.cpp)
target_link_libraries(velloway-fake-cloud PRIVATE velloway_fake_cloud)
set_target_properties(velloway-fake-cloud PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# velloway-cloud-sync --api URL --email E --password P --event CODE [--printer QUEUE]: logs
# in, watches the event and runs the cloud sync (photos into ~/Documents/quillon/CODE/,
# printed to a CUPS queue).
add_executable(velloway-cloud-sync ${CMAKE_CURRENT_LIST_DIR}/../../tools/cloud-sync/main.cpp)
target_link_libraries(velloway-cloud-sync PRIVATE velloway_options host_core app_sources app_tetherkit app_print_road app_print
  app_images app_core app_net app_models app_platform Qt6::Gui Cups::Cups)
set_target_properties(velloway-cloud-sync PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# velloway-devices fake-app HOST PORT | find [--import]: a fake capture app registered over
# DNS-SD, and the station's discovery and device import from a shell.
add_executable(velloway-devices ${CMAKE_CURRENT_LIST_DIR}/../../tools/devices/main.cpp)
target_link_libraries(velloway-devices PRIVATE velloway_options velloway_fake_cloud app_sources app_tetherkit
  app_print_road app_print app_images app_core app_net app_models app_platform Qt6::Gui Cups::Cups
  PkgConfig::HTTPLIB Threads::Threads ${CMAKE_DL_LIBS})
target_include_directories(velloway-devices PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../tests/devices)
set_target_properties(velloway-devices PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(velloway-devices dns-sd tetherlink)
