#pragma once

// Shared by the phone tests and the phone benchmark.

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include <zlib.h>

#include <algorithm>
#include <chrono>

namespace phone_test {

// What the phone tests wait for on avahi, dns-sd and the printers of the test namespace
// answers slowly on a loaded machine: those waits have a minute.
inline constexpr std::chrono::seconds kNamespaceWaitLimit{60};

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

// gzip of `bytes` zero bytes, made a megabyte at a time: a few hundred kilobytes that
// unpack to any size.
inline QByteArray gzipOfZeros(qint64 bytes) {
    z_stream s{};
    deflateInit2(&s, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1024 * 1024, '\0');
    QByteArray out;
    char chunk[64 * 1024];
    for (qint64 left = bytes;;) {
        const qsizetype n = qsizetype(std::min<qint64>(left, zeros.size()));
        s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.data()));
        s.avail_in = uInt(n);
        left -= n;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            s.next_out = reinterpret_cast<Bytef *>(chunk);
            s.avail_out = sizeof chunk;
            deflate(&s, flush);
            out.append(chunk, qsizetype(sizeof chunk - s.avail_out));
        } while (s.avail_out == 0);
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&s);
    return out;
}

// The process's peak resident memory since the last reset, in bytes (-1 when unknown).
inline qint64 peakResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}
// Starts a new peak at the memory in use now.
inline bool resetPeakResident() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace phone_test
