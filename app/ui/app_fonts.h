#pragma once

// Where the fonts the screens use are installed (QML loads them with FontLoader).

#include <QObject>
#include <QUrl>

#include <QtQml/qqmlregistration.h>

class AppFonts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Material Icons from the Debian package fonts-material-design-icons-iconfont.
    Q_PROPERTY(QUrl materialIcons READ materialIcons CONSTANT)
public:
    explicit AppFonts(QObject *parent = nullptr) : QObject(parent) {}
    static QUrl materialIcons();
};
