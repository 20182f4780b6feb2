#pragma once

// Shared pieces of the model classes: the errors a conversion raises, the tri-state
// argument of copyWith, and strict readers over ordered_json.

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

using ordered_json = nlohmann::ordered_json;

// A conversion met bad input. The subclass says which kind: a value of the wrong type,
// a text that does not parse, a number out of range, or a name that means nothing.
class ModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8(what()); }
};
class ModelTypeError : public ModelError {
public:
    using ModelError::ModelError;
};
class ModelFormatError : public ModelError {
public:
    using ModelError::ModelError;
};
class ModelRangeError : public ModelError {
public:
    using ModelError::ModelError;
};
class ModelArgumentError : public ModelError {
public:
    using ModelError::ModelError;
};

// copyWith argument that can keep, clear or set a field:
//   {}            keeps the current value (argument left out)
//   std::nullopt  clears the field (argument given as null)
//   value         sets it
template <typename T>
class Patch {
public:
    Patch() = default;
    Patch(std::nullopt_t) : _given(true) {}
    Patch(T value) : _given(true), _value(std::move(value)) {}
    Patch(const std::optional<T> &value) : _given(true), _value(value) {}

    std::optional<T> apply(const std::optional<T> &current) const { return _given ? _value : current; }
    bool given() const { return _given; }

private:
    bool _given = false;
    std::optional<T> _value;
};

namespace model_json {

// The kind of a JSON value, for error texts ("string", "number", "null", ...).
std::string kindOf(const ordered_json &value);

// Each reader looks `key` up in `map` (an object); `absent` covers a missing key and null.
// Wrong kinds raise ModelTypeError naming the key.
bool isAbsent(const ordered_json &map, const char *key);
// The value under key (null when the map lacks it, or is no map).
const ordered_json &valueAt(const ordered_json &map, const char *key);
// Raises ModelTypeError: "<key>": expected <expected>, got <kind of value>.
[[noreturn]] void wrongKind(const std::string &key, const ordered_json &value, const char *expected);
QString requireText(const ordered_json &map, const char *key);          // missing/null fail
std::optional<QString> optionalText(const ordered_json &map, const char *key);
std::optional<qint64> optionalInt(const ordered_json &map, const char *key);
std::optional<double> optionalReal(const ordered_json &map, const char *key); // int or real
std::optional<bool> optionalBool(const ordered_json &map, const char *key);

// A 64-bit integer held by `value` (signed or unsigned JSON integer), or nullopt when the
// value is not an integer or does not fit.
std::optional<qint64> integerValue(const ordered_json &value);

// The text form of any JSON value, as the app writes it in logs and lists: texts as they
// are, integers in decimal, reals in their shortest form with ".0" kept for whole values,
// true/false/null by name, lists and maps as compact JSON.
QString textOf(const ordered_json &value);
// Shortest text of a real that reads back the same, keeping ".0" on whole values.
QString realText(double value);

// Decimal integer with optional sign and surrounding white space; nullopt when it does
// not parse or does not fit in 64 bits.
std::optional<qint64> parseDecimalInt(const QString &text);
// Decimal number (sign, fraction, exponent) with surrounding white space; nullopt when it
// does not parse or is not finite.
std::optional<double> parseDecimalReal(const QString &text);

inline ordered_json toJson(const QString &text) { return text.toStdString(); }
inline ordered_json toJson(const std::optional<QString> &text) {
    return text ? ordered_json(text->toStdString()) : ordered_json(nullptr);
}
inline QString fromJsonText(const ordered_json &value) {
    return QString::fromStdString(value.get_ref<const std::string &>());
}

} // namespace model_json
