# Set-up health: the network category, firewall and direct-Ethernet checks and fixes
# (the Linux layer, platform/network_setup, lives in app_server beside NetworkProfile).
velloway_module(app_setup_health
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../controllers/setup_health_controller.h
    ${CMAKE_CURRENT_LIST_DIR}/../controllers/setup_health_controller.cpp
  LIBS
    Qt6::Core Qt6::Network QCoro6::Core)

# velloway-netsetup [refresh | private | firewall | provision]: the set-up health state of
# this machine after a refresh, or after running one fix.
add_executable(velloway-netsetup ${CMAKE_CURRENT_LIST_DIR}/../../tools/netsetup/main.cpp)
target_link_libraries(velloway-netsetup PRIVATE velloway_options host_network host_core app_setup_health
  app_server app_dnssd app_platform Qt6::Network)
set_target_properties(velloway-netsetup PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(velloway-netsetup app_assets)
