# USB device bridge bindings. They open libtetherlink.so at run time (dlopen), so the app
# starts without it and only does without USB discovery. Like the other modules this one
# does not name app_platform in LIBS (libapp links every module whole; tests link it).
velloway_module(app_tetherkit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../../tetherkit/tether_link.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../tetherkit/generated_bindings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../tetherkit/extensions.cpp
  LIBS
    Qt6::Core ${CMAKE_DL_LIBS})
