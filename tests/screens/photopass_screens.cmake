# The photo pass designer's backend and rules over a started station with scripted dialogs.
velloway_gtest(test_photo_pass_screens LABEL screens
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/photo_pass_designer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/photo_pass_preprint_test.cpp
  LIBS app PkgConfig::SQLITE3 Qt6::Qml Qt6::Quick)

# Screenshots of the Photo Pass page, the designer and its dialogs, and the pre-print
# dialog, under Xvfb, into build/screenshots/photopass/.
add_executable(photopass_screenshots ${CMAKE_CURRENT_LIST_DIR}/photopass_screenshots.cpp)
target_link_libraries(photopass_screenshots PRIVATE velloway_options app Qt6::Gui Qt6::Quick
  Qt6::QuickControls2 Qt6::Network)
target_include_directories(photopass_screenshots PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(photopass_screenshots PRIVATE VELLOWAY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
set_target_properties(photopass_screenshots PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_test(NAME screens.screenshots.photopass
  COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:photopass_screenshots>
          ${CMAKE_BINARY_DIR}/screenshots)
set_tests_properties(screens.screenshots.photopass PROPERTIES LABELS screens TIMEOUT 120
  ENVIRONMENT QT_QPA_PLATFORM=xcb)
