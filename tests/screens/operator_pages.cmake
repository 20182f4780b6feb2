# The operator pages over a started station: the photo pass issue of the event view, the
# event settings screen and the settings page (with the fake cloud for the resets).
velloway_gtest(test_operator_pages LABEL screens
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/photo_pass_issue_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/event_settings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_page_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qr_placement_test.cpp
  LIBS app velloway_fake_cloud PkgConfig::SQLITE3 Qt6::Qml Qt6::Quick)

# Photo passes through the host's printing channel to a queue of the private cupsd.
velloway_gtest(test_photo_pass_cups LABEL screens
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/photo_pass_cups_test.cpp
  LIBS app host_core Cups::Cups Qt6::Qml Qt6::Quick
  FIXTURES cups
  TIMEOUT 180)
target_include_directories(test_photo_pass_cups PRIVATE ${CMAKE_SOURCE_DIR}/host)

# Screenshots of the settings page and of an event's settings and pass dialog, under Xvfb.
velloway_screenshots(operator_pages_screenshots TEST screens.screenshots.operator_pages LABEL screens
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/operator_pages_screenshots.cpp
  TIMEOUT 120)
