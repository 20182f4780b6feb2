#pragma once

// Records (JSON) and QML values (QVariant) into each other, for dialog arguments and
// answers: objects become QVariantMaps with their keys, lists QVariantLists, whole numbers
// qint64, other numbers double. A QByteArray becomes a list of byte values.

#include <QVariant>

#include <nlohmann/json.hpp>

namespace json_variant {

QVariant toVariant(const nlohmann::ordered_json &value);
nlohmann::ordered_json fromVariant(const QVariant &value);
// A value from QML as plain QVariant types: a JS value wrapped as it came is unwrapped,
// also inside maps and lists, so readers see maps, lists, numbers and texts.
QVariant plain(const QVariant &value);

} // namespace json_variant
