#pragma once

// Zip archives written byte by byte, for archives no well-behaved tool would write: entry
// names that climb out of their folder, links, sizes that lie, thousands of entries.

#include <QByteArray>
#include <QString>

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace raw_zip {

struct Entry {
    QByteArray name{};
    QByteArray data{};             // stored as it is (method 0) unless `deflated` is set
    QByteArray deflated{};         // raw deflate stream (method 8) when not empty
    qint64 declaredSize = -1;      // the uncompressed size the headers claim (-1: the real one)
    quint32 unixMode = 0100644;    // S_IFREG | 0644; 0120777 for a link
    quint32 crc = 0;               // 0: computed from `data`
};

inline void put16(QByteArray &out, quint32 v) {
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}
inline void put32(QByteArray &out, quint32 v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A raw deflate stream of `size` copies of one byte, made in pieces so they are never all
// held.
inline QByteArray deflatedRepeat(char byte, qint64 size) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const QByteArray chunk(1 << 20, byte);
    QByteArray out;
    char buffer[1 << 16];
    qint64 left = size;
    do {
        const qint64 piece = std::min<qint64>(left, chunk.size());
        left -= piece;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.constData()));
        z.avail_in = uInt(piece);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    } while (left > 0);
    deflateEnd(&z);
    return out;
}

inline QByteArray deflatedZeros(qint64 size) { return deflatedRepeat('\0', size); }

inline QByteArray build(const std::vector<Entry> &entries) {
    QByteArray out;
    QByteArray central;
    for (const Entry &e : entries) {
        const bool deflate = !e.deflated.isEmpty();
        const QByteArray &payload = deflate ? e.deflated : e.data;
        const quint32 crc = e.crc ? e.crc
                                  : quint32(crc32(0, reinterpret_cast<const Bytef *>(e.data.constData()),
                                                  uInt(e.data.size())));
        const quint32 size = quint32(e.declaredSize >= 0 ? e.declaredSize : e.data.size());
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x0800); // names in UTF-8
        put16(out, deflate ? 8 : 0);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        put32(out, quint32(payload.size()));
        put32(out, size);
        put16(out, quint32(e.name.size()));
        put16(out, 0);
        out.append(e.name);
        out.append(payload);

        put32(central, 0x02014b50);
        put16(central, (3 << 8) | 20); // made on Unix
        put16(central, 20);
        put16(central, 0x0800);
        put16(central, deflate ? 8 : 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, quint32(payload.size()));
        put32(central, size);
        put16(central, quint32(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, e.unixMode << 16);
        put32(central, offset);
        central.append(e.name);
    }
    const quint32 centralOffset = quint32(out.size());
    out.append(central);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

} // namespace raw_zip
