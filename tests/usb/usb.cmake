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
