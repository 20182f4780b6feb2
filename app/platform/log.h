#pragma once

#include <QString>
#include <exception>
#include <functional>

// The app's one developer log. Lines go to stderr and to a rotating file in the data folder
// ("logs/velloway.log", rotated at 5 MiB, three old files kept) through a buffer that is
// written out within 100 ms, at once for devLogError lines, on devlog::flush() and when
// the program ends.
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
// Writes out what is buffered now (before handing over to a reader of stderr, or exiting).
void flush();
void setFilePath(const QString &path);

// Text that came from a client, made safe for one log line: control characters and line
// separators escaped ("\n", "\x1b"), then cut to at most maxChars characters, "…" marking
// a cut. Big values cost only their first few kilobytes.
//   devLog("[IPP] Received POST " + devlog::clientText(request.target()));
inline constexpr qsizetype kClientTextMaxChars = 256;
QString clientText(QStringView text, qsizetype maxChars = kClientTextMaxChars);
// UTF-8 bytes (QByteArray, std::string).
QString clientText(QByteArrayView utf8, qsizetype maxChars = kClientTextMaxChars);
} // namespace devlog
