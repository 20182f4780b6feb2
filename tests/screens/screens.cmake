# The event screens' flows through their page backends over a real app scope (SQLite,
# photos on disk, the print road) with a recording printing channel and scripted dialogs.
velloway_gtest(test_event_screens LABEL screens
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/event_screens_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/photo_info_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/size_override_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/thumbnail_test.cpp
  LIBS app Qt6::Qml Qt6::Quick PkgConfig::SQLITE3)

if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

# Screenshots of the event screens under Xvfb, written to build/screenshots/events/.
velloway_screenshots(event_screens_screenshots TEST screens.screenshots LABEL screens
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/screenshots.cpp
  TIMEOUT 120)

# The notices that the photo sources raise, over a started station with a fake capture app
# on loopback.
velloway_gtest(test_photo_source_notices LABEL screens
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/photo_source_notices_test.cpp
  LIBS app velloway_fake_cloud Qt6::Qml Qt6::Quick PkgConfig::HTTPLIB Threads::Threads)
target_include_directories(test_photo_source_notices PRIVATE ${CMAKE_SOURCE_DIR}/tests/devices)

# An event's collections page and its dialogs, and the dialogs that bring events in (Add
# Event, Add External Event, Sync Options, Auto-Print Types), through their backends over a
# station logged in to the fake cloud, with a fake badge service over HTTPS on loopback.
velloway_gtest(test_collection_screens LABEL screens
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cloud_station.h
    ${CMAKE_CURRENT_LIST_DIR}/collections_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/event_dialogs_test.cpp
  LIBS app velloway_fake_cloud Qt6::Qml Qt6::Quick PkgConfig::HTTPLIB PkgConfig::SQLITE3 Threads::Threads)
target_include_directories(test_collection_screens PRIVATE ${CMAKE_SOURCE_DIR}/tests/devices)

# Printing a collection through the host's printing channel to a file queue of a private
# cupsd (no network namespace: the file queue needs no DNS-SD).
velloway_gtest(test_collection_print_cups LABEL screens
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/collection_print_cups_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/host/print_lab.cpp
  LIBS app host_core velloway_fake_cloud Cups::Cups Qt6::Qml Qt6::Quick PkgConfig::HTTPLIB Threads::Threads
  TIMEOUT 300)
target_include_directories(test_collection_print_cups PRIVATE ${CMAKE_SOURCE_DIR}/tests/host)

# Screenshots of the collections page and the event dialogs under Xvfb, written to
# build/screenshots/collections/ and build/screenshots/events/.
velloway_screenshots(collections_screenshots TEST screens.collections_screenshots LABEL screens
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/collections_screenshots.cpp
  LIBS velloway_fake_cloud)
