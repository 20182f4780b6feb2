/*
 * Formats dates and times with one fixed en_US locale after converting them to local time, so the
 * text does not follow the system locale. relativeTime picks the first whole unit that stays under
 * its limit.
 */
#include "ui/formatting.h"

#include <QLocale>

#include <algorithm>

namespace {
const QLocale &usEnglish() {
    // Built once on first use and shared by every call.
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}
QString format(const QDateTime &when, const QString &pattern) {
    return usEnglish().toString(when.toLocalTime(), pattern);
}
} // namespace

QString Formatting::date(const QDateTime &when) { return format(when, QStringLiteral("MMM d, yyyy")); }

QString Formatting::time(const QDateTime &when) { return format(when, QStringLiteral("h:mm AP")); }

QString Formatting::numericDate(const QDateTime &when) { return format(when, QStringLiteral("M/d/yyyy")); }

QString Formatting::shortDateTime(const QDateTime &when) { return format(when, QStringLiteral("M/d/yy h:mmAP")); }

QString Formatting::relativeTime(const std::optional<QDateTime> &then, const QDateTime &now) {
    if (!then || !then->isValid())
        return {};
    // A time in the future gives a negative age, which is clamped to zero and so reads "just now".
    // Integer division truncates: 119 seconds is 1 minute.
    const qint64 minutes = std::max<qint64>(0, then->secsTo(now) / 60);
    if (minutes < 1)
        return QStringLiteral("just now");
    if (minutes < 60)
        return QStringLiteral("%1 min ago").arg(minutes);
    if (const qint64 hours = minutes / 60; hours < 24)
        return QStringLiteral("%1h ago").arg(hours);
    // Example: 3000 minutes is 50 hours, which fails the hour test, and 2 whole days, which prints
    // "2d ago".
    if (const qint64 days = minutes / (60 * 24); days < 7)
        return QStringLiteral("%1d ago").arg(days);
    // From 7 days on, no age is shown, only the date of then.
    return format(*then, QStringLiteral("M/d/yy"));
}

QString Formatting::contactTooltip(const QStringList &phones, const QStringList &emails) {
    QStringList lines;
    for (const QString &phone : phones)
        lines << QStringLiteral("\U0001F4DE ") + phone;
    for (const QString &email : emails)
        lines << QStringLiteral("\u2709\uFE0F ") + email;
    return lines.join(QLatin1Char('\n'));
}
