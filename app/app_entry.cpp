#include "app_entry.h"

#include "providers.h"

#include "platform/app_error.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>

namespace velloway {

namespace {
QCoro::Task<> startScope(AppScope *scope) {
    try {
        co_await scope->start();
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("main@main"), QStringLiteral("Start-up failed"), error);
    }
}
} // namespace

bool startApp(QQmlApplicationEngine &engine, const QStringList &arguments) {
    Q_UNUSED(arguments); // the app takes nothing from its command line
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Velloway/qml/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        devLog(QStringLiteral("[main] The root view could not be created"));
        return false;
    }
    // The scope lives as long as the engine; the window is up while the controllers start.
    auto *scope = new AppScope(&engine);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, scope,
                     [scope] { scope->dispose(); });
    startScope(scope);
    return true;
}

} // namespace velloway
