#pragma once

// The printing code's own log: "[NATIVE PRINT] " lines and the few bare console lines of
// the printing channel go to standard output, whole lines even when several worker
// threads write at once.

#include <QString>

#include <functional>

namespace host {

// Writes "[NATIVE PRINT] " + text as one line.
void nativePrintLog(const QString &text);
// Writes text as one line with no prefix.
void consoleLine(const QString &text);

// Receives every line as written (tests). Returns an id for removeLogSink.
int addLogSink(std::function<void(const QString &line)> sink);
void removeLogSink(int id);

} // namespace host
