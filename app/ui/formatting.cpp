#include "ui/formatting.h"

#include <QLocale>

namespace {
const QLocale &usEnglish() {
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

QString Formatting::contactTooltip(const QStringList &phones, const QStringList &emails) {
    QStringList lines;
    for (const QString &phone : phones)
        lines << QStringLiteral("\U0001F4DE ") + phone;
    for (const QString &email : emails)
        lines << QStringLiteral("\u2709\uFE0F ") + email;
    return lines.join(QLatin1Char('\n'));
}
