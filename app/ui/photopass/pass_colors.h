#pragma once

// The colour picker's hex entry, as the singleton `PassColors`: "#RRGGBB" of a colour,
// and the colour of typed hex text (null for text that is not six hex digits).

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>

#include <QtQml/qqmlregistration.h>

class PassColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit PassColors(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE static QString hexOf(const QColor &color);
    Q_INVOKABLE static QVariant colorFromHex(const QString &text);
};
