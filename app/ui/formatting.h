#pragma once

// Texts the screens show, made the same way everywhere: dates and times in en_US, and the
// guest-contact tooltip. QML reaches them as the singleton `Formatting`.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QtQml/qqmlregistration.h>

#include <optional>

class Formatting : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit Formatting(QObject *parent = nullptr) : QObject(parent) {}

    // "Mar 5, 2024"
    Q_INVOKABLE static QString date(const QDateTime &when);
    // "9:41 PM"
    Q_INVOKABLE static QString time(const QDateTime &when);
    // "3/5/2024"
    Q_INVOKABLE static QString numericDate(const QDateTime &when);
    // "3/5/24 9:41PM": the short date and the 12-hour time with its marker, no blank before it.
    Q_INVOKABLE static QString shortDateTime(const QDateTime &when);
    // The age of something made at `then`, in whole units: "just now" (under a minute, or
    // in the future), "12 min ago", "5h ago", "3d ago", then from a week on the date
    // "3/5/24". No time gives "".
    static QString relativeTime(const std::optional<QDateTime> &then, const QDateTime &now);
    // One line "📞 <phone>" per phone, then "✉️ <address>" per e-mail address.
    Q_INVOKABLE static QString contactTooltip(const QStringList &phones, const QStringList &emails);
};
