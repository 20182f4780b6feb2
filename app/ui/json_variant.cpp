/*
 * Converts between nlohmann ordered JSON and QVariant in both directions, recursing into arrays,
 * objects, maps and lists. toVariant maps each JSON kind to one Qt type. fromVariant first unwraps
 * JS values from QML, then tries exact scalar types, then anything convertible to a map, then to a
 * list, and finally falls back to the value's text. plain unwraps JS values the same recursive way
 * without going through JSON.
 */
#include "ui/json_variant.h"

#include <QJSValue>
#include <QVariantList>
#include <QVariantMap>

using nlohmann::ordered_json;

namespace json_variant {

QVariant toVariant(const ordered_json &value) {
    switch (value.type()) {
    case ordered_json::value_t::null:
    case ordered_json::value_t::discarded:
        // Null and discarded both give an invalid QVariant, which fromVariant turns back into JSON
        // null.
        return {};
    case ordered_json::value_t::boolean:
        return value.get<bool>();
    case ordered_json::value_t::number_integer:
        return qint64(value.get<qint64>());
    case ordered_json::value_t::number_unsigned:
        return quint64(value.get<quint64>());
    case ordered_json::value_t::number_float:
        return value.get<double>();
    case ordered_json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case ordered_json::value_t::array: {
        QVariantList list;
        for (const ordered_json &item : value)
            list.append(toVariant(item));
        return list;
    }
    case ordered_json::value_t::object: {
        // QVariantMap keeps its keys sorted, so the JSON object's key order is not preserved here.
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(QString::fromStdString(it.key()), toVariant(it.value()));
        return map;
    }
    case ordered_json::value_t::binary:
        // Binary JSON has no variant form and ends as an invalid QVariant, the same as null.
        break;
    }
    return {};
}

QVariant plain(const QVariant &value) {
    if (value.metaType() == QMetaType::fromType<QJSValue>()) {
        const QVariant unwrapped = value.value<QJSValue>().toVariant();
        // A value the engine cannot turn into a plain one (a function) stays as it is.
        if (unwrapped.metaType() == QMetaType::fromType<QJSValue>())
            return unwrapped;
        // Recursed because the unwrapped value may be a map or list that still holds JS values.
        return plain(unwrapped);
    }
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        // Works on a copy, so the caller's variant is left as it was.
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            *it = plain(*it);
        return map;
    }
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant &item : list)
            item = plain(item);
        return list;
    }
    default:
        return value;
    }
}

ordered_json fromVariant(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return nullptr;
    // The unwrapped value goes through the whole conversion again, so maps and lists from JS are
    // handled below.
    if (value.typeId() == qMetaTypeId<QJSValue>())
        return fromVariant(value.value<QJSValue>().toVariant());
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return value.toULongLong();
    case QMetaType::Float:
    case QMetaType::Double: {
        // QML hands every number over as a double: whole ones stay whole numbers.
        const double d = value.toDouble();
        // Only whole values within 9e15, below 2^53, where doubles are still exact, become
        // integers: 3.0 gives 3, while 3.5 and 1e16 stay doubles.
        if (d == double(qint64(d)) && d >= -9.0e15 && d <= 9.0e15)
            return qint64(d);
        return d;
    }
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QByteArray: {
        ordered_json list = ordered_json::array();
        // Each byte goes out as 0 to 255. The quint8 cast stops chars above 127 from turning
        // negative.
        for (char c : value.toByteArray())
            list.push_back(int(quint8(c)));
        return list;
    }
    default:
        break;
    }
    // Lists and string lists are kept out of the map branch explicitly, so they reach the list
    // branch below.
    if (value.canConvert<QVariantMap>() && value.typeId() != QMetaType::QVariantList &&
        value.typeId() != QMetaType::QStringList) {
        ordered_json map = ordered_json::object();
        const QVariantMap m = value.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            map[it.key().toStdString()] = fromVariant(it.value());
        return map;
    }
    if (value.canConvert<QVariantList>()) {
        ordered_json list = ordered_json::array();
        for (const QVariant &item : value.toList())
            list.push_back(fromVariant(item));
        return list;
    }
    // Any other type ends as its text, which QVariant gives as empty for types with no string
    // conversion.
    return value.toString().toStdString();
}

} // namespace json_variant
