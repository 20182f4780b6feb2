# The photo pass designer's backend and rules over a started station with scripted dialogs.
velloway_gtest(test_photo_pass_screens LABEL screens
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/photo_pass_designer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/photo_pass_preprint_test.cpp
  LIBS app PkgConfig::SQLITE3 Qt6::Qml Qt6::Quick)

# Screenshots of the Photo Pass page, the designer and its dialogs, and the pre-print
# dialog, under Xvfb, into build/screenshots/photopass/.
velloway_screenshots(photopass_screenshots TEST screens.screenshots.photopass LABEL screens
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/photopass_screenshots.cpp
  TIMEOUT 120)
