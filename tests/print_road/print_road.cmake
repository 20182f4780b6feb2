# The print road: against a recording printing channel with the real image steps, and end
# to end through the host's printing channel to an ippeveprinter queue of a private cupsd
# (in the test network namespace, where ippeveprinter finds avahi).
set(_road_libs app_print_road app_print app_core app_net app_images app_models app_platform Cups::Cups Qt6::Gui)

velloway_gtest(test_print_road LABEL print
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/road_channel.h
    ${CMAKE_CURRENT_LIST_DIR}/print_road_test.cpp
  LIBS ${_road_libs})

velloway_gtest(test_print_road_cups LABEL print
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/print_road_cups_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../host/print_lab.cpp
  LIBS host_core ${_road_libs}
  NETNS
  TIMEOUT 300)
target_include_directories(test_print_road_cups PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../host)
