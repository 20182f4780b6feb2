velloway_gtest(test_app_startup LABEL app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_scope_test.cpp
  LIBS app)
