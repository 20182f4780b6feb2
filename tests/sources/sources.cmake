# Photo sources: the cloud API client, the event list, the photo store and the cloud sync,
# against a fake cloud on loopback (cpp-httplib) and the real print road with a recording
# printing channel.
if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
set(_sources_libs velloway_fake_cloud app_sources app_tetherkit app_print_road app_print app_core app_net app_images app_models
  app_platform Cups::Cups Qt6::Gui PkgConfig::HTTPLIB Threads::Threads)

velloway_gtest(test_sources LABEL sources
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sources_fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/sources_models_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cloud_api_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/events_controller_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/photo_store_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/photo_thumbnails_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cloud_sync_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_download_test.cpp
  LIBS ${_sources_libs})

# Redirects to a second machine: each test makes a network namespace of its own (its own
# binary, as it changes the namespace of the whole process).
velloway_gtest(test_sources_redirects LABEL sources
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/redirect_netns_test.cpp
  LIBS ${_sources_libs}
  TIMEOUT 180)

# A syncing station that the crash test kills with SIGKILL and starts again.
add_executable(cloud_sync_worker ${CMAKE_CURRENT_LIST_DIR}/cloud_sync_worker.cpp)
target_link_libraries(cloud_sync_worker PRIVATE velloway_options ${_sources_libs})
velloway_gtest(test_sources_crash LABEL sources
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloud_sync_crash_test.cpp
  LIBS ${_sources_libs}
  TIMEOUT 180)
target_compile_definitions(test_sources_crash PRIVATE VELLOWAY_CLOUD_SYNC_WORKER="$<TARGET_FILE:cloud_sync_worker>")
add_dependencies(test_sources_crash cloud_sync_worker)
