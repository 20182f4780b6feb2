# Image steps of the print road and the generated prints (calibration sheet, confirmation
# page, photo pass). Uses app_platform and app_models; like the other modules it does not
# name them in LIBS (libapp links every module whole; tests link what they use).
if(NOT TARGET PkgConfig::QRENCODE)
  pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
endif()
if(NOT TARGET PkgConfig::LIBPNG)
  pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng16)
endif()
if(NOT TARGET PkgConfig::LIBJPEG)
  pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
endif()
find_package(ZLIB REQUIRED)
if(NOT TARGET PkgConfig::LIBDEFLATE)
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
endif()

velloway_module(app_images
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../platform/png_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/parallel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../imaging/image_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../imaging/thumbnail_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../imaging/image_steps.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../imaging/calibration_print.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../imaging/confirmation_print.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../imaging/photo_pass.cpp
  LIBS
    Qt6::Gui Qt6::Concurrent QCoro6::Core
    PkgConfig::QRENCODE PkgConfig::LIBPNG PkgConfig::LIBJPEG PkgConfig::LIBDEFLATE ZLIB::ZLIB)

# velloway-render-samples OUTDIR [PHOTO]: writes every step's output for a sample photo and
# the three generated prints into a folder, for a look by eye.
add_executable(velloway-render-samples ${CMAKE_CURRENT_LIST_DIR}/../../tools/render-samples/main.cpp)
target_link_libraries(velloway-render-samples PRIVATE velloway_options app_images app_models app_platform Qt6::Gui)
set_target_properties(velloway-render-samples PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
