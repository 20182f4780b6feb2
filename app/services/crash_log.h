#pragma once

// Crash logs: a crash leaves a file of its own, "crash-log-<milliseconds since the
// epoch>.txt" in the data folder (a "-2", "-3", ... before ".txt" when two meet in one
// millisecond), holding what ended the program:
// - an exception that escapes an event handler or a coroutine (std::terminate), and
//   std::terminate itself;
// - a fatal Qt message (qFatal);
// - a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT).
// One crash writes one file. The previous handlers still run afterwards (a terminate
// still aborts, a fatal signal still ends the program or reaches a handler installed
// before).
//
// Nothing else is a crash. Qt's warnings, the QML engine's among them, go to the
// developer log instead of Qt's own output, each distinct text at most once a minute, so
// a broken photo on a screen for a day logs a line a minute and writes no file. A
// message handler installed before ours (a test's log) keeps getting every message.

#include <QString>

namespace crash_log {

// Warnings of one text are logged at most this often.
inline constexpr qint64 kWarningIntervalMs = 60'000;

// Writes one crash log into folder and returns its path (empty when it could not be
// written: a crash log that cannot be written is lost).
QString write(const QString &folder, const QString &details);

// Installs the terminate, message and fatal-signal handlers, writing into folder.
// Idempotent; a second install only moves the folder.
void install(const QString &folder);
// Restores the handlers that were there before install().
void uninstall();
bool isInstalled();

} // namespace crash_log
