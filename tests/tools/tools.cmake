# The dns-sd command against avahi in the test namespace.
velloway_gtest(test_tools_dnssd LABEL dnssd
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dnssd_test.cpp
  NETNS
  TIMEOUT 120)
add_dependencies(test_tools_dnssd dns-sd)
