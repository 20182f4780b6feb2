# The guest kiosk's idle video: libmpv behind a small player (its Qt Quick item and the
# kiosk's screens live with the other screens under app/ui/).
if(NOT TARGET PkgConfig::MPV)
  pkg_check_modules(MPV REQUIRED IMPORTED_TARGET mpv)
endif()

velloway_module(app_video
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../platform/video_player.cpp
  LIBS
    Qt6::Core Qt6::Gui PkgConfig::MPV)
