velloway_gtest(test_images LABEL images
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/image_steps_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/generated_prints_test.cpp
  LIBS app_images app_models app_platform Qt6::Gui)
