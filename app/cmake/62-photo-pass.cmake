# Photo pass designs beyond the generator: template files (zip through libzip) and the
# layer box maths of the designer's canvas. Like the other modules it names no other app
# module in LIBS (libapp links every module whole; tests link what they use).
if(NOT TARGET PkgConfig::LIBZIP)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
endif()

velloway_module(app_photo_pass_files
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../imaging/pass_template.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../imaging/pass_layer_box.cpp
  LIBS
    Qt6::Core Qt6::Gui nlohmann_json::nlohmann_json PkgConfig::LIBZIP)
