# USB bridge: the tetherlink library and the app's tetherkit bindings, against a fake
# usbmuxd on a Unix socket and a fake iproxy (no phone needed).
if(NOT TARGET PkgConfig::PLIST)
  pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
endif()

add_executable(fake_iproxy ${CMAKE_CURRENT_LIST_DIR}/fake_iproxy.cpp)
set_target_properties(fake_iproxy PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)

add_library(usb_test_fakes STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_usbmuxd.cpp)
set_target_properties(usb_test_fakes PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_link_libraries(usb_test_fakes PUBLIC PkgConfig::PLIST Threads::Threads)
target_include_directories(usb_test_fakes PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(usb_test_fakes PUBLIC FAKE_IPROXY_PATH="$<TARGET_FILE:fake_iproxy>")

velloway_gtest(test_usb_tetherlink LABEL usb
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tetherlink_test.cpp
  LIBS tetherlink usb_test_fakes Qt6::Core)
add_dependencies(test_usb_tetherlink fake_iproxy tetherlink-cli)

# The bindings load libraries by name: the real one from bin/ (on the test's run path, as
# beside the program), and a stub that lacks an export and reports what it was asked.
add_library(tetherlink_stub MODULE ${CMAKE_CURRENT_LIST_DIR}/stub_tetherlink.c)
set_target_properties(tetherlink_stub PROPERTIES
  C_VISIBILITY_PRESET hidden AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)

velloway_gtest(test_usb_tetherkit LABEL usb
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tetherkit_test.cpp
  LIBS app_tetherkit app_platform usb_test_fakes Qt6::Core ${CMAKE_DL_LIBS})
target_compile_definitions(test_usb_tetherkit PRIVATE
  STUB_TETHERLINK_PATH="$<TARGET_FILE:tetherlink_stub>")
set_property(TARGET test_usb_tetherkit APPEND PROPERTY BUILD_RPATH ${CMAKE_BINARY_DIR}/bin)
add_dependencies(test_usb_tetherkit tetherlink tetherlink_stub fake_iproxy)
