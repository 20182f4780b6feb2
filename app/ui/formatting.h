#pragma once

// Texts the screens show, made the same way everywhere: dates and times in en_US, and the
// guest-contact tooltip. QML reaches them as the singleton `Formatting`.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QtQml/qqmlregistration.h>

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
    // One line "📞 <phone>" per phone, then "✉️ <address>" per e-mail address.
    Q_INVOKABLE static QString contactTooltip(const QStringList &phones, const QStringList &emails);
};
