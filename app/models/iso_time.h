#pragma once

// ISO-8601 date-times as the cloud writes them, kept to the microsecond: the cloud's
// "updated_at" values carry microseconds, and a sync cursor rounded to milliseconds would
// fetch the newest photo again on every pass.

#include <QDateTime>
#include <QString>

#include <optional>

namespace iso_time {

// Microseconds since the epoch of a lenient ISO-8601 text: a date ("2024-05-01"), optionally
// followed by "T", "t" or a blank and a time ("12:00", "12:00:00", "12:00:00.123456"), and a
// zone ("Z", "+02:00", "+0200", "+02"). Without a zone the time is local. Compact forms
// without separators ("20240501T120000Z") are read too. nullopt when it does not parse.
std::optional<qint64> parseMicros(const QString &text);

// UTC, milliseconds and "Z"; the microseconds follow the milliseconds when they are not
// zero: "2024-05-01T12:00:00.120Z", "2024-05-01T12:00:00.123456Z".
QString formatUtcMicros(qint64 micros);

// The local date-time of a microsecond time (to the millisecond).
QDateTime localFromMicros(qint64 micros);

} // namespace iso_time
