#include "app_entry.h"

#include "providers.h"

#include "platform/log.h"
#include "ui/window_manager.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QWindow>

namespace velloway {

bool startApp(QQmlApplicationEngine &engine, const QStringList &arguments) {
    Q_UNUSED(arguments); // the app takes nothing from its command line
    return startAppWith(engine, AppScopeOptions());
}

bool startAppWith(QQmlApplicationEngine &engine, const AppScopeOptions &options) {
    // The module's files are compiled into libapp.so under this prefix, which Qt 6.4 does
    // not search by default.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    // The scope lives as long as the engine. Start-up begins first, so that its requests
    // (remote configuration, printers) are under way while the window loads; the window
    // shows the shell when the scope is ready.
    auto *scope = new AppScope(options, &engine);
    scope->setEngine(&engine);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, scope,
                     [scope] { scope->dispose(); });
    scope->run();
    engine.setInitialProperties({{QStringLiteral("scope"), QVariant::fromValue(scope)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Velloway/qml/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        devLog(QStringLiteral("[main] The root view could not be created"));
        return false;
    }
    // Closing the window stops the station as a stop signal does.
    QPointer<AppScope> stopping(scope);
    for (QObject *root : engine.rootObjects())
        if (auto *window = qobject_cast<QWindow *>(root))
            scope->windowManager()->stopOnClose(window, [stopping] {
                if (stopping)
                    stopping->stop(QStringLiteral("window closed"));
            });
    return true;
}

void stopApp(QQmlApplicationEngine &engine, const QString &reason) {
    if (auto *scope = engine.findChild<AppScope *>(QString(), Qt::FindDirectChildrenOnly)) {
        scope->stop(reason);
        return;
    }
    QCoreApplication::exit(0);
}

} // namespace velloway
