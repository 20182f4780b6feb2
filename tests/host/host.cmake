# Host program: geometry and settings blobs, channel dispatch, CUPS printing (in the
# test network namespace, where ippeveprinter finds avahi), single instance and window.
set(_host_tests ${CMAKE_CURRENT_LIST_DIR})

velloway_gtest(test_host_unit LABEL host
  SOURCES ${_host_tests}/geometry_test.cpp ${_host_tests}/channel_test.cpp
  LIBS host_core)

velloway_gtest(test_host_cups LABEL host
  SOURCES ${_host_tests}/cups_printing_test.cpp ${_host_tests}/print_lab.cpp
  LIBS host_core Cups::Cups
  NETNS
  TIMEOUT 300)

velloway_gtest(test_host_instance LABEL host
  SOURCES ${_host_tests}/instance_test.cpp
  LIBS host_core Qt6::Quick Qt6::Concurrent Qt6::Test
  QUICK_WINDOW)
add_dependencies(test_host_instance velloway)

# The settings dialog needs a widget application, so this binary has its own main.
add_executable(test_host_dialog ${_host_tests}/options_dialog_test.cpp)
target_link_libraries(test_host_dialog PRIVATE host_core app_platform GTest::gtest Qt6::Widgets Qt6::Test)
gtest_discover_tests(test_host_dialog
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 30
  TEST_PREFIX "host."
  PROPERTIES LABELS host TIMEOUT 60)

# The stop signals: a program of their own for each way a stop ends, and the station
# itself stopped by SIGTERM while phones print to it (in the test namespace, with a
# private cupsd). Each station binds the web server's fixed ports 80 and 8080 of the
# shared namespace, so they run one at a time.
add_executable(stop_probe ${_host_tests}/stop_probe.cpp)
target_link_libraries(stop_probe PRIVATE velloway_options host_core app_platform)
set_target_properties(stop_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

velloway_gtest(test_host_stop LABEL host
  SOURCES ${_host_tests}/stop_signals_test.cpp)
add_dependencies(test_host_stop stop_probe)

velloway_gtest(test_host_station_stop LABEL host
  SOURCES ${_host_tests}/station_stop_test.cpp ${_host_tests}/print_lab.cpp
  LIBS app host_core Cups::Cups
  NETNS QUICK_WINDOW
  TIMEOUT 300
  LOCK station_web_ports)
add_dependencies(test_host_station_stop velloway dns-sd)
