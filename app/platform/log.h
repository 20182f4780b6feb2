#pragma once

#include <QString>
#include <exception>
#include <functional>

// The app's one developer log. Lines go to stderr at once and to a rotating file in the data
// folder ("logs/velloway.log", rotated at 5 MiB, three old files kept) through a buffer
// that reaches the file within 100 ms and when the log closes.
//
// devLog("[print] Sent 2 photos");
// devLogError("print_controller@print", "Print failed", error);
void devLog(const QString &line);
void devLogError(const QString &logName, const QString &message, const QString &error = {});
void devLogError(const QString &logName, const QString &message, const std::exception &error);

namespace devlog {
// Receives every line after it is written; tests capture with a LogCapture (tests/support).
using Sink = std::function<void(const QString &line)>;
int addSink(Sink sink);
void removeSink(int id);
// Turns the file output off or points it elsewhere (tests; empty path = default location).
void setFileEnabled(bool enabled);
void setFilePath(const QString &path);
} // namespace devlog
