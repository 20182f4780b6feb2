#pragma once

// Shared by the phone tests.

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QThread>

#include <zlib.h>

namespace phone_test {

// Waits, with the event loop running, until check() holds; generous limits, never a
// timing assertion.
template <typename F>
bool waitUntil(F &&check, int ms = 60'000) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (check())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(40);
    }
    return check();
}

// The image as a file of that format ("JPEG", "PNG").
inline QByteArray encoded(const QImage &image, const char *format, int quality = 90) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// One gzip member holding data.
inline QByteArray gzipOf(const QByteArray &data) {
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&s, uLong(data.size()))) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
}

} // namespace phone_test
