#pragma once

// Where the fonts the screens use are installed (QML loads them with FontLoader).

#include <QObject>
#include <QString>
#include <QUrl>

#include <QtQml/qqmlregistration.h>

class AppFonts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Material Icons from the Debian package fonts-material-design-icons-iconfont.
    Q_PROPERTY(QUrl materialIcons READ materialIcons CONSTANT)
    // A family whose digits are all of one width (fonts-liberation), for lines of figures
    // that change while shown, such as a clock: Qt 6.4's QML cannot ask a font for
    // tabular figures.
    Q_PROPERTY(QString tabularFigures READ tabularFigures CONSTANT)
public:
    explicit AppFonts(QObject *parent = nullptr) : QObject(parent) {}
    static QUrl materialIcons();
    static QString tabularFigures() { return QStringLiteral("Liberation Sans"); }
};
