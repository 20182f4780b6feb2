# The guest kiosk and the Kiosk Mode page: their rules, their flows over a real app scope
# (SQLite, photos on disk) with a recording printing channel and scripted dialogs, and the
# idle video's player headless.
velloway_gtest(test_kiosk LABEL kiosk
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kiosk_test_support.h
    ${CMAKE_CURRENT_LIST_DIR}/kiosk_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kiosk_screen_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kiosk_destination_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/video_player_test.cpp
  LIBS app Qt6::Qml Qt6::Quick
  TIMEOUT 180)

# A guest print through the host's printing channel to the private cupsd.
velloway_gtest(test_kiosk_cups LABEL kiosk
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kiosk_test_support.h
    ${CMAKE_CURRENT_LIST_DIR}/kiosk_cups_test.cpp
  LIBS app host_core Cups::Cups Qt6::Qml Qt6::Quick
  FIXTURES cups
  TIMEOUT 180)

# Screenshots of the kiosk under Xvfb, written to build/screenshots/kiosk/.
add_executable(kiosk_screenshots ${CMAKE_CURRENT_LIST_DIR}/screenshots.cpp)
target_link_libraries(kiosk_screenshots PRIVATE velloway_options app Qt6::Gui Qt6::Quick
  Qt6::QuickControls2 Qt6::Network)
target_include_directories(kiosk_screenshots PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/app)
target_compile_definitions(kiosk_screenshots PRIVATE VELLOWAY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
set_target_properties(kiosk_screenshots PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_test(NAME kiosk.screenshots
  COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:kiosk_screenshots>
          ${CMAKE_BINARY_DIR}/screenshots/kiosk)
set_tests_properties(kiosk.screenshots PROPERTIES LABELS kiosk TIMEOUT 180 ENVIRONMENT QT_QPA_PLATFORM=xcb)
