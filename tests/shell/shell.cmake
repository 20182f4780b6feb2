if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

# A program that fails on purpose, for the crash-log tests.
add_executable(crash_probe ${CMAKE_CURRENT_LIST_DIR}/crash_probe.cpp)
target_link_libraries(crash_probe PRIVATE velloway_options app_shell app_platform Qt6::Qml)
set_target_properties(crash_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The shell's rules: navigation, sidebar and breadcrumbs, the page switch, notices,
# dialogs, paging, the debouncer, connectivity, crash logs and the cloud login.
velloway_gtest(test_shell LABEL shell
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/navigation_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_models_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/controls_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/connectivity_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/crash_log_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/login_test.cpp
  LIBS app velloway_fake_cloud Qt6::Qml Qt6::Test PkgConfig::HTTPLIB Threads::Threads)
add_dependencies(test_shell crash_probe)

# Screenshots of the window on each page, under Xvfb with real Material drawing, written
# to build/screenshots/shell/ for review.
velloway_screenshots(shell_screenshots TEST shell.screenshots LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/screenshots.cpp
  LIBS velloway_fake_cloud
  TIMEOUT 300)
