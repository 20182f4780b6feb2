#pragma once

// Made-up video clips for the kiosk's tests, screenshots and benchmark, as YUV4MPEG2 (which
// libmpv plays without a codec): colour bars drifting sideways between a white band at the
// top and a black band at the bottom, so a frame drawn upside down shows.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>

namespace sample_video {

// The white band's and the black band's height: a sixth of the frame each.
inline int bandHeight(int height) { return height / 6; }

// Writes `frames` frames of `width` x `height` at `fps` to `path` (even sizes); the file's
// path, or an empty text when it cannot be written.
inline QString writeClip(const QString &path, int width, int height, int frames, int fps) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral("YUV4MPEG2 W%1 H%2 F%3:1 Ip A1:1 C420jpeg\n").arg(width).arg(height).arg(fps).toLatin1());
    const QColor bars[] = {Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::gray};
    const int band = bandHeight(height), bar = width / 7;
    QByteArray y(width * height, 0), u(width * height / 4, 0), v(width * height / 4, 0);
    for (int f = 0; f < frames; ++f) {
        QImage rgb(width, height, QImage::Format_RGB32);
        rgb.fill(Qt::black);
        QPainter painter(&rgb);
        for (int i = -1; i < 8; ++i)
            painter.fillRect(i * bar + (f * 4) % bar, band, bar + 1, height - 2 * band, bars[(i + 7) % 7]);
        painter.fillRect(0, 0, width, band, Qt::white);
        painter.fillRect(0, height - band, width, band, Qt::black);
        painter.end();
        for (int row = 0; row < height; ++row) {
            const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(row));
            for (int col = 0; col < width; ++col) {
                const int r = qRed(line[col]), g = qGreen(line[col]), b = qBlue(line[col]);
                y[row * width + col] = char(std::clamp(int(0.299 * r + 0.587 * g + 0.114 * b), 0, 255));
                if (row % 2 == 0 && col % 2 == 0) {
                    const int at = (row / 2) * (width / 2) + col / 2;
                    u[at] = char(std::clamp(int(128 - 0.169 * r - 0.331 * g + 0.5 * b), 0, 255));
                    v[at] = char(std::clamp(int(128 + 0.5 * r - 0.419 * g - 0.081 * b), 0, 255));
                }
            }
        }
        file.write("FRAME\n");
        file.write(y);
        file.write(u);
        file.write(v);
    }
    return file.error() == QFileDevice::NoError ? path : QString();
}

} // namespace sample_video
