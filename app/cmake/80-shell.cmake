# The operator window's frame: start-up (app scope, printer configuration import, crash
# logs, connectivity), navigation, notices, dialogs, shared controls and the QML screens.
#
# C++ that QML names (elements, singletons, types of properties) is compiled into libapp
# itself (VELLOWAY_QML_SOURCES), so the QML module registers it; the rest is a module.

velloway_module(app_shell
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../services/main_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../printers/printer_configs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../services/crash_log.cpp
  LIBS
    Qt6::Core Qt6::Qml QCoro6::Core)

# Every screen's C++ under app/ui/ (shared pieces at its root, page backends in area
# folders) is compiled into libapp, so areas add files without touching this list.
file(GLOB_RECURSE _ui_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../ui/*.cpp)
set_property(GLOBAL APPEND PROPERTY VELLOWAY_QML_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../services/connectivity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../controllers/navigation_controller.cpp
  ${_ui_sources})

# Every QML file under app/qml/ belongs to the module (Main.qml is named by the module).
file(GLOB_RECURSE _shell_qml RELATIVE ${CMAKE_CURRENT_LIST_DIR}/.. CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/../qml/*.qml)
list(REMOVE_ITEM _shell_qml qml/Main.qml)
set_property(GLOBAL APPEND PROPERTY VELLOWAY_QML_FILES ${_shell_qml})
set_source_files_properties(qml/Theme.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)

# Where Debian installs Material Icons; the window loads the font from there.
set(VELLOWAY_MATERIAL_ICONS_FONT
  "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"
  CACHE FILEPATH "Material Icons font (fonts-material-design-icons-iconfont)")
