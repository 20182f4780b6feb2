# The devices, web server and set-up pages through their page backends over a started app
# scope: rules as tables, flows with scripted dialogs, the set-up page against the network
# set-up tests' stand-in commands, and (in the test namespace, with avahi) the avahi notice,
# discovery paused and started, and the web server's published address and PIN with curl.
set(_network_pages_dir ${CMAKE_CURRENT_LIST_DIR})
velloway_gtest(test_network_pages LABEL screens
  SOURCES ${_network_pages_dir}/network_pages_test.cpp
  LIBS app Qt6::Qml Qt6::Quick Qt6::Network QCoro6::Network
  TIMEOUT 180)
target_include_directories(test_network_pages PRIVATE ${CMAKE_SOURCE_DIR}/tests)

velloway_gtest(test_network_pages_netns LABEL screens
  SOURCES ${_network_pages_dir}/network_pages_netns_test.cpp
  LIBS app Qt6::Qml Qt6::Quick Qt6::Network QCoro6::Network
  NETNS
  TIMEOUT 180)
target_include_directories(test_network_pages_netns PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_dependencies(test_network_pages_netns dns-sd)

# Screenshots of these pages under Xvfb, written to build/screenshots/settings/ (devices-*,
# webserver-*, setup-*); run in the test namespace, where the web server is published.
add_executable(network_pages_screenshots ${_network_pages_dir}/network_screenshots.cpp)
target_link_libraries(network_pages_screenshots PRIVATE velloway_options app Qt6::Gui Qt6::Quick
  Qt6::QuickControls2 Qt6::Network QCoro6::Core)
target_include_directories(network_pages_screenshots PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(network_pages_screenshots PRIVATE VELLOWAY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
set_target_properties(network_pages_screenshots PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_test(NAME screens.network_screenshots
  COMMAND bash ${_network_pages_dir}/in_test_namespace.sh ${VELLOWAY_TEST_SERVICES_DIR}/avahi
          xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:network_pages_screenshots>
          ${CMAKE_BINARY_DIR}/screenshots/settings)
set_tests_properties(screens.network_screenshots PROPERTIES LABELS screens TIMEOUT 180
  ENVIRONMENT QT_QPA_PLATFORM=xcb FIXTURES_REQUIRED avahi)

# The set-up help: quick start guide, firewall help (against the stand-in firewall commands
# and the host's network channel), network diagnostics and the manual device dialog.
velloway_gtest(test_setup_help LABEL screens
  SOURCES ${_network_pages_dir}/setup_help_test.cpp
  LIBS app host_network velloway_fake_cloud Qt6::Qml Qt6::Quick Qt6::Network QCoro6::Network
  TIMEOUT 180)
target_include_directories(test_setup_help PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/host)

# Screenshots of the set-up help under Xvfb, written to build/screenshots/settings/help-*.
add_executable(setup_help_screenshots ${_network_pages_dir}/setup_help_screenshots.cpp)
target_link_libraries(setup_help_screenshots PRIVATE velloway_options app velloway_fake_cloud Qt6::Gui Qt6::Quick
  Qt6::QuickControls2 Qt6::Network QCoro6::Core)
target_include_directories(setup_help_screenshots PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(setup_help_screenshots PRIVATE VELLOWAY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
set_target_properties(setup_help_screenshots PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_test(NAME screens.setup_help_screenshots
  COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:setup_help_screenshots>
          ${CMAKE_BINARY_DIR}/screenshots/settings)
set_tests_properties(screens.setup_help_screenshots PROPERTIES LABELS screens TIMEOUT 180 ENVIRONMENT QT_QPA_PLATFORM=xcb)

velloway_gtest(test_setup_help_netns LABEL screens
  SOURCES ${_network_pages_dir}/setup_help_netns_test.cpp
  LIBS app velloway_fake_cloud Qt6::Qml Qt6::Quick Qt6::Network QCoro6::Network
  NETNS
  TIMEOUT 180)
target_include_directories(test_setup_help_netns PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_dependencies(test_setup_help_netns dns-sd)
