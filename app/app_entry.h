#pragma once

#include <QStringList>

class QQmlApplicationEngine;

namespace velloway {
// Starts the app module inside the host's QML engine: builds the app's object graph and
// loads the root view. Returns false when the root view could not be created.
bool startApp(QQmlApplicationEngine &engine, const QStringList &arguments);
} // namespace velloway
