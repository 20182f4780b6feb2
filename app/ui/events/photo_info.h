#pragma once

// What the two per-photo dialogs of the event photos view show, as rows QML lays out:
// "Photo Info" (the stored facts of a photo) and "Debug Print Info" (how the print road
// matches the photo, and its last print). A row is a map with a "kind":
//   {"kind": "row", "label", "value"}    a label and its value
//   {"kind": "divider"}
//   {"kind": "title", "text"}           a section's bold title
//   {"kind": "bullet", "text", "size"}  "• entry", indented
//   {"kind": "note", "text"}            grey italics
//   {"kind": "error", "text"}           red

#include "models/photo.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <nlohmann/json.hpp>

namespace photo_info {

// "Mar 5, 2024 9:41 PM" of a time in µs since the epoch, local time; now for 0 or less.
QString receivedText(qint64 timestampUs, const QDateTime &now);
// "Today at 09:05", "Yesterday at 21:40", "3/7/2025 at 09:05" (whole days elapsed).
QString formatTimestamp(qint64 timestampUs, const QDateTime &now);

// The rows of "Photo Info"; contacts only in debug mode.
QVariantList photoInfoRows(const Photo &photo, bool debugMode, const QDateTime &now);
// The rows of "Debug Print Info": the analysis, with the last-print facts of `photo`.
QVariantList debugPrintRows(const nlohmann::ordered_json &analysis, const Photo &photo, const QDateTime &now);

} // namespace photo_info
