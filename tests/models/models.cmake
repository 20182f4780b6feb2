velloway_gtest(test_models LABEL models
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/print_config_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/photo_pass_qr_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/photo_printer_test.cpp
  LIBS app_models app_platform)
