#pragma once

#include <QStringList>

class QQmlApplicationEngine;
struct AppScopeOptions;

namespace velloway {
// Starts the app module inside the host's QML engine: builds the app's object graph and
// loads the root view. Returns false when the root view could not be created.
bool startApp(QQmlApplicationEngine &engine, const QStringList &arguments);
// The same with the scope's options given (tools that put fakes in place of the maker's
// services).
bool startAppWith(QQmlApplicationEngine &engine, const AppScopeOptions &options);
// Stops the app started in the engine as a stop signal asks (AppScope::stop, `reason`
// names the signal); the event loop then ends with exit code 0.
void stopApp(QQmlApplicationEngine &engine, const QString &reason);
} // namespace velloway
