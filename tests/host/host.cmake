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
