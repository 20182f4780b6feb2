#pragma once

// Crash logs: every error the app cannot handle is written to a file of its own,
// "crash-log-<milliseconds since the epoch>.txt" in the data folder (a "-2", "-3", ...
// before ".txt" when two errors meet in one millisecond), holding the error as text:
// - an exception that escapes an event handler or a coroutine and ends the program
//   (std::terminate), and std::terminate itself;
// - a fatal Qt message;
// - the errors the QML engine reports (exceptions in handlers, failed bindings).
// The previous handlers still run afterwards (a terminate still aborts).

#include <QList>
#include <QString>

class QQmlEngine;
class QQmlError;

namespace crash_log {

// Writes one crash log into folder and returns its path (empty when it could not be
// written: a crash log that cannot be written is lost).
QString write(const QString &folder, const QString &details);

// Installs the terminate and fatal-message handlers, writing into folder. Idempotent; a
// second install only moves the folder.
void install(const QString &folder);
// Restores the handlers that were there before install().
void uninstall();
bool isInstalled();

// Sends the engine's errors to crash logs (and the developer log) instead of stderr.
void attach(QQmlEngine &engine);
void detach(QQmlEngine &engine);

QString describe(const QList<QQmlError> &errors);

} // namespace crash_log
