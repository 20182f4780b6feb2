# Printers, print controller and print pools: scripted channel and facility tests, and the
# ones that need the private cupsd (and the host's printing channel over it).
velloway_gtest(test_print LABEL print
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fake_printing_channel.h
    ${CMAKE_CURRENT_LIST_DIR}/print_test_util.h
    ${CMAKE_CURRENT_LIST_DIR}/printers_windows_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/print_pool_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/print_controller_test.cpp
  LIBS app_print app_images app_models app_platform Cups::Cups Qt6::Gui)

velloway_gtest(test_print_cups LABEL print
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/print_test_util.h
    ${CMAKE_CURRENT_LIST_DIR}/print_cups_test.cpp
  LIBS host_core app_print app_images app_models app_platform Cups::Cups Qt6::Gui
  FIXTURES cups
  TIMEOUT 120)
