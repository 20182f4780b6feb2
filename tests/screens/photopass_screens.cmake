# The photo pass designer's backend and rules over a started station with scripted dialogs.
velloway_gtest(test_photo_pass_screens LABEL screens
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/photo_pass_designer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/photo_pass_preprint_test.cpp
  LIBS app PkgConfig::SQLITE3 Qt6::Qml Qt6::Quick)
