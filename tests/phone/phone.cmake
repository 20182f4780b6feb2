# Phone printing: the URF decoder, the virtual-printer registry with its dns-sd children,
# and end to end in the test namespace: avahi sees the printers, ipptool and CUPS print to
# them, and each document becomes an "airprint" photo printed at an ippeveprinter queue.
velloway_gtest(test_phone_urf LABEL phone
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/urf_decoder_test.cpp ${CMAKE_CURRENT_LIST_DIR}/urf_samples.h
  LIBS app_ipp app_net app_platform Qt6::Gui Cups::Cups)

velloway_gtest(test_phone_received LABEL phone
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/received_job_test.cpp
  LIBS app_server app_sources app_tetherkit app_print_road app_print app_ipp app_images app_core app_net app_models app_platform
    Qt6::Gui Cups::Cups ZLIB::ZLIB)

velloway_gtest(test_phone_registry LABEL phone
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipp_registry_test.cpp
  # app_server's printer routes can be pulled in whole for a library symbol they also
  # define (the sanitizer build does), so what they call is linked too.
  LIBS app_server app_ipp app_print app_images app_core app_net app_models app_platform Cups::Cups Qt6::Gui
  TIMEOUT 180)

velloway_gtest(test_phone_print LABEL phone
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/phone_print_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../host/print_lab.cpp
  LIBS host_core app_server app_dnssd app_sources app_tetherkit app_print_road app_print app_ipp app_images app_core app_net
    app_models app_platform Qt6::Gui Qt6::Network QCoro6::Network Cups::Cups ZLIB::ZLIB
  NETNS
  TIMEOUT 600)
target_include_directories(test_phone_print PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../host ${CMAKE_CURRENT_LIST_DIR}/..)
add_dependencies(test_phone_print dns-sd)
add_dependencies(test_phone_registry dns-sd)
