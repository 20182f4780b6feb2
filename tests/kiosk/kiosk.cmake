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
velloway_screenshots(kiosk_screenshots TEST kiosk.screenshots LABEL kiosk
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/screenshots.cpp)
