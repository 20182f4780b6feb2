#include "imaging/image_ops.h"

#include "platform/parallel.h"
#include "platform/paths.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QSet>
#include <QTransform>

#include <algorithm>
#include <bitset>
#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#define JCS_EXTENSIONS 1
#include <jpeglib.h>
#include <jerror.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace image_ops {

namespace {

// ---------------------------------------------------------------- EXIF orientation

quint16 read16(const uchar *p, bool little) {
    return little ? quint16(p[0] | (p[1] << 8)) : quint16((p[0] << 8) | p[1]);
}
quint32 read32(const uchar *p, bool little) {
    return little ? quint32(p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24))
                  : quint32((quint32(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
}

// Orientation tag (0x0112) of IFD0 in an APP1 "Exif" payload; 1 when absent or unreadable.
int exifOrientation(const uchar *data, size_t length) {
    if (length < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 1;
    const uchar *tiff = data + 6;
    const size_t size = length - 6;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        little = false;
    else
        return 1;
    if (read16(tiff + 2, little) != 42)
        return 1;
    const quint32 ifd = read32(tiff + 4, little);
    if (ifd < 8 || size < 2 || ifd > size - 2)
        return 1;
    const quint16 count = read16(tiff + ifd, little);
    for (quint32 i = 0; i < count; ++i) {
        const size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
        if (entry + 12 > size)
            return 1;
        if (read16(tiff + entry, little) == 0x0112) {
            const quint16 type = read16(tiff + entry + 2, little);
            if (type != 3) // SHORT
                return 1;
            const int value = read16(tiff + entry + 8, little);
            return (value >= 1 && value <= 8) ? value : 1;
        }
    }
    return 1;
}


// ---------------------------------------------------------------- JPEG through libjpeg
// Qt's JPEG reader hands back a grey-filled picture for truncated data; libjpeg tells us.

struct JpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    bool truncated;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo) {
    auto *err = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

void jpegEmitMessage(j_common_ptr cinfo, int level) {
    auto *err = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        err->truncated = true;
}

enum class JpegOutcome { Ok, Fallback, Failed };

constexpr int kStripRows = 16;

// Puts rows y0 .. y0 + n - 1 of a stored W x H picture where the EXIF orientation sends
// them in the upright result. Works in 64-pixel tiles so writes stay within cache lines.
void placeOriented(const QImage &strip, int n, int y0, int W, int H, int orientation, QImage &out) {
    auto *dst = reinterpret_cast<quint32 *>(out.bits());
    const qsizetype stride = out.bytesPerLine() / 4;
    for (int x0 = 0; x0 < W; x0 += 64) {
        const int x1 = std::min(W, x0 + 64);
        for (int r = 0; r < n; ++r) {
            const int y = y0 + r;
            const auto *src = reinterpret_cast<const quint32 *>(strip.constScanLine(r));
            for (int x = x0; x < x1; ++x) {
                int X, Y;
                switch (orientation) {
                case 2: X = W - 1 - x, Y = y; break;
                case 3: X = W - 1 - x, Y = H - 1 - y; break;
                case 4: X = x, Y = H - 1 - y; break;
                case 5: X = y, Y = x; break;
                case 6: X = H - 1 - y, Y = x; break;
                case 7: X = H - 1 - y, Y = W - 1 - x; break;
                case 8: X = y, Y = W - 1 - x; break;
                default: X = x, Y = y; break;
                }
                dst[qsizetype(Y) * stride + X] = src[x];
            }
        }
    }
}

// All C++ objects live in the caller: nothing here has a destructor that longjmp could skip.
// minUpright: when valid, the smallest of libjpeg's fast scales (1/8, 1/4, 1/2) that still
// gives at least this many pixels once upright is used instead of every pixel.
// headerOnly: stops after the header; *out is then a null image of the upright size.
JpegOutcome readJpeg(const uchar *data, size_t length, QImage *out, QImage *strip, int *orientation,
                     char *error, size_t errorSize, QSize minUpright = QSize(), QSize *headerSize = nullptr) {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    std::memset(&err, 0, sizeof err);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.emit_message = jpegEmitMessage;
    if (setjmp(err.jump)) {
        std::snprintf(error, errorSize, "%s", err.message);
        jpeg_destroy_decompress(&cinfo);
        return JpegOutcome::Failed;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(length));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);

    *orientation = 1;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            *orientation = exifOrientation(m->data, m->data_length);
            break;
        }
    }

    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        return JpegOutcome::Fallback;
    }
    if (qint64(cinfo.image_width) * qint64(cinfo.image_height) > kMaxDecodedPixels) {
        std::snprintf(error, errorSize, "image of %ux%u pixels exceeds the 100 megapixel bound",
                      cinfo.image_width, cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return JpegOutcome::Failed;
    }
    if (headerSize) {
        const bool turned = *orientation >= 5;
        *headerSize = turned ? QSize(int(cinfo.image_height), int(cinfo.image_width))
                             : QSize(int(cinfo.image_width), int(cinfo.image_height));
        jpeg_destroy_decompress(&cinfo);
        return JpegOutcome::Ok;
    }
    cinfo.out_color_space = JCS_EXT_BGRA;
    if (minUpright.isValid()) {
        const QSize minStored = *orientation >= 5 ? minUpright.transposed() : minUpright;
        for (const unsigned num : {1u, 2u, 4u, 8u}) {
            cinfo.scale_num = num;
            cinfo.scale_denom = 8;
            jpeg_calc_output_dimensions(&cinfo);
            if (int(cinfo.output_width) >= minStored.width() && int(cinfo.output_height) >= minStored.height())
                break;
        }
    }
    jpeg_start_decompress(&cinfo);
    const int w = int(cinfo.output_width), h = int(cinfo.output_height);
    const bool upright = *orientation == 1;
    const bool swapped = *orientation >= 5;
    // Upright photos decode straight into the result; turned ones go through a strip of
    // rows and land in place, so a 12-megapixel phone photo is not copied once more.
    *out = QImage(swapped ? h : w, swapped ? w : h, QImage::Format_RGB32);
    if (!upright)
        *strip = QImage(w, kStripRows, QImage::Format_RGB32);
    if (out->isNull() || (!upright && strip->isNull())) {
        std::snprintf(error, errorSize, "out of memory");
        jpeg_destroy_decompress(&cinfo);
        return JpegOutcome::Failed;
    }
    while (cinfo.output_scanline < cinfo.output_height && !err.truncated) {
        const int y0 = int(cinfo.output_scanline);
        if (upright) {
            JSAMPROW row = out->scanLine(y0);
            jpeg_read_scanlines(&cinfo, &row, 1);
            continue;
        }
        JSAMPROW rows[kStripRows];
        for (int i = 0; i < kStripRows; ++i)
            rows[i] = strip->scanLine(i);
        int n = 0;
        while (n < kStripRows && cinfo.output_scanline < cinfo.output_height && !err.truncated)
            n += int(jpeg_read_scanlines(&cinfo, rows + n, JDIMENSION(kStripRows - n)));
        placeOriented(*strip, n, y0, w, h, *orientation, *out);
    }
    if (err.truncated) {
        std::snprintf(error, errorSize, "truncated JPEG data");
        jpeg_destroy_decompress(&cinfo);
        return JpegOutcome::Failed;
    }
    jpeg_finish_decompress(&cinfo);
    const bool truncated = err.truncated;
    jpeg_destroy_decompress(&cinfo);
    if (truncated) {
        std::snprintf(error, errorSize, "truncated JPEG data");
        return JpegOutcome::Failed;
    }
    return JpegOutcome::Ok;
}

QImage normalised(QImage image) {
    if (image.hasAlphaChannel())
        return image.format() == QImage::Format_ARGB32_Premultiplied
                   ? image
                   : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

QImage decodeWithQt(const QByteArray &bytes) {
    raiseImageAllocationLimit();

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxDecodedPixels)
        throw DecodeError(QStringLiteral("image of %1x%2 pixels exceeds the 100 megapixel bound")
                              .arg(size.width()).arg(size.height()).toStdString());
    QImage image = reader.read();
    if (image.isNull())
        throw DecodeError(reader.errorString().toStdString());
    if (qint64(image.width()) * image.height() > kMaxDecodedPixels)
        throw DecodeError("image exceeds the 100 megapixel bound");
    return normalised(std::move(image));
}

// ---------------------------------------------------------------- cubic resampling

float catmullRom(float x) {
    x = std::fabs(x);
    if (x < 1.0f)
        return 1.5f * x * x * x - 2.5f * x * x + 1.0f;
    if (x < 2.0f)
        return -0.5f * x * x * x + 2.5f * x * x - 4.0f * x + 2.0f;
    return 0.0f;
}

struct Taps {
    int window = 0;               // taps per output sample
    std::vector<float> weights;   // window weights per output sample (source indices clamped)
    std::vector<int> index;       // source index per tap (clamped to the image)
};

// Taps of output samples from .. from + count - 1 of a resize from inSize to outSize.
Taps computeTaps(int inSize, int outSize, int from, int count) {
    Taps t;
    const double scale = double(outSize) / inSize;
    const double filterScale = std::max(1.0, 1.0 / scale);
    const double support = 2.0 * filterScale;
    t.window = int(std::ceil(support * 2)) + 1;
    t.weights.assign(size_t(count) * t.window, 0.0f);
    t.index.assign(size_t(count) * t.window, 0);
    for (int n = 0; n < count; ++n) {
        const int i = from + n;
        const double centre = (i + 0.5) / scale;
        const int first = int(std::floor(centre - support));
        double sum = 0;
        for (int k = 0; k < t.window; ++k) {
            const int j = first + k;
            const float w = catmullRom(float((j + 0.5 - centre) / filterScale));
            t.weights[size_t(n) * t.window + k] = w;
            t.index[size_t(n) * t.window + k] = std::clamp(j, 0, inSize - 1);
            sum += w;
        }
        if (sum != 0)
            for (int k = 0; k < t.window; ++k)
                t.weights[size_t(n) * t.window + k] = float(t.weights[size_t(n) * t.window + k] / sum);
    }
    return t;
}

inline uchar clampByte(float v) {
    return v <= 0.0f ? 0 : v >= 255.0f ? 255 : uchar(v + 0.5f);
}

// A pixel's four channels (B, G, R, A in memory) as floats, added up tap by tap; each
// channel sees the same multiplications and additions in the same order as one float alone
// would, so the four go together where the compiler has vectors.
#if defined(__GNUC__)
using Channels = float __attribute__((vector_size(16)));
inline Channels channelsOf(const uchar *p) {
#if defined(__SSE2__)
    // The compiler widens the bytes one channel at a time; unpacking them is three steps.
    int bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ints = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
    return Channels(_mm_cvtepi32_ps(ints));
#else
    using Bytes = std::uint8_t __attribute__((vector_size(4)));
    Bytes b;
    std::memcpy(&b, p, sizeof b);
    return __builtin_convertvector(b, Channels);
#endif
}
#else
struct Channels {
    float v[4] = {};
    float operator[](int i) const { return v[i]; }
    Channels &operator+=(const Channels &o) {
        for (int i = 0; i < 4; ++i)
            v[i] += o.v[i];
        return *this;
    }
    friend Channels operator*(float w, const Channels &c) { return Channels{{w, w, w, w}} * c; }
    friend Channels operator*(const Channels &a, const Channels &c) {
        Channels out;
        for (int i = 0; i < 4; ++i)
            out.v[i] = a.v[i] * c.v[i];
        return out;
    }
};
inline Channels channelsOf(const uchar *p) { return {{float(p[0]), float(p[1]), float(p[2]), float(p[3])}}; }
#endif

inline void storePixel(uchar *o, const Channels &sum, bool alpha) {
#if defined(__SSE2__)
    // clampByte on all four at once: held within 0 .. 255, plus a half, cut to whole
    // numbers; then the colours held at or below the alpha, or the alpha made opaque.
    const __m128 held = _mm_min_ps(_mm_max_ps(__m128(sum), _mm_setzero_ps()), _mm_set1_ps(255.0f));
    const __m128i ints = _mm_cvttps_epi32(_mm_add_ps(held, _mm_set1_ps(0.5f)));
    __m128i shorts = _mm_packs_epi32(ints, ints);
    shorts = alpha ? _mm_min_epi16(shorts, _mm_shufflelo_epi16(shorts, 0xFF)) : _mm_insert_epi16(shorts, 255, 3);
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(shorts, shorts));
    std::memcpy(o, &bytes, sizeof bytes);
#else
    const uchar ab = alpha ? clampByte(sum[3]) : 255;
    o[0] = std::min(clampByte(sum[0]), ab);
    o[1] = std::min(clampByte(sum[1]), ab);
    o[2] = std::min(clampByte(sum[2]), ab);
    o[3] = ab;
#endif
}

// Source pixels are 32-bit B, G, R, A in memory (RGB32 or ARGB32 premultiplied).
void resampleRows(const QImage &src, QImage &dst, const Taps &taps, bool alpha, int y0, int y1) {
    const int outW = dst.width();
    const int inW = src.width();
    // Each source pixel feeds several outputs: it is made floats once per row, and each
    // weight is spread over the four channels once per call.
    std::vector<Channels> line(static_cast<size_t>(inW));
    std::vector<Channels> weights(taps.weights.size());
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = taps.weights[i] * Channels{1, 1, 1, 1};
    for (int y = y0; y < y1; ++y) {
        const uchar *in = src.constScanLine(y);
        for (int x = 0; x < inW; ++x)
            line[size_t(x)] = channelsOf(in + x * 4);
        uchar *out = dst.scanLine(y);
        for (int x = 0; x < outW; ++x) {
            Channels sum{};
            const Channels *w = &weights[size_t(x) * taps.window];
            const int *idx = &taps.index[size_t(x) * taps.window];
            for (int k = 0; k < taps.window; ++k)
                sum += w[k] * line[size_t(idx[k])];
            storePixel(out + x * 4, sum, alpha);
        }
    }
}

// Output row y of dst takes the taps of sample y; their indices are rows of src.
void resampleColumns(const QImage &src, QImage &dst, const Taps &taps, bool alpha, int y0, int y1) {
    const int width = src.width();
    std::vector<Channels> acc(static_cast<size_t>(width));
    for (int y = y0; y < y1; ++y) {
        std::fill(acc.begin(), acc.end(), Channels{});
        const float *w = &taps.weights[size_t(y) * taps.window];
        const int *idx = &taps.index[size_t(y) * taps.window];
        for (int k = 0; k < taps.window; ++k) {
            if (w[k] == 0.0f)
                continue;
            const uchar *in = src.constScanLine(idx[k]);
            const float wk = w[k];
            int x = 0;
#if defined(__SSE2__)
            // Four pixels a load: the bytes are widened together.
            const __m128i zero = _mm_setzero_si128();
            for (; x + 4 <= width; x += 4) {
                const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x * 4));
                const __m128i low = _mm_unpacklo_epi8(px, zero), high = _mm_unpackhi_epi8(px, zero);
                Channels *a = &acc[size_t(x)];
                a[0] += wk * Channels(_mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
                a[1] += wk * Channels(_mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
                a[2] += wk * Channels(_mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
                a[3] += wk * Channels(_mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
            }
#endif
            for (; x < width; ++x)
                acc[size_t(x)] += wk * channelsOf(in + x * 4);
        }
        uchar *out = dst.scanLine(y);
        for (int x = 0; x < width; ++x)
            storePixel(out + x * 4, acc[size_t(x)], alpha);
    }
}

QString fontFamily() {
    static std::once_flag once;
    static QString family;
    std::call_once(once, [] {
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        family = families.isEmpty() ? QStringLiteral("Liberation Sans") : families.first();
    });
    return family;
}

} // namespace

bool isJpeg(QByteArrayView bytes) {
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    return bytes.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool isPng(QByteArrayView bytes) {
    static const uchar pngMagic[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() >= 8 && std::equal(pngMagic, pngMagic + 8, reinterpret_cast<const uchar *>(bytes.data()));
}

namespace {

// Walks a JPEG from its start marker to its end marker and returns where the end marker
// ends; none when the picture is cut short. keepSegment(marker, at, end) is asked for each
// segment with a length (at: its marker's FF, end: after its payload); the entropy-coded data
// of each scan is kept with its stuffed bytes and restart markers. Dropped are the segments
// keepSegment refuses, fill bytes before a marker (one FF stays), and outside a scan: bytes
// that belong to no segment, stuffed bytes and markers without a length. keep(from, to) is
// told every kept range, in order. Scan data holds no marker but RSTn (FF is stuffed as
// FF 00), so the next other marker ends it.
template <typename KeepSegment, typename Keep>
std::optional<qsizetype> walkJpeg(QByteArrayView image, KeepSegment &&keepSegment, Keep &&keep) {
    const auto *bytes = reinterpret_cast<const uchar *>(image.data());
    const qsizetype size = image.size();
    qsizetype run = 0; // where the kept bytes not yet handed to keep begin
    auto drop = [&](qsizetype from, qsizetype to) {
        if (from > run)
            keep(run, from);
        run = std::max(run, to);
    };
    bool inScan = false;
    qsizetype i = 2;
    while (i < size) {
        if (bytes[i] != 0xFF) {
            const void *next = std::memchr(bytes + i, 0xFF, size_t(size - i));
            if (!next)
                return std::nullopt;
            const qsizetype at = static_cast<const uchar *>(next) - bytes;
            if (!inScan)
                drop(i, at);
            i = at;
            continue;
        }
        qsizetype m = i + 1; // the marker's code, after any fill bytes
        while (m < size && bytes[m] == 0xFF)
            ++m;
        if (m >= size)
            return std::nullopt;
        drop(i, m - 1);
        const uchar marker = bytes[m];
        const qsizetype at = m - 1;
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
            if (!inScan)
                drop(at, m + 1);
            i = m + 1;
            continue;
        }
        if (marker == 0xD9) {
            keep(run, m + 1);
            return m + 1;
        }
        inScan = false;
        if (marker == 0x01 || marker == 0xD8) { // TEM, or a second start: nothing a decoder uses
            drop(at, m + 1);
            i = m + 1;
            continue;
        }
        if (m + 2 >= size)
            return std::nullopt;
        const qsizetype length = (qsizetype(bytes[m + 1]) << 8) | bytes[m + 2];
        if (length < 2)
            return std::nullopt;
        const qsizetype end = m + 1 + length;
        if (end > size)
            return std::nullopt;
        if (!keepSegment(marker, at, end))
            drop(at, end);
        inScan = marker == 0xDA;
        i = end;
    }
    return std::nullopt;
}

// Walks a PNG chunk after chunk (length, type, data, CRC) to the one named IEND and returns
// where it ends; none when it is cut short. visit(type, at, end, length) is told each chunk
// before IEND.
template <typename Visit>
std::optional<qsizetype> walkPng(QByteArrayView image, Visit &&visit) {
    const auto *bytes = reinterpret_cast<const uchar *>(image.data());
    const qsizetype size = image.size();
    qsizetype at = 8;
    while (at + 12 <= size) {
        const qint64 length = (qint64(bytes[at]) << 24) | (qint64(bytes[at + 1]) << 16) | (qint64(bytes[at + 2]) << 8) |
                              qint64(bytes[at + 3]);
        const qint64 next = qint64(at) + 12 + length;
        if (length > 0x7FFFFFFF || next > size)
            return std::nullopt;
        const QByteArrayView type = image.sliced(at + 4, 4);
        if (type == QByteArrayView("IEND"))
            return qsizetype(next);
        visit(type, at, qsizetype(next), length);
        at = qsizetype(next);
    }
    return std::nullopt;
}

bool startsWith(QByteArrayView image, qsizetype at, qsizetype end, QByteArrayView prefix) {
    return end - at >= prefix.size() && image.sliced(at, prefix.size()) == prefix;
}

// The segments of a JPEG that a decoder or a printer reads. Of the descriptions each kind
// counts once, as decoders read it: the first JFIF, EXIF and XMP block, the last Adobe block
// (libjpeg takes its colour transform from the last), and each part of the first ICC
// profile once.
class JpegKeeper {
public:
    explicit JpegKeeper(QByteArrayView image) : _image(image) {
        walkJpeg(
            image,
            [this](uchar marker, qsizetype at, qsizetype end) {
                if (marker == 0xEE && startsWith(_image, at + 4, end, QByteArrayView("Adobe", 5)))
                    _lastAdobe = at;
                return true;
            },
            [](qsizetype, qsizetype) {});
    }

    bool operator()(uchar marker, qsizetype at, qsizetype end) {
        const qsizetype payload = at + 4;
        switch (marker) {
        case 0xC8: // reserved for extensions
        case 0xFE: // comment
            return false;
        case 0xE0:
            return once(_jfif, startsWith(_image, payload, end, QByteArrayView("JFIF\0", 5)));
        case 0xE1:
            return once(_exif, startsWith(_image, payload, end, QByteArrayView("Exif\0\0", 6))) ||
                   once(_xmp, startsWith(_image, payload, end, QByteArrayView("http://ns.adobe.com/xap/1.0/\0", 29)));
        case 0xE2:
            return iccPart(payload, end);
        case 0xEE:
            return at == _lastAdobe;
        default:
            // Frames, tables, restart interval, scans, line count and hierarchical progression
            // are read by decoders; other application and extension segments are not.
            return marker >= 0xC0 && marker <= 0xDF;
        }
    }

private:
    static bool once(bool &seen, bool matches) {
        if (!matches || seen)
            return false;
        seen = true;
        return true;
    }
    // "ICC_PROFILE\0", the part's number from 1 and the count of parts.
    bool iccPart(qsizetype payload, qsizetype end) {
        if (!startsWith(_image, payload, end, QByteArrayView("ICC_PROFILE\0", 12)) || end - payload < 14)
            return false;
        const int number = uchar(_image[payload + 12]);
        const int count = uchar(_image[payload + 13]);
        if (_iccCount == 0)
            _iccCount = count;
        if (count != _iccCount || number < 1 || number > count || _iccParts.test(size_t(number)))
            return false;
        _iccParts.set(size_t(number));
        return true;
    }

    QByteArrayView _image;
    qsizetype _lastAdobe = -1;
    bool _jfif = false, _exif = false, _xmp = false;
    int _iccCount = 0;
    std::bitset<256> _iccParts;
};

// libpng leaves out, as too large, any chunk but IDAT longer than this.
constexpr qint64 kPngLargestReadChunk = 8'000'000;

// Whether a PNG chunk is one a decoder reads for the pixels, their colours or their size:
// the critical chunks (IDAT only with data), the transparency, and the colour and size
// chunks, each of those once and only with a length a decoder takes.
bool keptPngChunk(QByteArrayView type, qint64 length, QSet<QByteArray> &seen) {
    if (type == QByteArrayView("IDAT"))
        return length > 0;
    static const struct {
        const char *type;
        qint64 least, most;
    } kinds[] = {
        {"IHDR", 13, 13}, {"PLTE", 3, 768}, {"tRNS", 1, 256}, {"iCCP", 3, kPngLargestReadChunk},
        {"sRGB", 1, 1},   {"gAMA", 4, 4},   {"cHRM", 32, 32}, {"sBIT", 1, 4},
        {"pHYs", 9, 9},   {"eXIf", 1, kPngLargestReadChunk},
    };
    for (const auto &kind : kinds) {
        if (type != QByteArrayView(kind.type, 4))
            continue;
        if (length < kind.least || length > kind.most || seen.contains(type.toByteArray()))
            return false;
        seen.insert(type.toByteArray());
        return true;
    }
    return false;
}

} // namespace

std::optional<qsizetype> pictureEnd(QByteArrayView image) {
    if (isJpeg(image))
        return walkJpeg(image, [](uchar, qsizetype, qsizetype) { return true; }, [](qsizetype, qsizetype) {});
    if (isPng(image))
        return walkPng(image, [](QByteArrayView, qsizetype, qsizetype, qint64) {});
    return image.size(); // other kinds are left to the decoder
}

std::optional<QByteArray> pictureOnly(QByteArrayView image) {
    QByteArray out;
    if (isJpeg(image)) {
        JpegKeeper keeper(image);
        const std::optional<qsizetype> end =
            walkJpeg(image, keeper, [&](qsizetype from, qsizetype to) { out.append(image.sliced(from, to - from)); });
        if (!end)
            return std::nullopt;
        return out;
    }
    if (isPng(image)) {
        out.append(image.first(8));
        QSet<QByteArray> seen;
        qsizetype iendAt = 8; // IEND follows the last chunk visited
        const std::optional<qsizetype> end = walkPng(image, [&](QByteArrayView type, qsizetype at, qsizetype next, qint64 length) {
            if (keptPngChunk(type, length, seen))
                out.append(image.sliced(at, next - at));
            iendAt = next;
        });
        if (!end)
            return std::nullopt;
        out.append(image.sliced(iendAt, *end - iendAt));
        return out;
    }
    return image.toByteArray();
}

bool looksComplete(QByteArrayView image) { return pictureEnd(image).has_value(); }

std::optional<PictureProblem> pictureProblem(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    if (isJpeg(bytes) || isPng(bytes))
        return looksComplete(bytes) ? std::nullopt : std::optional(PictureProblem::cutShort);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.canRead() ? std::nullopt : std::optional(PictureProblem::unknownFormat);
}

bool fileLooksComplete(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() == 0)
        return looksComplete({});
    const uchar *mapped = file.map(0, file.size());
    if (!mapped)
        return looksComplete(file.readAll());
    const bool whole = looksComplete(QByteArrayView(reinterpret_cast<const char *>(mapped), file.size()));
    file.unmap(const_cast<uchar *>(mapped));
    return whole;
}

QSize jpegUprightSize(const QByteArray &bytes) {
    if (!isJpeg(bytes))
        return {};
    QImage image, strip;
    int orientation = 1;
    char error[JMSG_LENGTH_MAX + 64] = {};
    QSize size;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    if (readJpeg(data, size_t(bytes.size()), &image, &strip, &orientation, error, sizeof error, QSize(), &size) !=
        JpegOutcome::Ok)
        return {};
    return size;
}

QImage decode(const QByteArray &bytes) { return decodeAtLeast(bytes, QSize()); }

QImage decodeAtLeast(const QByteArray &bytes, QSize atLeast) {
    if (bytes.isEmpty())
        throw DecodeError("no image data");
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    if (isJpeg(bytes)) {
        QImage image, strip;
        int orientation = 1;
        char error[JMSG_LENGTH_MAX + 64] = {};
        switch (readJpeg(data, size_t(bytes.size()), &image, &strip, &orientation, error, sizeof error, atLeast)) {
        case JpegOutcome::Ok:
            return image; // already upright
        case JpegOutcome::Failed:
            throw DecodeError(error);
        case JpegOutcome::Fallback:
            // Qt's reader fills what a cut JPEG lacks with grey instead of failing.
            if (!looksComplete(bytes))
                throw DecodeError("truncated JPEG data");
            break;
        }
    }
    return decodeWithQt(bytes);
}

QImage decodeFile(const QString &path) {
    QByteArray bytes;
    try {
        bytes = readRegularFile(path, kMaxImageFileBytes);
    } catch (const std::runtime_error &e) {
        throw DecodeError(e.what());
    }
    return decode(bytes);
}

QImage resizeCubic(const QImage &image, int width, int height) {
    return resizeCubicPart(image, width, height, QRect(0, 0, width, height));
}

QImage resizeCubicPart(const QImage &image, int width, int height, const QRect &part) {
    if (image.isNull() || width <= 0 || height <= 0)
        return {};
    const QRect window = part.intersected(QRect(0, 0, width, height));
    if (window.isEmpty())
        return {};
    const bool alpha = image.hasAlphaChannel();
    const QImage::Format format = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const QImage src = image.format() == format ? image : image.convertToFormat(format);
    if (src.width() == width && src.height() == height)
        return window == src.rect() ? src : src.copy(window);
    const Taps across = computeTaps(src.width(), width, window.x(), window.width());
    const Taps down = computeTaps(src.height(), height, window.y(), window.height());
    // Only the source rows the part's rows read are resampled across.
    const auto [firstRow, lastRow] = std::minmax_element(down.index.begin(), down.index.end());
    const int rowFrom = *firstRow;
    const int rowCount = *lastRow - rowFrom + 1;
    QImage rows(window.width(), rowCount, format);
    QImage out(window.width(), window.height(), format);
    if (rows.isNull() || out.isNull())
        throw std::runtime_error("cannot allocate a resized image of " + std::to_string(width) + "x" +
                                 std::to_string(height));
    Taps downInRows = down;
    for (int &i : downInRows.index)
        i -= rowFrom;
    const QImage srcRows = rowFrom == 0 && rowCount == src.height()
                               ? src
                               : QImage(src.constScanLine(rowFrom), src.width(), rowCount, src.bytesPerLine(), format);
    // Bands of rows on every core; both passes write disjoint rows.
    const auto inBands = [](int count, const std::function<void(int, int)> &pass) {
        const int bandRows = 32;
        parallel::forEach((count + bandRows - 1) / bandRows, [&](int band) {
            pass(band * bandRows, std::min(count, (band + 1) * bandRows));
        });
    };
    inBands(rowCount, [&](int y0, int y1) { resampleRows(srcRows, rows, across, alpha, y0, y1); });
    inBands(window.height(), [&](int y0, int y1) { resampleColumns(rows, out, downInRows, alpha, y0, y1); });
    return out;
}

QImage resizeBilinear(const QImage &image, int width, int height) {
    if (image.width() == width && image.height() == height)
        return image;
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage resizeNearest(const QImage &image, int width, int height) {
    if (image.width() == width && image.height() == height)
        return image;
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QImage canvas(int width, int height, QColor fill) {
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        throw std::runtime_error("cannot allocate a canvas of " + std::to_string(width) + "x" +
                                 std::to_string(height));
    fill.setAlpha(255);
    image.fill(fill);
    return image;
}

void drawOver(QImage &dst, const QImage &src, int x, int y) {
    QPainter painter(&dst);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(x, y, src);
}

QImage crop(const QImage &image, int x, int y, int width, int height) {
    return image.copy(QRect(x, y, width, height).intersected(image.rect()));
}

QFont textFont(int pixelSize) {
    QFont font(fontFamily());
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

void drawText(QImage &image, const QString &text, int x, int y, int pixelSize, QColor colour) {
    if (text.isEmpty())
        return;
    const QFont font = textFont(pixelSize);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QPoint(x, y + QFontMetrics(font).ascent()), text);
}

void raiseImageAllocationLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (QImageReader::allocationLimit() < kImageAllocationLimitMiB)
            QImageReader::setAllocationLimit(kImageAllocationLimitMiB);
    });
}

// Set before the first worker thread exists.
Q_COREAPP_STARTUP_FUNCTION(raiseImageAllocationLimit)

} // namespace image_ops
