#pragma once

// Made-up photos for tests, benchmarks and the sample renderer: a phone-like picture and
// the EXIF orientation block a phone writes when it stores a frame sideways.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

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

} // namespace sample_photo
