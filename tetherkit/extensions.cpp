/*
 * Converts between QString and the NUL-terminated UTF-8 strings passed to and from native code.
 */
#include "tetherkit/extensions.h"

#include <cstring>

namespace tetherkit {

QByteArray toNativeChar(const QString &text) { return text.toUtf8(); }

QString fromNativeChar(const char *text, qsizetype capacity) {
    if (!text || capacity <= 0)
        return {};
    // Without a NUL, all capacity bytes are read.
    const auto *end = static_cast<const char *>(std::memchr(text, '\0', size_t(capacity)));
    return QString::fromUtf8(text, end ? end - text : capacity);
}

} // namespace tetherkit
