# Shared models (plain data over ordered_json) and the app-wide remote configuration and
# usage analytics services.
velloway_module(app_models
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../models/model_json.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/print_size.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/margin_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/margin_limits.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/photo_pass_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/qr_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/photo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/printer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../models/size_override.cpp
  LIBS
    Qt6::Core nlohmann_json::nlohmann_json)
# Other app modules are not named in LIBS: libapp links every module whole, and CMake
# refuses a module that also appears as a plain dependency. Tests link what they use.

velloway_module(app_core
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../services/remote_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../services/analytics.cpp
  LIBS
    Qt6::Core Qt6::Network QCoro6::Core nlohmann_json::nlohmann_json)
