# Printers, print controller and print pools.
velloway_gtest(test_print LABEL print
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fake_printing_channel.h
    ${CMAKE_CURRENT_LIST_DIR}/printers_windows_test.cpp
  LIBS app_print app_models app_platform)
