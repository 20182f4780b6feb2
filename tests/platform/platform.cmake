velloway_gtest(test_platform_core LABEL platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_test.cpp)
