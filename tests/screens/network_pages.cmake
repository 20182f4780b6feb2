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
velloway_screenshots(network_pages_screenshots TEST screens.network_screenshots LABEL screens
  SOURCES ${_network_pages_dir}/network_screenshots.cpp
  WRAPPER bash ${_network_pages_dir}/in_test_namespace.sh ${VELLOWAY_TEST_SERVICES_DIR}/avahi
  FIXTURES avahi)

# The set-up help: quick start guide, firewall help (against the stand-in firewall commands
# and the host's network channel), network diagnostics and the manual device dialog.
velloway_gtest(test_setup_help LABEL screens
  SOURCES ${_network_pages_dir}/setup_help_test.cpp
  LIBS app host_network velloway_fake_cloud Qt6::Qml Qt6::Quick Qt6::Network QCoro6::Network
  TIMEOUT 180)
target_include_directories(test_setup_help PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/host)

# Screenshots of the set-up help under Xvfb, written to build/screenshots/settings/help-*.
velloway_screenshots(setup_help_screenshots TEST screens.setup_help_screenshots LABEL screens
  SOURCES ${_network_pages_dir}/setup_help_screenshots.cpp
  LIBS velloway_fake_cloud)

velloway_gtest(test_setup_help_netns LABEL screens
  SOURCES ${_network_pages_dir}/setup_help_netns_test.cpp
  LIBS app velloway_fake_cloud Qt6::Qml Qt6::Quick Qt6::Network QCoro6::Network
  NETNS
  TIMEOUT 180)
target_include_directories(test_setup_help_netns PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_dependencies(test_setup_help_netns dns-sd)
