#pragma once

// Small fixtures for the image tests: synthetic pictures, encoders, EXIF and header
// surgery, pixel probes and a real QR decoder (zbarimg).

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QPainter>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include "support/sample_photo.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace image_test {

// Waits for a task and hands back its value or the text of what it threw. (QCoro's
// waitFor never returns when the task throws, so the exception is caught in here.)
template <typename T>
std::pair<std::optional<T>, QString> awaitOutcome(QCoro::Task<T> &&task) {
    auto guarded = [](QCoro::Task<T> inner) -> QCoro::Task<std::pair<std::optional<T>, QString>> {
        try {
            co_return std::pair<std::optional<T>, QString>{co_await inner, QString()};
        } catch (const std::exception &e) {
            co_return std::pair<std::optional<T>, QString>{std::nullopt, QString::fromUtf8(e.what())};
        }
    };
    return QCoro::waitFor(guarded(std::move(task)));
}

// A picture whose four quadrants have their own colour, so turns and crops show.
inline QImage quadrants(int w, int h, QColor tl = Qt::red, QColor tr = Qt::green, QColor bl = Qt::blue,
                        QColor br = Qt::yellow) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            image.setPixelColor(x, y, bottom ? (right ? br : bl) : (right ? tr : tl));
        }
    return image;
}

inline QImage solid(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

inline QByteArray encode(const QImage &image, const char *format = "PNG", int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

inline QImage decodeBytes(const QByteArray &bytes) {
    return QImage::fromData(bytes).convertToFormat(QImage::Format_ARGB32);
}

// A JPEG with an APP1 EXIF block carrying the orientation tag, right after SOI.
using sample_photo::withExifOrientation;

// Rewrites the frame size in a JPEG's SOF0/SOF2 header (the data stays as it was).
inline QByteArray withJpegFrameSize(QByteArray jpeg, int w, int h) {
    for (int i = 2; i + 9 < jpeg.size(); ++i) {
        const uchar m = uchar(jpeg[i + 1]);
        if (uchar(jpeg[i]) == 0xFF && (m == 0xC0 || m == 0xC2)) {
            jpeg[i + 5] = char(h >> 8);
            jpeg[i + 6] = char(h & 0xFF);
            jpeg[i + 7] = char(w >> 8);
            jpeg[i + 8] = char(w & 0xFF);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no SOF marker";
    return jpeg;
}

inline quint32 crc32(const QByteArray &data) {
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        crc ^= uchar(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Rewrites the IHDR size of a PNG (and its CRC).
inline QByteArray withPngSize(QByteArray png, quint32 w, quint32 h) {
    const int at = 16; // 8 signature + 4 length + 4 "IHDR"
    for (int i = 0; i < 4; ++i) {
        png[at + i] = char((w >> (24 - 8 * i)) & 0xFF);
        png[at + 4 + i] = char((h >> (24 - 8 * i)) & 0xFF);
    }
    const quint32 crc = crc32(png.mid(12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
    return png;
}

inline bool near(QColor a, QColor b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Decodes every QR symbol in a PNG with zbarimg; one text per symbol.
inline QStringList decodeQr(const QByteArray &png) {
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) {
        ADD_FAILURE() << "zbarimg is not installed (zbar-tools)";
        return {};
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.png"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(png);
    file.close();
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"),
                                           QStringLiteral("-Sdisable"), QStringLiteral("-Sqrcode.enable"), path});
    zbar.waitForFinished(30000);
    QStringList texts;
    for (const QByteArray &line : zbar.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            texts << QString::fromUtf8(line);
    return texts;
}

} // namespace image_test
