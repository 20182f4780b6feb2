if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

# The printers page and the printer configuration screen through their backends, over a
# started app scope whose printing channel is the host's, against a private cupsd with two
# queues (the print lab, started by the test itself), the remote configuration on a
# loopback content server, and the print road to the CUPS job.
velloway_gtest(test_printer_config LABEL printers
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/printer_station.h
    ${CMAKE_CURRENT_LIST_DIR}/printer_config_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../host/print_lab.cpp
  LIBS app host_core Cups::Cups PkgConfig::SQLITE3 PkgConfig::HTTPLIB Threads::Threads Qt6::Qml
  TIMEOUT 240)
target_include_directories(test_printer_config PRIVATE ${CMAKE_SOURCE_DIR}/tests/host)

# Screenshots of the printers page, the "Select Printer" dialog, the configuration screen
# (wide, narrow, its error state) and the host's printer settings dialog over the window,
# under Xvfb, written to build/screenshots/printers/. The printer settings dialog needs a
# QApplication; the printing channel is the host's over scripted queues.
velloway_screenshots(printers_screenshots TEST printers.screenshots LABEL printers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/screenshots.cpp
  LIBS host_core Qt6::Widgets)

# The margin editor's geometry, preview painter, drag steps and field rules, offscreen.
velloway_gtest(test_margin_editor LABEL printers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/margin_editor_test.cpp
  LIBS app Qt6::Gui Qt6::Quick)

# The "Print Pools" card and the pool editor: rules, flows over a started station with
# scripted dialogs, and rows over the pool controller reading the cups fixture's cupsd.
velloway_gtest(test_pool_card LABEL printers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pool_card_test.cpp
  LIBS app Qt6::Qml Qt6::Quick
  FIXTURES cups
  TIMEOUT 180)
