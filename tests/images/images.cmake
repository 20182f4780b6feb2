if(NOT TARGET ZLIB::ZLIB)
  find_package(ZLIB REQUIRED)
endif()
if(NOT TARGET PkgConfig::LIBPNG)
  pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng16)
endif()

# The PNG encoding test reads outputs back with libpng and inflates their rows with zlib.
velloway_gtest(test_images LABEL images
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/image_steps_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/generated_prints_test.cpp
  LIBS app_images app_models app_platform Qt6::Gui PkgConfig::LIBPNG ZLIB::ZLIB)
