#include "app_entry.h"

#include "platform/log.h"

#include <QQmlApplicationEngine>

namespace velloway {

bool startApp(QQmlApplicationEngine &engine, const QStringList &arguments) {
    Q_UNUSED(arguments); // the app takes nothing from its command line
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Velloway/qml/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        devLog(QStringLiteral("[main] The root view could not be created"));
        return false;
    }
    return true;
}

} // namespace velloway
