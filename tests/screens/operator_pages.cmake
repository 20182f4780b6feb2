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
add_executable(operator_pages_screenshots ${CMAKE_CURRENT_LIST_DIR}/operator_pages_screenshots.cpp)
target_link_libraries(operator_pages_screenshots PRIVATE velloway_options app Qt6::Gui Qt6::Quick
  Qt6::QuickControls2 Qt6::Network PkgConfig::HTTPLIB Threads::Threads)
target_include_directories(operator_pages_screenshots PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(operator_pages_screenshots PRIVATE VELLOWAY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
set_target_properties(operator_pages_screenshots PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_test(NAME screens.screenshots.operator_pages
  COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:operator_pages_screenshots>
          ${CMAKE_BINARY_DIR}/screenshots)
set_tests_properties(screens.screenshots.operator_pages PROPERTIES LABELS screens TIMEOUT 120
  ENVIRONMENT QT_QPA_PLATFORM=xcb)
