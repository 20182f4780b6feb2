# The print road (PrintController::print and its helpers), size matching and the matching
# diagnostics. Other app modules are not named in LIBS: libapp links every module whole,
# and CMake refuses a module that also appears as a plain dependency. Tests link what
# they use.
velloway_module(app_print_road
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../controllers/print_matching.h
    ${CMAKE_CURRENT_LIST_DIR}/../controllers/print_controller_debug_info.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../controllers/print_controller_road.cpp
  LIBS
    Qt6::Core Qt6::Gui Qt6::Concurrent QCoro6::Core nlohmann_json::nlohmann_json)

# velloway-print-photo QUEUE PHOTO [options]: prints one photo through the whole road to a
# CUPS queue (the host's printing channel in-process, a throw-away database).
add_executable(velloway-print-photo ${CMAKE_CURRENT_LIST_DIR}/../../tools/print-photo/main.cpp)
target_link_libraries(velloway-print-photo PRIVATE velloway_options host_core app_print_road app_print app_images
  app_core app_net app_models app_platform Qt6::Gui Cups::Cups)
set_target_properties(velloway-print-photo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
