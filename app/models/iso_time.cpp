/*
 * Reads and writes ISO-8601 date-times at microsecond precision. parseMicros walks the trimmed
 * text with a single cursor. It uses digits to take fixed-width numbers and skip to take optional
 * separators, and fails as soon as anything is out of place or left over. formatUtcMicros turns
 * microseconds back into UTC text, and localFromMicros gives a local QDateTime to the millisecond.
 */
#include "models/iso_time.h"

#include <QDate>
#include <QTime>

namespace iso_time {

namespace {

// Reads exactly `count` digits at `pos`.
bool digits(const QString &text, qsizetype &pos, int count, int &out) {
    // Fails without moving pos when the text is too short or a character is not an ASCII digit, so
    // callers can return at once.
    if (pos + count > text.size())
        return false;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    pos += count;
    out = value;
    return true;
}

bool skip(const QString &text, qsizetype &pos, QChar c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

} // namespace

std::optional<qint64> parseMicros(const QString &input) {
    const QString text = input.trimmed();
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0;
    // Four year digits, or six after a sign ("+002024-05-01").
    int sign = 0;
    if (skip(text, pos, QLatin1Char('-')))
        sign = -1;
    else if (skip(text, pos, QLatin1Char('+')))
        sign = 1;
    if (!digits(text, pos, sign ? 6 : 4, year))
        return std::nullopt;
    if (sign < 0)
        year = -year;
    // The dash after the year decides the form: with it both date dashes are required, without it
    // neither is, so "2024-0501" and "202405-01" both fail.
    const bool dashed = skip(text, pos, QLatin1Char('-'));
    if (!digits(text, pos, 2, month))
        return std::nullopt;
    if (dashed && !skip(text, pos, QLatin1Char('-')))
        return std::nullopt;
    if (!digits(text, pos, 2, day))
        return std::nullopt;

    int hour = 0, minute = 0, second = 0;
    qint64 fractionMicros = 0;
    bool hasZone = false;
    int zoneSeconds = 0;
    if (pos < text.size() &&
        (text[pos] == QLatin1Char('T') || text[pos] == QLatin1Char('t') || text[pos] == QLatin1Char(' '))) {
        ++pos;
        if (!digits(text, pos, 2, hour))
            return std::nullopt;
        const bool colon = skip(text, pos, QLatin1Char(':'));
        if (!digits(text, pos, 2, minute))
            return std::nullopt;
        // Seconds are optional. After a colon they need another colon; in the compact form they
        // follow directly as digits, so "1200" has none and "120030" has 30.
        if (colon ? skip(text, pos, QLatin1Char(':')) : (pos < text.size() && text[pos].isDigit())) {
            if (!digits(text, pos, 2, second))
                return std::nullopt;
            if (pos < text.size() && (text[pos] == QLatin1Char('.') || text[pos] == QLatin1Char(','))) {
                ++pos;
                int count = 0;
                // Each digit is weighted from 100000 down, so ".5" gives 500000 and ".123456789"
                // keeps 123456; digits past the sixth are read and dropped.
                qint64 scale = 100'000;
                while (pos < text.size() && text[pos].isDigit()) {
                    if (count < 6) {
                        fractionMicros += (text[pos].unicode() - '0') * scale;
                        scale /= 10;
                    }
                    ++count;
                    ++pos;
                }
                // A decimal point or comma with no digits after it is refused.
                if (count == 0)
                    return std::nullopt;
            }
        }
        // A zone is read only after a time, so a bare date is always local, and anything after it
        // fails the end check.
        if (pos < text.size()) {
            const QChar z = text[pos];
            if (z == QLatin1Char('Z') || z == QLatin1Char('z')) {
                ++pos;
                hasZone = true;
            } else if (z == QLatin1Char('+') || z == QLatin1Char('-')) {
                ++pos;
                int zh = 0, zm = 0;
                if (!digits(text, pos, 2, zh))
                    return std::nullopt;
                const bool zoneColon = skip(text, pos, QLatin1Char(':'));
                // Zone minutes are optional: "+02" gives 7200 seconds, "+0530" and "+05:30" both
                // give 19800, and "-02" gives -7200.
                if (zoneColon || (pos < text.size() && text[pos].isDigit())) {
                    if (!digits(text, pos, 2, zm))
                        return std::nullopt;
                }
                if (zh > 23 || zm > 59)
                    return std::nullopt;
                zoneSeconds = (zh * 3600 + zm * 60) * (z == QLatin1Char('-') ? -1 : 1);
                hasZone = true;
            }
        }
    }
    // Any text left over, such as a second zone or trailing letters, makes the whole text fail.
    if (pos != text.size())
        return std::nullopt;

    const QDate date(year, month, day);
    // QDate rejects impossible days such as February 30. Hour 24 is accepted only as exactly
    // 24:00:00, meaning the next midnight.
    if (!date.isValid() || hour > 24 || minute > 59 || second > 59 || (hour == 24 && (minute || second || fractionMicros)))
        return std::nullopt;
    // Starts at midnight so the time can be added either as local wall-clock time or as plain
    // seconds from UTC midnight.
    QDateTime dateTime(date, QTime(0, 0), hasZone ? Qt::UTC : Qt::LocalTime);
    if (!hasZone) {
        // Local wall-clock time (a time that daylight saving skips is moved on by Qt).
        dateTime.setTime(QTime(hour == 24 ? 0 : hour, minute, second));
        if (hour == 24)
            dateTime = dateTime.addDays(1);
        if (!dateTime.isValid())
            return std::nullopt;
        // QTime was given whole seconds only, so the local milliseconds are widened to
        // microseconds and the fraction added back.
        return dateTime.toMSecsSinceEpoch() * 1000 + fractionMicros;
    }
    // With a zone, the time is added as seconds to UTC midnight and the offset is subtracted:
    // 12:00+02:00 gives 10:00 UTC, and hour 24 adds 86400 seconds.
    const qint64 seconds = dateTime.toSecsSinceEpoch() + hour * 3600 + minute * 60 + second - zoneSeconds;
    return seconds * 1'000'000 + fractionMicros;
}

QString formatUtcMicros(qint64 micros) {
    qint64 seconds = micros / 1'000'000;
    // Division truncates toward zero, so a negative time leaves a negative remainder. Borrowing
    // one second keeps rest in 0..999999: micros -1 becomes second -1 with rest 999999.
    qint64 rest = micros % 1'000'000;
    if (rest < 0) {
        rest += 1'000'000;
        --seconds;
    }
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    QString text = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // Milliseconds always get three digits; the other three microsecond digits are appended only
    // when non-zero, so rest 120000 writes ".120" and rest 123456 writes ".123456".
    text += QLatin1Char('.') + QStringLiteral("%1").arg(rest / 1000, 3, 10, QLatin1Char('0'));
    if (rest % 1000)
        text += QStringLiteral("%1").arg(rest % 1000, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

QDateTime localFromMicros(qint64 micros) {
    // Integer division drops the sub-millisecond part, truncating toward zero.
    return QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime);
}

} // namespace iso_time
