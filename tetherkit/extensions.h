#pragma once

#include <QByteArray>
#include <QString>

// Text conversions at the boundary to the C library.
namespace tetherkit {

// The text as a NUL-terminated UTF-8 string the library can read (valid while the result
// lives).
QByteArray toNativeChar(const QString &text);

// A NUL-terminated UTF-8 string from native memory, read up to its NUL but never past
// capacity bytes.
QString fromNativeChar(const char *text, qsizetype capacity);

} // namespace tetherkit
