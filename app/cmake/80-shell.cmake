# The operator window's frame: start-up (app scope, printer configuration import, crash
# logs, connectivity), navigation, notices, dialogs, shared controls and the QML screens.
#
# C++ that QML names (elements, singletons, types of properties) is compiled into libapp
# itself (VELLOWAY_QML_SOURCES), so the QML module registers it; the rest is a module.

velloway_module(app_shell
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../main_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../printer_configs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../crash_log.cpp
  LIBS
    Qt6::Core Qt6::Qml QCoro6::Core)

set_property(GLOBAL APPEND PROPERTY VELLOWAY_QML_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../connectivity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../controllers/navigation_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/app_fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/debouncer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/dialog_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/formatting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/login_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/notice_center.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/paging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/printer_list_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/scope_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/shell_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/shell_models.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/event_dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/event_photos_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/events_page_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/photo_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/size_override_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../ui/thumbnail_provider.cpp)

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
