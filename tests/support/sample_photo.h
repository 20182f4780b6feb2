#pragma once

// Made-up photos for tests, benchmarks and the sample renderer: a phone-like picture, the
// EXIF orientation block a phone writes when it stores a frame sideways, and JPEGs of the
// kinds only libjpeg itself writes.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace sample_photo {

// The JPEG with an APP1 EXIF block carrying only the orientation tag, right after SOI.
inline QByteArray withExifOrientation(const QByteArray &jpeg, int orientation) {
    QByteArray tiff;
    tiff.append("II*\0", 4);
    tiff.append("\x08\0\0\0", 4);               // IFD0 at 8
    tiff.append("\x01\0", 2);                   // one entry
    tiff.append("\x12\x01\x03\0\x01\0\0\0", 8); // 0x0112 SHORT, count 1
    tiff.append(char(orientation & 0xFF));
    tiff.append(char((orientation >> 8) & 0xFF));
    tiff.append("\0\0", 2);
    tiff.append("\0\0\0\0", 4); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char(length >> 8));
    segment.append(char(length & 0xFF));
    segment.append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// Something like a phone photo: smooth light, a few shapes, sensor noise (from seed, so
// the same arguments give the same pixels).
inline QImage wavyPhoto(int width, int height, quint32 seed) {
    QImage photo(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            const double wave = 0.5 + 0.5 * std::sin(u * 9.0 + v * 4.0) * std::cos(v * 7.0 - u * 3.0);
            const int n = int(random.bounded(24)) - 12;
            const int r = std::clamp(int(60 + 150 * u * wave) + n, 0, 255);
            const int g = std::clamp(int(90 + 120 * v * (1 - wave)) + n, 0, 255);
            const int b = std::clamp(int(140 + 90 * wave) + n, 0, 255);
            row[x] = qRgb(r, g, b);
        }
    }
    return photo;
}

inline QByteArray jpegBytes(const QImage &image, int quality = 90) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// A JPEG written by libjpeg itself, for what Qt's writer does not make: CMYK (4 samples a
// pixel, which libjpeg marks with an Adobe block), or restart markers every `restartRows`
// rows of blocks. fillRow(y, samples) gives the samples of row y (3 a pixel for RGB).
inline QByteArray libjpegBytes(int width, int height, int components,
                               const std::function<void(int, unsigned char *)> &fillRow, int restartRows = 0) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.restart_in_rows = restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(size_t(width) * size_t(components));
    while (cinfo.next_scanline < cinfo.image_height) {
        fillRow(int(cinfo.next_scanline), row.data());
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(size));
    std::free(out);
    jpeg_destroy_compress(&cinfo);
    return bytes;
}

} // namespace sample_photo
