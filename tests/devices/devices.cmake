# Capture devices: the devices controller and its discovery passes, the capture-device and
# badge-queue importers, against fake capture apps and a fake badge service (loopback or
# the test namespace), the real bridge library with a fake usbmuxd, and our dns-sd over
# avahi in the test namespace.
set(_devices_libs velloway_fake_cloud app_sources app_tetherkit app_print_road app_print app_core app_net app_images
  app_models app_platform usb_test_fakes Cups::Cups Qt6::Gui Qt6::Test PkgConfig::HTTPLIB Threads::Threads ${CMAKE_DL_LIBS})

velloway_gtest(test_devices LABEL devices
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fake_capture_app.h
    ${CMAKE_CURRENT_LIST_DIR}/devices_controller_test.cpp
  LIBS ${_devices_libs})
target_include_directories(test_devices PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../usb)
# The bridge library is loaded by its bare name from bin/, as beside the program.
set_property(TARGET test_devices APPEND PROPERTY BUILD_RPATH ${CMAKE_BINARY_DIR}/bin)
add_dependencies(test_devices tetherlink fake_iproxy)

velloway_gtest(test_devices_import LABEL devices
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fake_capture_app.h
    ${CMAKE_CURRENT_LIST_DIR}/device_import_test.cpp
  LIBS ${_devices_libs})
target_include_directories(test_devices_import PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../sources
  ${CMAKE_CURRENT_LIST_DIR}/..)

velloway_gtest(test_devices_discovery LABEL devices
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fake_capture_app.h
    ${CMAKE_CURRENT_LIST_DIR}/discovery_netns_test.cpp
  LIBS ${_devices_libs}
  NETNS
  TIMEOUT 180)
target_include_directories(test_devices_discovery PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(test_devices_discovery dns-sd)

velloway_gtest(test_devices_subnet LABEL devices
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fake_capture_app.h
    ${CMAKE_CURRENT_LIST_DIR}/subnet_scan_test.cpp
  LIBS ${_devices_libs}
  TIMEOUT 120)
target_include_directories(test_devices_subnet PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# A station importing from one capture device that the crash test kills with SIGKILL and
# starts again.
add_executable(device_import_worker ${CMAKE_CURRENT_LIST_DIR}/device_import_worker.cpp)
target_link_libraries(device_import_worker PRIVATE velloway_options ${_devices_libs})
velloway_gtest(test_devices_crash LABEL devices
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fake_capture_app.h
    ${CMAKE_CURRENT_LIST_DIR}/device_import_crash_test.cpp
  LIBS ${_devices_libs}
  TIMEOUT 180)
target_include_directories(test_devices_crash PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(test_devices_crash PRIVATE VELLOWAY_DEVICE_IMPORT_WORKER="$<TARGET_FILE:device_import_worker>")
add_dependencies(test_devices_crash device_import_worker)
