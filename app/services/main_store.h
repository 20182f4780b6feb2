#pragma once

// Typed reads of the store "_main" (the app's own keys: device id, app version, navigation
// state). A value of another type than the key holds counts as absent, with a log line, so
// a damaged record never stops the app from starting.

#include <QString>

#include <optional>

class Database;

namespace main_store {
inline const QString name = QStringLiteral("_main");

std::optional<QString> text(Database &db, const QString &key);
std::optional<bool> boolean(Database &db, const QString &key);
} // namespace main_store
