# Platform layer: logging, paths, errors, clock, database, secret box, method channels,
# resources and the worker helper.
velloway_module(app_platform
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../platform/log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/paths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/disk_room.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/download_names.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/clock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/method_channel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/finder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/database.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/secret_box.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/resource.h
    ${CMAKE_CURRENT_LIST_DIR}/../platform/resource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../platform/worker.h
    ${CMAKE_CURRENT_LIST_DIR}/../platform/reactive.h
  LIBS
    Qt6::Core Qt6::Gui Qt6::Concurrent QCoro6::Core nlohmann_json::nlohmann_json
    PkgConfig::SQLITE3 PkgConfig::OPENSSL Threads::Threads)
