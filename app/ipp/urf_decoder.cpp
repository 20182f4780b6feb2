/*
 * Decodes a URF raster page into an RGB QImage and, when asked, into JPEG bytes. decode checks the
 * header's magic, pixel depth, sides and pixel count, and whether the encoded bytes could hold
 * that many rows. It then unpacks each run-length line into a white-filled buffer, turns it into
 * RGB with lineToRgb and copies it into as many rows as the line's repeat byte gives. The page
 * then goes through _trimMargins, which cuts away white borders and scales the content back up to
 * the page size at one scale both ways. getDimensions reads only the header.
 */
#include "ipp/urf_decoder.h"

#include "platform/log.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr char kMagic[] = "UNIRAST";

quint32 readBigEndian32(QByteArrayView data, qsizetype at) {
    const auto *p = reinterpret_cast<const uchar *>(data.data()) + at;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

bool hasUrfMagic(QByteArrayView data) {
    // The magic is compared over its seven letters, without the closing NUL.
    return data.size() >= UrfDecoder::kHeaderBytes && std::memcmp(data.data(), kMagic, 7) == 0;
}

// Refuses a side of zero or one above kMaxSide.
bool sideInRange(quint32 side) { return side >= 1 && side <= quint32(UrfDecoder::kMaxSide); }

// One line of n-byte pixels into RGB, per the pixel depth.
void lineToRgb(const uchar *line, int width, int n, uchar *rgb) {
    switch (n) {
    case 1:
        for (int x = 0; x < width; ++x)
            rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = line[x];
        break;
    case 2: // 16-bit grey, big-endian: the most significant byte
        for (int x = 0; x < width; ++x)
            rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = line[2 * x];
        break;
    case 3:
        std::memcpy(rgb, line, std::size_t(width) * 3);
        break;
    default: // 4: the fourth byte is dropped
        for (int x = 0; x < width; ++x)
            std::memcpy(rgb + 3 * x, line + 4 * x, 3);
        break;
    }
}

// Pure white (255 in all three channels) counts as empty; `to` is an inclusive pixel index.
bool rowHasContent(const uchar *row, int from, int to) {
    for (int i = from * 3; i < (to + 1) * 3; ++i)
        if (row[i] != 255)
            return true;
    return false;
}

} // namespace

qint64 UrfDecoder::_maxRowsFor(qint64 encodedBytes) {
    if (encodedBytes <= 0)
        return 0;
    // The shortest line is two bytes (a repeat byte and a 128 end code), and one line fills at
    // most 256 rows, so e bytes give at most ceil(e/2) lines; e.g. 5 bytes allow 3 lines, or 768
    // rows. A lone trailing byte counts, because a repeat byte at the very end yields an all-white
    // line.
    return ((encodedBytes - 1) / 2 + 1) * 256;
}

std::optional<UrfDimensions> UrfDecoder::getDimensions(QByteArrayView data) {
    if (!hasUrfMagic(data))
        return std::nullopt;
    // Width, height and resolution sit big-endian at offsets 24, 28 and 32.
    const quint32 width = readBigEndian32(data, 24);
    const quint32 height = readBigEndian32(data, 28);
    if (!sideInRange(width) || !sideInRange(height))
        return std::nullopt;
    return UrfDimensions{int(width), int(height), int(readBigEndian32(data, 32))};
}

QImage UrfDecoder::decode(QByteArrayView data) {
    if (!hasUrfMagic(data))
        return {};
    const auto *bytes = reinterpret_cast<const uchar *>(data.data());
    // Byte 12 gives bits per pixel and byte 13 the colour space, which is only logged. Integer
    // division makes e.g. 24 bits into three bytes per pixel.
    const int bitsPerPixel = bytes[12];
    const int colourSpace = bytes[13];
    const quint32 headerWidth = readBigEndian32(data, 24);
    const quint32 headerHeight = readBigEndian32(data, 28);
    const quint32 dpi = readBigEndian32(data, 32);
    const int n = bitsPerPixel / 8;
    devLog(QStringLiteral("[URF] bpp=%1 cs=%2 dpi=%3 → %4Bpp %5x%6 (%7 bytes)")
               .arg(bitsPerPixel)
               .arg(colourSpace)
               .arg(dpi)
               .arg(n)
               .arg(headerWidth)
               .arg(headerHeight)
               .arg(data.size()));
    if (n < 1 || n > 4 || !sideInRange(headerWidth) || !sideInRange(headerHeight))
        return {};
    const int width = int(headerWidth);
    const int height = int(headerHeight);
    // The product is formed in 64 bits, so it cannot wrap before the comparison.
    if (qint64(width) * height > kMaxPixels) {
        devLog(QStringLiteral("[URF] Page of %1x%2 exceeds %3 pixels, refused").arg(width).arg(height).arg(kMaxPixels));
        return {};
    }
    const qint64 encoded = data.size() - kHeaderBytes;
    // A height the data could not produce is refused before the page is allocated.
    if (height > _maxRowsFor(encoded)) {
        devLog(QStringLiteral("[URF] Page of %1 rows cannot come from %2 bytes of lines, refused")
                   .arg(height)
                   .arg(encoded));
        return {};
    }

    QImage page(width, height, QImage::Format_RGB888);
    if (page.isNull()) {
        devLog(QStringLiteral("[URF] No memory for a %1x%2 page").arg(width).arg(height));
        return {};
    }
    // Rows that the data never reaches stay black, and _trimMargins then counts them as content.
    page.fill(Qt::black);

    const qsizetype lineBytes = qsizetype(width) * n;
    std::vector<uchar> line(static_cast<std::size_t>(lineBytes));
    std::vector<uchar> rgb(static_cast<std::size_t>(width) * 3);
    const qsizetype size = data.size();
    qsizetype pos = kHeaderBytes;
    int row = 0;
    while (row < height) {
        if (pos >= size)
            break;
        // Each line starts with a repeat byte; the decoded line fills repeat+1 rows.
        const int repeat = bytes[pos++];
        // Pixels the line does not set stay white.
        std::fill(line.begin(), line.end(), uchar(255));
        int x = 0; // pixels written
        while (x < width && pos < size) {
            const int code = bytes[pos++];
            if (code == 128)
                break; // the rest of the line is white
            // A code below 128 repeats the next single pixel code+1 times; e.g. code 3 with n=3
            // writes one RGB value into 4 pixels and consumes 3 bytes.
            if (code < 128) {
                // A pixel cut off by the end of the data ends the line and leaves the rest of it
                // white.
                if (size - pos < n)
                    break;
                const int count = std::min(code + 1, width - x);
                uchar *out = line.data() + qsizetype(x) * n;
                for (int i = 0; i < count; ++i)
                    std::memcpy(out + qsizetype(i) * n, bytes + pos, std::size_t(n));
                pos += n;
                x += count;
            } else {
                // A code above 128 is followed by 257-code literal pixels: code 255 means 2 pixels
                // and code 129 means 128.
                const int pixels = 257 - code;
                const qsizetype runBytes = qsizetype(pixels) * n;
                if (size - pos < runBytes)
                    break;
                // Pixels past the line's width are dropped, but pos still skips the whole run so
                // that the next code is read in its place.
                const int count = std::min(pixels, width - x);
                std::memcpy(line.data() + qsizetype(x) * n, bytes + pos, std::size_t(count) * std::size_t(n));
                pos += runBytes;
                x += count;
            }
        }
        lineToRgb(line.data(), width, n, rgb.data());
        // The row < height test keeps a repeat count from writing past the last row.
        for (int copy = 0; copy <= repeat && row < height; ++copy, ++row)
            std::memcpy(page.scanLine(row), rgb.data(), rgb.size());
    }
    if (row < height)
        devLog(QStringLiteral("[URF] WARNING: Only decoded %1 of %2 scanlines").arg(row).arg(height));
    else
        devLog(QStringLiteral("[URF] Decoded %1 scanlines OK").arg(row));
    return _trimMargins(page);
}

QImage UrfDecoder::_trimMargins(const QImage &page) {
    const int width = page.width();
    const int height = page.height();
    int top = 0;
    while (top < height && !rowHasContent(page.constScanLine(top), 0, width - 1))
        ++top;
    // With no non-white row at all, top stays 0 and bottom becomes the last row below, so the page
    // is returned whole.
    if (top == height)
        top = 0;
    int bottom = height - 1;
    while (bottom > top && !rowHasContent(page.constScanLine(bottom), 0, width - 1))
        --bottom;
    // The one row left is white too, so the full height is taken.
    if (bottom == top && !rowHasContent(page.constScanLine(bottom), 0, width - 1))
        bottom = height - 1;

    int left = width;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const uchar *scan = page.constScanLine(y);
        // The left scan stops at the current left edge, since only a smaller x can move it; the
        // right scan likewise stops at the current right edge.
        for (int x = 0; x < std::min(left, width); ++x) {
            if (scan[3 * x] != 255 || scan[3 * x + 1] != 255 || scan[3 * x + 2] != 255) {
                left = x;
                break;
            }
        }
        for (int x = width - 1; x > std::max(right, left - 1) && x >= 0; --x) {
            if (scan[3 * x] != 255 || scan[3 * x + 1] != 255 || scan[3 * x + 2] != 255) {
                right = x;
                break;
            }
        }
    }
    // No column holds content, so the full width is kept.
    if (left == width)
        left = 0;
    if (right < left)
        right = width - 1;

    const int cropWidth = right - left + 1;
    const int cropHeight = bottom - top + 1;
    // The page itself is returned when nothing would be trimmed.
    if (cropWidth >= width && cropHeight >= height)
        return page;
    devLog(QStringLiteral("[URF] Cropping margins (%1,%2)-(%3,%4) → %5x%6, scaling to %7x%8")
               .arg(left)
               .arg(top)
               .arg(right)
               .arg(bottom)
               .arg(cropWidth)
               .arg(cropHeight)
               .arg(width)
               .arg(height));
    // Keep the page's aspect: take the centred part of the content box that has it, so
    // the scale is the same both ways and the overflow is cut equally on both sides.
    double sourceWidth = cropWidth;
    double sourceHeight = cropHeight;
    // e.g. with a 1000x1500 page and a 900x1200 box, 900*1500 exceeds 1200*1000, so the width
    // narrows to 1200*1000/1500 = 800 and 50 pixels go from each side; scaling 800x1200 to
    // 1000x1500 is 1.25 both ways.
    if (double(cropWidth) * height > double(cropHeight) * width)
        sourceWidth = double(cropHeight) * width / height;
    else
        sourceHeight = double(cropWidth) * height / width;
    // The clamp keeps the rounded cut inside the box and at least one pixel in each direction.
    const int w = std::clamp(int(std::lround(sourceWidth)), 1, cropWidth);
    const int h = std::clamp(int(std::lround(sourceHeight)), 1, cropHeight);
    const int x = left + (cropWidth - w) / 2;
    const int y = top + (cropHeight - h) / 2;
    const QImage cut = page.copy(x, y, w, h);
    if (cut.isNull())
        return {};
    // Scaled back to the full page size, so the output keeps the header's dimensions.
    QImage scaled = cut.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return {};
    // Returned as RGB888, the same format an untrimmed page has.
    return scaled.convertToFormat(QImage::Format_RGB888);
}

std::optional<QByteArray> UrfDecoder::decodeToJpeg(QByteArrayView data) {
    // Gives no bytes when decode refuses the data.
    const QImage image = decode(data);
    if (image.isNull())
        return std::nullopt;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    // A failed write is logged and gives no bytes rather than a partial JPEG.
    if (!writer.write(image)) {
        devLog(QStringLiteral("[URF] JPEG encoding failed: ") + writer.errorString());
        return std::nullopt;
    }
    return jpeg;
}
