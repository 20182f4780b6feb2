/*
 * Wraps a Store with typed reads for one log topic. Every getter goes through raw, which treats a
 * stored null like a missing key. Absence therefore gives the fallback silently, while a present
 * value of the wrong kind or range logs first.
 */
#pragma once

// Reads typed values of a settings store. A value of the wrong type gives the caller's
// default with a log line under the caller's topic, so bad stored data never stops a start.

#include "models/model_json.h"
#include "platform/database.h"
#include "platform/log.h"

#include <limits>
#include <optional>

class SettingsReader {
public:
    SettingsReader(Store store, QString topic) : _store(std::move(store)), _topic(std::move(topic)) {}

    std::optional<ordered_json> raw(const QString &key) const {
        std::optional<ordered_json> value = _store.get(key);
        if (value && value->is_null())
            return std::nullopt;
        return value;
    }
    void wrongType(const QString &key) const {
        devLog(QStringLiteral("%1 Setting \"%2\" has the wrong type, using its default").arg(_topic, key));
    }
    bool boolean(const QString &key, bool fallback) const {
        const auto value = raw(key);
        if (!value)
            return fallback;
        if (!value->is_boolean()) {
            wrongType(key);
            return fallback;
        }
        return value->get<bool>();
    }
    int integer(const QString &key, int fallback) const {
        const auto value = raw(key);
        if (!value)
            return fallback;
        // A stored integer outside int, such as 3000000000, is logged as the wrong type rather
        // than cut down.
        const std::optional<qint64> number = model_json::integerValue(*value);
        if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max()) {
            wrongType(key);
            return fallback;
        }
        return int(*number);
    }
    // A whole number from `minimum` to `maximum`; one outside also gives the default, logged.
    int integer(const QString &key, int fallback, int minimum, int maximum = std::numeric_limits<int>::max()) const {
        // A missing or wrong-typed value comes back as the fallback and then passes the same
        // bounds checks. If the fallback itself lies out of range, a range line is logged but the
        // fallback is still returned. With minimum 1, a stored 0 logs "below" and gives the
        // fallback.
        const int value = integer(key, fallback);
        if (value < minimum) {
            devLog(QStringLiteral("%1 Setting \"%2\" is %3, below its least value %4, using its default")
                       .arg(_topic, key)
                       .arg(value)
                       .arg(minimum));
            return fallback;
        }
        if (value > maximum) {
            devLog(QStringLiteral("%1 Setting \"%2\" is %3, above its greatest value %4, using its default")
                       .arg(_topic, key)
                       .arg(value)
                       .arg(maximum));
            return fallback;
        }
        return value;
    }
    std::optional<QString> text(const QString &key) const {
        const auto value = raw(key);
        if (!value)
            return std::nullopt;
        // A non-text value, even a number, logs and gives no value instead of being turned into
        // text.
        if (!value->is_string()) {
            wrongType(key);
            return std::nullopt;
        }
        return model_json::fromJsonText(*value);
    }

private:
    // Each read asks the store again; no value is cached here.
    Store _store;
    QString _topic;
};
