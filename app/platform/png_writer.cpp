#include "platform/png_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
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
constexpr qsizetype kMaxChunk = 1 << 20;
// A thread's scratch buffers are kept between bands up to this size; a band of one very
// wide row may need more, which is given back afterwards.
constexpr size_t kKeptScratchBytes = 4 * 1024 * 1024;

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

    const QImage &image() const { return _image; }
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

    // Whether rows y0 .. y1 - 1 hold the same bytes here as in `other` (same format and size).
    bool sameRows(const QImage &other, int y0, int y1) const {
        const size_t used = size_t(_image.width()) * size_t(_image.depth() / 8);
        for (int y = y0; y < y1; ++y) {
            const uchar *a = _image.constScanLine(y);
            const uchar *b = other.constScanLine(y);
            if (a != b && std::memcmp(a, b, used) != 0)
                return false;
        }
        return true;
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

// Paeth differences of bytes from .. n - 1 of a row; cur[i - bpp] exists for every i.
// Every byte only reads the unfiltered rows, so eight go at once where the compiler has
// vectors: a photo's noise makes the branches of the one-byte form mispredict all the time.
void paethSpan(const uchar *cur, const uchar *prev, qsizetype from, qsizetype n, int bpp, uchar *out) {
    qsizetype i = from;
#if defined(__GNUC__)
    using I16x8 = std::int16_t __attribute__((vector_size(16)));
    using U8x8 = std::uint8_t __attribute__((vector_size(8)));
    const auto load = [](const uchar *p) {
        U8x8 v;
        std::memcpy(&v, p, sizeof v);
        return __builtin_convertvector(v, I16x8);
    };
    const auto absolute = [](I16x8 v) {
        const I16x8 sign = v >> 15;
        return (v ^ sign) - sign;
    };
    for (; i + 8 <= n; i += 8) {
        const I16x8 a = load(cur + i - bpp), b = load(prev + i), c = load(prev + i - bpp);
        // p = a + b - c: |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |a + b - 2c|.
        const I16x8 pa = absolute(b - c), pb = absolute(a - c), pc = absolute(a + b - c - c);
        const I16x8 takeA = (pa <= pb) & (pa <= pc);
        const I16x8 takeB = pb <= pc;
        const I16x8 predictor = (a & takeA) | (~takeA & ((b & takeB) | (~takeB & c)));
        // To bytes modulo 256, as the one-byte form wraps.
        const U8x8 d = __builtin_convertvector(load(cur + i) - predictor, U8x8);
        std::memcpy(out + i, &d, sizeof d);
    }
#endif
    for (; i < n; ++i)
        out[i] = uchar(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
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
    paethSpan(cur, prev, bpp, n, bpp, out);
}

struct Band {
    int y0 = 0, y1 = 0;
    QByteArray compressed;
    uLong adler = 1;
    qsizetype filteredBytes = 0;
};

// A thread's buffers, reused from band to band: a fresh quarter megabyte for every band
// costs page faults and zero fills for nothing.
struct Scratch {
    std::vector<uchar> filtered, deflated, inflated, rowA, rowB;

    static Scratch &forThread() {
        thread_local Scratch scratch;
        return scratch;
    }
    // Gives back what one unusually wide band made large.
    void trim() {
        for (std::vector<uchar> *v : {&filtered, &deflated, &inflated, &rowA, &rowB})
            if (v->capacity() > kKeptScratchBytes)
                std::vector<uchar>().swap(*v);
    }
};

// Grows without zero-filling bytes that are written before they are read.
void ensureSize(std::vector<uchar> &v, size_t size) {
    if (v.size() < size)
        v.resize(size);
}

void filterBand(const RowSource &rows, const Band &band, Scratch &s) {
    const qsizetype n = rows.rowBytes();
    const int bpp = rows.channels();
    ensureSize(s.filtered, size_t((n + 1) * (band.y1 - band.y0)));
    ensureSize(s.rowA, size_t(n));
    ensureSize(s.rowB, size_t(n));
    const uchar *prev = band.y0 > 0 ? rows.row(band.y0 - 1, s.rowA.data()) : nullptr;
    uchar *prevScratch = s.rowA.data();
    uchar *curScratch = s.rowB.data();
    for (int y = band.y0; y < band.y1; ++y) {
        const uchar *cur = rows.row(y, curScratch);
        paethRow(cur, prev, n, bpp, s.filtered.data() + size_t((n + 1) * (y - band.y0)));
        prev = cur;
        std::swap(prevScratch, curScratch);
    }
}

// One compressor per thread and level: allocating one costs more than a small band.
libdeflate_compressor *compressorFor(int level) {
    struct Cache {
        libdeflate_compressor *byLevel[10] = {};
        ~Cache() {
            for (libdeflate_compressor *c : byLevel)
                if (c)
                    libdeflate_free_compressor(c);
        }
    };
    thread_local Cache cache;
    libdeflate_compressor *&c = cache.byLevel[level];
    if (!c)
        c = libdeflate_alloc_compressor(level);
    if (!c)
        throw std::runtime_error("Cannot allocate a deflate compressor");
    return c;
}

// Deflates the filtered band at the level. Every band but the last must leave the stream
// open and end on a byte boundary, as zlib's sync flush does: the band's last block loses
// its "final" bit (found by walking the blocks with zlib's inflate) and an empty stored
// block follows. The walk also checks the band inflates back whole.
void deflateBand(Band &band, bool last, int level, Scratch &s) {
    libdeflate_compressor *compressor = compressorFor(level);
    const size_t inSize = size_t(band.filteredBytes);
    const uchar *in = s.filtered.data();
    ensureSize(s.deflated, libdeflate_deflate_compress_bound(compressor, inSize) + 8);
    const size_t size = libdeflate_deflate_compress(compressor, in, inSize, s.deflated.data(), s.deflated.size());
    if (size == 0)
        throw std::runtime_error("deflate failed");
    band.adler = libdeflate_adler32(1, in, inSize);
    if (last) {
        band.compressed = QByteArray(reinterpret_cast<const char *>(s.deflated.data()), qsizetype(size));
        return;
    }

    ensureSize(s.inflated, inSize + 1);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        throw std::runtime_error("inflateInit2 failed");
    z.next_in = s.deflated.data();
    z.avail_in = uInt(size);
    z.next_out = s.inflated.data();
    z.avail_out = uInt(inSize + 1);
    // Inflate stops after each block's end code: before the next block's header, or, with
    // the "last block" flag, at the end of the stream. The first header is at bit 0.
    quint64 lastHeaderBit = 0;
    quint64 endBit = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        result = inflate(&z, Z_BLOCK);
        if (result == Z_OK && (z.data_type & 128)) {
            const quint64 at = quint64(z.total_in) * 8 - quint64(z.data_type & 63);
            if (z.data_type & 64)
                endBit = at;
            else
                lastHeaderBit = at;
        }
    }
    const bool whole = result == Z_STREAM_END && z.total_out == inSize && endBit > lastHeaderBit;
    inflateEnd(&z);
    if (!whole)
        throw std::runtime_error("deflate gave a stream that does not inflate back");
    uchar *bytes = s.deflated.data();
    bytes[lastHeaderBit / 8] &= uchar(~(1u << (lastHeaderBit % 8)));
    // An empty stored block: three zero bits (not final, stored), then up to the byte
    // boundary, then LEN 0 and NLEN 0xFFFF. The bits after the last block are zero.
    const quint64 storedEnd = endBit + 3;
    size_t length = size_t((storedEnd + 7) / 8);
    for (size_t i = size; i < length; ++i)
        bytes[i] = 0;
    const uchar empty[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(bytes + length, empty, sizeof empty);
    length += sizeof empty;
    band.compressed = QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(length));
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

class Encoding {
public:
    QImage rows; // the pixels as the row source read them
    int level = 6;
    bool alpha = false;
    std::vector<Band> bands;
    int reused = 0;
};

int reusedBands(const Encoding &encoding) { return encoding.reused; }

QByteArray encodePng(const QImage &image, int compressionLevel, parallel::Priority priority, bool withResolution,
                     const Encoding *like, std::shared_ptr<const Encoding> *kept) {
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
        bands[i].filteredBytes = (rowBytes + 1) * (bands[i].y1 - bands[i].y0);
    }
    const int count = int(bands.size());
    std::atomic<int> reused{0};
    // Same size, format and level: the bands fall on the same rows.
    const bool comparable = like && like->level == level && like->alpha == alpha &&
                            like->rows.format() == rows.image().format() && like->rows.size() == rows.image().size() &&
                            like->bands.size() == bands.size();
    // Each band is filtered and deflated by one thread, so its rows are still in that
    // core's cache when deflate reads them.
    parallel::forEach(
        count,
        [&](int i) {
            Band &band = bands[size_t(i)];
            if (comparable && rows.sameRows(like->rows, std::max(0, band.y0 - 1), band.y1)) {
                const Band &same = like->bands[size_t(i)];
                band.compressed = same.compressed;
                band.adler = same.adler;
                ++reused;
                return;
            }
            Scratch &scratch = Scratch::forThread();
            filterBand(rows, band, scratch);
            deflateBand(band, i == count - 1, level, scratch);
            scratch.trim();
        },
        priority);

    QByteArray stream;
    qsizetype total = 6;
    for (const Band &band : bands)
        total += band.compressed.size();
    stream.reserve(total);
    const int cmf = 0x78; // deflate, 32 KiB window
    int flg = levelFlag(level) << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    stream.append(char(cmf));
    stream.append(char(flg));
    uLong adler = 1;
    for (const Band &band : bands) {
        stream.append(band.compressed);
        adler = adler32_combine(adler, band.adler, z_off_t(band.filteredBytes));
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

    if (kept) {
        auto encoding = std::make_shared<Encoding>();
        encoding->rows = rows.image();
        encoding->level = level;
        encoding->alpha = alpha;
        encoding->bands = std::move(bands);
        encoding->reused = reused.load();
        *kept = std::move(encoding);
    }
    return out;
}

} // namespace png_writer
