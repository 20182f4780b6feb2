#pragma once

#include <QString>

// "~/Documents/quillon": the station's data folder (database, event folders, logs).
QString dataFolder();
// The folder of the app's assets ("app_assets" beside the program, or VELLOWAY_ASSETS_DIR).
QString assetsFolder();
// True when path resolves (symbolic links followed) strictly inside the data folder.
bool isInsideDataFolder(const QString &path);
