#include "platform/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace png_writer {

namespace {

// Rows per band: about 256 KiB of pixels, so a band is worth a thread and the joins
// cost nothing measurable in size.
constexpr qsizetype kBandBytes = 256 * 1024;
constexpr int kWindow = 32 * 1024;
constexpr qsizetype kMaxChunk = 1 << 20;

// One row as the PNG stores it: R, G, B(, A), not premultiplied.
class RowSource {
public:
    RowSource(const QImage &image, bool alpha) : _alpha(alpha) {
        const QImage::Format f = image.format();
        if (!alpha && (f == QImage::Format_RGB888 || f == QImage::Format_RGB32 || f == QImage::Format_ARGB32))
            _image = image;
        else if (alpha && (f == QImage::Format_RGBA8888 || f == QImage::Format_ARGB32))
            _image = image;
        else
            _image = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        if (_image.isNull())
            throw std::runtime_error("Cannot convert the image for PNG encoding");
    }

    int width() const { return _image.width(); }
    int height() const { return _image.height(); }
    int channels() const { return _alpha ? 4 : 3; }
    qsizetype rowBytes() const { return qsizetype(_image.width()) * channels(); }

    // Row y in PNG byte order; `scratch` holds rowBytes() bytes when a conversion is needed.
    const uchar *row(int y, uchar *scratch) const {
        const uchar *line = _image.constScanLine(y);
        const QImage::Format f = _image.format();
        if (f == QImage::Format_RGB888 || f == QImage::Format_RGBA8888)
            return line;
        // Format_RGB32 / Format_ARGB32: 0xAARRGGBB words.
        const auto *px = reinterpret_cast<const quint32 *>(line);
        const int w = _image.width();
        uchar *out = scratch;
        if (_alpha) {
            for (int x = 0; x < w; ++x, out += 4) {
                const quint32 p = px[x];
                out[0] = uchar(p >> 16);
                out[1] = uchar(p >> 8);
                out[2] = uchar(p);
                out[3] = uchar(p >> 24);
            }
        } else {
            for (int x = 0; x < w; ++x, out += 3) {
                const quint32 p = px[x];
                out[0] = uchar(p >> 16);
                out[1] = uchar(p >> 8);
                out[2] = uchar(p);
            }
        }
        return scratch;
    }

private:
    QImage _image;
    bool _alpha;
};

inline uchar paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return uchar(a);
    return uchar(pb <= pc ? b : c);
}

// Filter type byte then the Paeth differences of one row; prev is null for the first row.
void paethRow(const uchar *cur, const uchar *prev, qsizetype n, int bpp, uchar *out) {
    out[0] = 4; // Paeth
    ++out;
    if (!prev) {
        // No row above: b = c = 0, so the predictor is the left neighbour.
        for (qsizetype i = 0; i < bpp; ++i)
            out[i] = cur[i];
        for (qsizetype i = bpp; i < n; ++i)
            out[i] = uchar(cur[i] - cur[i - bpp]);
        return;
    }
    for (qsizetype i = 0; i < bpp; ++i)
        out[i] = uchar(cur[i] - prev[i]);
    for (qsizetype i = bpp; i < n; ++i)
        out[i] = uchar(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
}

struct Band {
    int y0 = 0, y1 = 0;
    std::vector<uchar> filtered;
    std::vector<uchar> compressed;
    uLong adler = 1;
};

void filterBand(const RowSource &rows, Band &band) {
    const qsizetype n = rows.rowBytes();
    const int bpp = rows.channels();
    band.filtered.resize(size_t((n + 1) * (band.y1 - band.y0)));
    std::vector<uchar> scratchA(static_cast<size_t>(n)), scratchB(static_cast<size_t>(n));
    const uchar *prev = band.y0 > 0 ? rows.row(band.y0 - 1, scratchA.data()) : nullptr;
    uchar *prevScratch = scratchA.data();
    uchar *curScratch = scratchB.data();
    for (int y = band.y0; y < band.y1; ++y) {
        const uchar *cur = rows.row(y, curScratch);
        paethRow(cur, prev, n, bpp, band.filtered.data() + size_t((n + 1) * (y - band.y0)));
        prev = cur;
        std::swap(prevScratch, curScratch);
    }
}

void deflateBand(Band &band, const Band *before, bool last, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    if (before) {
        const size_t size = before->filtered.size();
        const size_t take = std::min<size_t>(size, kWindow);
        deflateSetDictionary(&z, before->filtered.data() + (size - take), uInt(take));
    }
    band.compressed.resize(deflateBound(&z, uLong(band.filtered.size())) + 16);
    z.next_in = band.filtered.data();
    z.avail_in = uInt(band.filtered.size());
    z.next_out = band.compressed.data();
    z.avail_out = uInt(band.compressed.size());
    // A band that is not the last ends on a byte boundary without closing the stream.
    const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool ok = last ? result == Z_STREAM_END : (result == Z_OK && z.avail_in == 0);
    band.compressed.resize(band.compressed.size() - z.avail_out);
    deflateEnd(&z);
    if (!ok)
        throw std::runtime_error("deflate failed");
    band.adler = adler32(1, band.filtered.data(), uInt(band.filtered.size()));
}

void put32(QByteArray &out, quint32 v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

void chunk(QByteArray &out, const char *type, const uchar *data, qsizetype length) {
    put32(out, quint32(length));
    const qsizetype start = out.size();
    out.append(type, 4);
    if (length)
        out.append(reinterpret_cast<const char *>(data), length);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(out.constData() + start), uInt(length + 4));
    put32(out, quint32(crc));
}

// FLEVEL of the zlib header, as zlib itself writes it for a level.
int levelFlag(int level) {
    if (level < 2)
        return 0;
    if (level < 6)
        return 1;
    return level == 6 ? 2 : 3;
}

} // namespace

QByteArray encodePng(const QImage &image, int compressionLevel, parallel::Priority priority, bool withResolution) {
    if (image.isNull())
        throw std::runtime_error("Cannot encode an empty image");
    const int level = std::clamp(compressionLevel, 0, 9);
    const bool alpha = image.hasAlphaChannel();
    const RowSource rows(image, alpha);
    const qsizetype rowBytes = rows.rowBytes();
    if (rowBytes + 1 > qsizetype(1) << 30)
        throw std::runtime_error("Image row too wide for PNG encoding");

    const int height = rows.height();
    const int bandRows = int(std::clamp<qsizetype>(kBandBytes / (rowBytes + 1), 1, height));
    std::vector<Band> bands(size_t((height + bandRows - 1) / bandRows));
    for (size_t i = 0; i < bands.size(); ++i) {
        bands[i].y0 = int(i) * bandRows;
        bands[i].y1 = std::min(height, bands[i].y0 + bandRows);
    }
    const int count = int(bands.size());
    parallel::forEach(count, [&](int i) { filterBand(rows, bands[size_t(i)]); }, priority);
    parallel::forEach(count, [&](int i) {
        deflateBand(bands[size_t(i)], i > 0 ? &bands[size_t(i - 1)] : nullptr, i == count - 1, level);
    }, priority);

    QByteArray stream;
    size_t total = 6;
    for (const Band &band : bands)
        total += band.compressed.size();
    stream.reserve(qsizetype(total));
    const int cmf = 0x78; // deflate, 32 KiB window
    int flg = levelFlag(level) << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    stream.append(char(cmf));
    stream.append(char(flg));
    uLong adler = 1;
    for (const Band &band : bands) {
        stream.append(reinterpret_cast<const char *>(band.compressed.data()), qsizetype(band.compressed.size()));
        adler = adler32_combine(adler, band.adler, z_off_t(band.filtered.size()));
    }
    put32(stream, quint32(adler));

    QByteArray out;
    out.reserve(stream.size() + 128);
    out.append("\x89PNG\r\n\x1a\n", 8);
    uchar ihdr[13];
    const quint32 w = quint32(rows.width()), h = quint32(height);
    const uchar header[13] = {uchar(w >> 24), uchar(w >> 16), uchar(w >> 8), uchar(w),
                              uchar(h >> 24), uchar(h >> 16), uchar(h >> 8), uchar(h),
                              8, uchar(alpha ? 6 : 2), 0, 0, 0};
    std::memcpy(ihdr, header, sizeof ihdr);
    chunk(out, "IHDR", ihdr, sizeof ihdr);
    if (withResolution && image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        const quint32 x = quint32(image.dotsPerMeterX()), y = quint32(image.dotsPerMeterY());
        const uchar phys[9] = {uchar(x >> 24), uchar(x >> 16), uchar(x >> 8), uchar(x),
                               uchar(y >> 24), uchar(y >> 16), uchar(y >> 8), uchar(y), 1 /* per metre */};
        chunk(out, "pHYs", phys, sizeof phys);
    }
    const auto *data = reinterpret_cast<const uchar *>(stream.constData());
    for (qsizetype at = 0; at < stream.size(); at += kMaxChunk)
        chunk(out, "IDAT", data + at, std::min(kMaxChunk, stream.size() - at));
    chunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace png_writer
