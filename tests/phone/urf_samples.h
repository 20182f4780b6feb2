#pragma once

// URF documents for the phone tests: a hand encoder for exact byte layouts, and Apple
// raster written by libcups (a third party's encoder) from a QImage.

#include <QByteArray>
#include <QImage>
#include <QTemporaryFile>

#include <cups/raster.h>

#include <cstring>
#include <vector>

namespace urf_samples {

inline void putBigEndian32(QByteArray &out, qsizetype at, quint32 value) {
    out[at] = char(value >> 24);
    out[at + 1] = char(value >> 16);
    out[at + 2] = char(value >> 8);
    out[at + 3] = char(value);
}

// The 44 header bytes (file magic, page count 1, then the first page header).
inline QByteArray header(int bitsPerPixel, quint32 width, quint32 height, quint32 dpi = 300, int colourSpace = 1) {
    QByteArray out("UNIRAST", 7);
    out.append('\0');
    out.append(QByteArray(36, '\0'));
    putBigEndian32(out, 8, 1);
    out[12] = char(bitsPerPixel);
    out[13] = char(colourSpace);
    putBigEndian32(out, 24, width);
    putBigEndian32(out, 28, height);
    putBigEndian32(out, 32, dpi);
    return out;
}

// One line group: repeat byte, then every pixel as literal runs of up to 128.
inline QByteArray literalLine(const std::vector<QByteArray> &pixels, int repeat = 0) {
    QByteArray out;
    out.append(char(repeat));
    for (std::size_t i = 0; i < pixels.size(); i += 128) {
        const std::size_t count = std::min<std::size_t>(128, pixels.size() - i);
        out.append(char(257 - int(count)));
        for (std::size_t k = 0; k < count; ++k)
            out.append(pixels[i + k]);
    }
    return out;
}

// A line of one colour (repeat runs of up to 128).
inline QByteArray solidLine(const QByteArray &pixel, int width, int repeat = 0) {
    QByteArray out;
    out.append(char(repeat));
    for (int left = width; left > 0; left -= 128) {
        out.append(char(std::min(left, 128) - 1));
        out.append(pixel);
    }
    return out;
}

// A white page of 24-bit URF, each line group a repeat byte of 255 (256 rows) and code 128
// (the rest of the line is white): a few bytes for a page of any size (10000 x 10000 in
// 124 bytes).
inline QByteArray whitePage(quint32 width, quint32 height) {
    QByteArray urf = header(24, width, height);
    for (quint32 rows = 0; rows < height; rows += 256)
        urf.append("\xFF\x80", 2);
    return urf;
}

inline QByteArray rgb(int r, int g, int b) {
    QByteArray p;
    p.append(char(r)).append(char(g)).append(char(b));
    return p;
}

// The image as 24-bit sRGB Apple raster, written by libcups. Empty on failure.
inline QByteArray cupsAppleRaster(const QImage &source, int pages = 1) {
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    QTemporaryFile file;
    if (!file.open())
        return {};
    cups_raster_t *raster = cupsRasterOpen(file.handle(), CUPS_RASTER_WRITE_APPLE);
    if (!raster)
        return {};
    for (int page = 0; page < pages; ++page) {
        cups_page_header2_t h;
        std::memset(&h, 0, sizeof h);
        h.cupsWidth = unsigned(image.width());
        h.cupsHeight = unsigned(image.height());
        h.cupsBitsPerColor = 8;
        h.cupsBitsPerPixel = 24;
        h.cupsBytesPerLine = unsigned(image.width()) * 3;
        h.cupsColorOrder = CUPS_ORDER_CHUNKED;
        h.cupsColorSpace = CUPS_CSPACE_SRGB;
        h.cupsNumColors = 3;
        h.HWResolution[0] = h.HWResolution[1] = 300;
        h.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = unsigned(pages);
        if (!cupsRasterWriteHeader2(raster, &h)) {
            cupsRasterClose(raster);
            return {};
        }
        for (int y = 0; y < image.height(); ++y) {
            // Later pages are black, so a test sees which page it got.
            std::vector<unsigned char> line(h.cupsBytesPerLine, 0);
            if (page == 0)
                std::memcpy(line.data(), image.constScanLine(y), line.size());
            cupsRasterWritePixels(raster, line.data(), h.cupsBytesPerLine);
        }
    }
    cupsRasterClose(raster);
    file.seek(0);
    return file.readAll();
}

} // namespace urf_samples
