# Photo pass designs: the layer box maths and template files (libzip, with zipinfo and
# unzip as outside readers of the archives we write).
velloway_gtest(test_photopass_files LABEL photopass
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/layer_box_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pass_template_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/picture_formats_test.cpp
  LIBS app_photo_pass_files app_images app_models app_platform Qt6::Gui ZLIB::ZLIB)
