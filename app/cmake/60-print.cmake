# Printers: the printing channel client and per-printer stores, the print controller
# (settings, printer list, printer changes, confirmation print) and print pools. Other
# app modules are not named in LIBS: libapp links every module whole, and CMake refuses a
# module that also appears as a plain dependency. Tests link what they use.

# The guest kiosk's exit PIN when none is stored; a build may choose another.
set(VELLOWAY_DEFAULT_KIOSK_PIN "8062" CACHE STRING "Default guest kiosk exit PIN (four digits)")

velloway_module(app_print
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../utils.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../printers/printers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../printers/printers_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/print_pool.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controllers/print_pool_controller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controllers/print_controller.cpp
  LIBS
    Qt6::Core Qt6::Concurrent QCoro6::Core Cups::Cups)
target_compile_definitions(app_print PRIVATE VELLOWAY_DEFAULT_KIOSK_PIN="${VELLOWAY_DEFAULT_KIOSK_PIN}")
