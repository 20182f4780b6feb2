# Network set-up: the firewall, category and direct-Ethernet operations against stand-ins
# of firewall-cmd, ufw and nmcli that only ever see the test's PATH (this machine's real
# network and firewall configuration are never touched), the wired link and the primary
# address in a network namespace each test makes itself, and the set-up health controller.
set(_netsetup_tests ${CMAKE_CURRENT_LIST_DIR})
velloway_gtest(test_netsetup LABEL netsetup
  SOURCES ${_netsetup_tests}/network_setup_test.cpp ${_netsetup_tests}/setup_health_controller_test.cpp
  # app_server's printer routes can be pulled in whole for a library symbol they also
  # define (the sanitizer build does), so what they call is linked too.
  LIBS app_setup_health app_server app_print app_images app_core app_net app_models app_platform Cups::Cups
    Qt6::Gui Qt6::Network QCoro6::Network
  TIMEOUT 180)
