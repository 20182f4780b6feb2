/*
 * Strict readers that take typed values out of a JSON map by key, plus text conversions in both
 * directions. Most readers go through lookup, which raises ModelTypeError for a non-object map and
 * treats a missing key like an explicit null; each reader then checks the value's kind and calls
 * wrongKind, which builds its message from kindOf. integerValue narrows JSON integers to qint64
 * for optionalInt and other callers. textOf and realText render values as text, while
 * parseDecimalInt and parseDecimalReal read decimal text back and return nullopt instead of
 * raising.
 */
#include "models/model_json.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace model_json {

std::string kindOf(const ordered_json &value) {
    switch (value.type()) {
    case ordered_json::value_t::null: return "null";
    case ordered_json::value_t::boolean: return "bool";
    case ordered_json::value_t::string: return "string";
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned: return "int";
    case ordered_json::value_t::number_float: return "double";
    case ordered_json::value_t::array: return "list";
    case ordered_json::value_t::object: return "map";
    // nlohmann also has binary and discarded kinds; they land here.
    default: return "unknown";
    }
}

// Always throws, so callers can treat a failed kind check as the end of the reader.
void wrongKind(const std::string &key, const ordered_json &value, const char *expected) {
    throw ModelTypeError("\"" + key + "\": expected " + expected + ", got " + kindOf(value));
}

const ordered_json &valueAt(const ordered_json &map, const char *key) {
    // A function-local static, so the returned reference to null stays valid after the call for
    // every caller.
    static const ordered_json null;
    // Unlike lookup there is no object check: find on a non-object returns end(), so the result is
    // null.
    const auto it = map.find(key);
    return it == map.end() ? null : *it;
}

namespace {

const ordered_json &lookup(const ordered_json &map, const char *key) {
    static const ordered_json null;
    if (!map.is_object())
        throw ModelTypeError("expected a map, got " + kindOf(map));
    const auto it = map.find(key);
    return it == map.end() ? null : *it;
}
} // namespace

bool isAbsent(const ordered_json &map, const char *key) { return lookup(map, key).is_null(); }

QString requireText(const ordered_json &map, const char *key) {
    const ordered_json &value = lookup(map, key);
    if (!value.is_string())
        wrongKind(key, value, "string");
    return fromJsonText(value);
}

std::optional<QString> optionalText(const ordered_json &map, const char *key) {
    const ordered_json &value = lookup(map, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        wrongKind(key, value, "string");
    return fromJsonText(value);
}

std::optional<qint64> integerValue(const ordered_json &value) {
    // Unsigned JSON integers above the qint64 maximum, such as 9223372036854775808, give nullopt
    // instead of wrapping negative.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    return std::nullopt;
}

std::optional<qint64> optionalInt(const ordered_json &map, const char *key) {
    const ordered_json &value = lookup(map, key);
    if (value.is_null())
        return std::nullopt;
    // nlohmann counts unsigned values as integers too, so they pass here and integerValue decides
    // the range; a real such as 1.0 fails as "int".
    if (!value.is_number_integer())
        wrongKind(key, value, "int");
    const auto result = integerValue(value);
    if (!result)
        throw ModelRangeError("\"" + std::string(key) + "\": integer out of range");
    return result;
}

std::optional<double> optionalReal(const ordered_json &map, const char *key) {
    const ordered_json &value = lookup(map, key);
    if (value.is_null())
        return std::nullopt;
    // Accepts integers and reals alike; an integer such as 3 is converted to 3.0.
    if (!value.is_number())
        wrongKind(key, value, "num");
    return value.get<double>();
}

std::optional<bool> optionalBool(const ordered_json &map, const char *key) {
    const ordered_json &value = lookup(map, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_boolean())
        wrongKind(key, value, "bool");
    return value.get<bool>();
}

QString realText(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Shortest form drops the point on whole values: 3.0 prints "3" and becomes "3.0", 2.5 stays
    // "2.5", and exponent forms are left alone.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString textOf(const ordered_json &value) {
    switch (value.type()) {
    case ordered_json::value_t::string: return fromJsonText(value);
    case ordered_json::value_t::null: return QStringLiteral("null");
    case ordered_json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case ordered_json::value_t::number_integer: return QString::number(value.get<qint64>());
    case ordered_json::value_t::number_unsigned: return QString::number(value.get<quint64>());
    case ordered_json::value_t::number_float: return realText(value.get<double>());
    // Lists and maps come out as compact JSON from dump().
    default: return QString::fromStdString(value.dump());
    }
}

std::optional<qint64> parseDecimalInt(const QString &text) {
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        negative = t[i++] == QLatin1Char('-');
    if (i == t.size())
        return std::nullopt;
    quint64 magnitude = 0;
    // The negative limit is one more so that -9223372036854775808 can be read.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const quint64 digit = quint64(c.unicode() - u'0');
        // Checks magnitude*10+digit <= limit without overflowing: with limit 9223372036854775807
        // and magnitude 922337203685477580, digit 7 passes ((limit-7)/10 equals it) but digit 8
        // fails.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (negative)
        return magnitude == quint64(std::numeric_limits<qint64>::max()) + 1
                   ? std::numeric_limits<qint64>::min()
                   : -qint64(magnitude);
    return qint64(magnitude);
}

std::optional<double> parseDecimalReal(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Digits, one point, an exponent: nothing else (no hex, no "nan"/"inf" words).
    for (const QChar c : t) {
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('e') &&
            c != QLatin1Char('E') && c != QLatin1Char('+') && c != QLatin1Char('-'))
            return std::nullopt;
    }
    bool ok = false;
    // The C locale fixes '.' as the decimal point whatever the system locale.
    const double value = QLocale::c().toDouble(t, &ok);
    // Text too large for a double, such as "1e400", is rejected here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace model_json
