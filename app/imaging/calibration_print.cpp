/*
 * Renders the calibration sheet on a white canvas of the requested pixel size and encodes it as
 * PNG. Lines and the circle are drawn with QPainter, and text goes through image_ops::drawText and
 * drawOver, which are called only while no painter is open on the image. generate runs render on a
 * worker, then writes the bytes to the temporary folder under a name stamped with the current
 * epoch milliseconds. scaledText trims and enlarges text for the sheet's centred captions, and the
 * confirmation print uses it too.
 */
#include "imaging/calibration_print.h"

#include "imaging/generated_print_file.h"
#include "imaging/image_ops.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/worker.h"
#include "platform/png_writer.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

// Flat caps end each segment exactly at its endpoints instead of adding half the pen width beyond
// them. A segment with equal endpoints is drawn as a single point.
void line(QPainter &p, const QColor &colour, int thickness, int x1, int y1, int x2, int y2) {
    QPen pen(colour);
    pen.setWidth(thickness);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    if (x1 == x2 && y1 == y2)
        p.drawPoint(x1, y1);
    else
        p.drawLine(x1, y1, x2, y2);
}

} // namespace

// A scale below 1 gives a null image, just as empty text does.
QImage scaledText(const QString &text, const QColor &colour, int scale) {
    if (text.isEmpty() || scale < 1)
        return {};
    // 30 pixels per character, or wider when the font needs it: Liberation Sans capitals run
    // wider than that and would lose their last letter ("TOP" drawn as "TOF").
    const int needed = QFontMetrics(image_ops::textFont(48)).horizontalAdvance(text) + 8;
    // For "TOP" the strip is at least 90 pixels wide. It is 56 pixels high, which leaves room
    // under the 48-pixel font.
    QImage image(std::max(30 * int(text.size()), needed), 56, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image_ops::drawText(image, text, 0, 0, 48, colour);

    // Scans columns from the right and stops at the first one holding any non-transparent pixel.
    // right becomes one past that column, or stays 0 when nothing was drawn.
    int right = 0;
    for (int x = image.width() - 1; x >= 0 && right == 0; --x)
        for (int y = 0; y < image.height(); ++y)
            if (qAlpha(image.pixel(x, y)) > 0) {
                right = x + 1;
                break;
            }
    // If the last inked column is 85, then right is 86 and the cut is 90 by 52. At scale 2 the
    // result is 180 by 104, so every result is scale times 52 high.
    const QImage cut = image_ops::crop(image, 0, 0, right + 4, 52);
    return image_ops::resizeCubic(cut, scale * cut.width(), scale * 52);
}

namespace calibration_print {

// For 1800 x 2400 this gives 6.00 x 8.00 in and 152.4 x 203.2 mm.
QString measurementText(int W, int H) {
    return QStringLiteral("%1 x %2 in  /  %3 x %4 mm (@300dpi)")
        .arg(QString::number(W / 300.0, 'f', 2), QString::number(H / 300.0, 'f', 2),
             QString::number(W / 300.0 * 25.4, 'f', 1), QString::number(H / 300.0 * 25.4, 'f', 1));
}

QByteArray render(int W, int H) {
    if (W <= 0 || H <= 0)
        throw std::runtime_error("invalid sheet size " + std::to_string(W) + "x" + std::to_string(H));
    // The product is taken in 64 bits so that a sheet such as 50000 x 50000 (2.5e9 pixels) cannot
    // overflow int before the check.
    if (qint64(W) * H > image_ops::kMaxDecodedPixels)
        throw std::runtime_error("sheet of " + std::to_string(W) + "x" + std::to_string(H) +
                                 " exceeds 100 megapixels");
    using namespace image_ops::palette;
    QImage image = image_ops::canvas(W, H, white);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);

        // 1. Grid.
        for (int x = 100; x < W; x += 100)
            line(p, lightGrey, 1, x, 0, x, H - 1);
        for (int y = 100; y < H; y += 100)
            line(p, lightGrey, 1, 0, y, W - 1, y);

        // 2. Inset frames with their labels.
        const struct {
            int inset;
            QColor colour;
        } frames[] = {{20, red}, {40, orange}, {60, grey}};
        for (const auto &f : frames) {
            const int i = f.inset;
            if (2 * i >= W || 2 * i >= H)
                continue;
            line(p, f.colour, 1, i, i, W - i - 1, i);
            line(p, f.colour, 1, W - i - 1, i, W - i - 1, H - i - 1);
            line(p, f.colour, 1, W - i - 1, H - i - 1, i, H - i - 1);
            line(p, f.colour, 1, i, H - i - 1, i, i);
        }
        // The painter is closed so drawText can write the frame labels. It is reopened at 288.
        p.end();
        for (const auto &f : frames) {
            const int i = f.inset;
            if (2 * i >= W || 2 * i >= H)
                continue;
            image_ops::drawText(image, QString::number(i) + QStringLiteral("px"), i + 4, i + 2, 24, f.colour);
        }
        // begin() resets the painter's settings, so antialiasing is switched off again.
        p.begin(&image);
        p.setRenderHint(QPainter::Antialiasing, false);

        // 3. Corner marks.
        line(p, black, 3, 0, 0, 80, 0);
        line(p, black, 3, 0, 0, 0, 80);
        line(p, black, 3, W - 1, 0, W - 81, 0);
        line(p, black, 3, W - 1, 0, W - 1, 80);
        line(p, black, 3, 0, H - 1, 80, H - 1);
        line(p, black, 3, 0, H - 1, 0, H - 81);
        line(p, black, 3, W - 1, H - 1, W - 81, H - 1);
        line(p, black, 3, W - 1, H - 1, W - 1, H - 81);

        // 4. Centre marks.
        const int cx = W / 2;
        const int cy = H / 2;
        line(p, black, 2, cx, 0, cx, 40);
        line(p, black, 2, cx, H - 41, cx, H - 1);
        line(p, black, 2, 0, cy, 40, cy);
        line(p, black, 2, W - 41, cy, W - 1, cy);
        line(p, black, 2, cx - 60, cy, cx + 60, cy);
        line(p, black, 2, cx, cy - 60, cx, cy + 60);
        QPen circlePen(black);
        circlePen.setWidth(1);
        p.setPen(circlePen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPoint(cx, cy), 30, 30);

        // 5. Rulers (ticks; their numbers follow once the painter is closed).
        for (int x = 0; x < W; x += 100)
            line(p, grey, 1, x, 0, x, x % 200 == 0 ? 40 : 20);
        // Ticks come every 100 pixels: 40 long at multiples of 200 and 20 long otherwise.
        for (int y = 0; y < H; y += 100)
            line(p, grey, 1, 0, y, y % 200 == 0 ? 40 : 20, y);
    }
    // Numbers appear at multiples of 200 and stop short of the far edge. For W = 1200 they run 200
    // through 1000, because 1200 is not below 1120.
    for (int x = 200; x < W - 80; x += 200)
        image_ops::drawText(image, QString::number(x), x + 3, 22, 24, grey);
    for (int y = 200; y < H - 40; y += 200)
        image_ops::drawText(image, QString::number(y), 22, y + 3, 24, grey);

    // 6.-11. Texts.
    const QImage size = scaledText(QStringLiteral("%1 x %2 px").arg(W).arg(H), orange, 2);
    // Captions stack from the measured heights. The size caption is 104 high, so the measurement
    // line lands at y 194 and "TOP" at 104 + 52 + 110 = 266.
    image_ops::drawOver(image, size, (W - size.width()) / 2, 80);

    const QImage measure = scaledText(measurementText(W, H), grey, 1);
    image_ops::drawOver(image, measure, (W - measure.width()) / 2, size.height() + 90);

    const QImage top = scaledText(QStringLiteral("TOP"), black, 1);
    image_ops::drawOver(image, top, (W - top.width()) / 2, size.height() + measure.height() + 110);
    const QImage bottom = scaledText(QStringLiteral("BOTTOM"), black, 1);
    image_ops::drawOver(image, bottom, (W - bottom.width()) / 2, H - bottom.height() - 80);
    const QImage left = scaledText(QStringLiteral("LEFT"), black, 1);
    // LEFT ends 40 pixels above the vertical centre and RIGHT starts 40 pixels below it. Both sit
    // 70 pixels in from their edges.
    image_ops::drawOver(image, left, 70, H / 2 - left.height() - 40);
    const QImage right = scaledText(QStringLiteral("RIGHT"), black, 1);
    image_ops::drawOver(image, right, W - right.width() - 70, H / 2 + 40);

    return png_writer::encodePng(image);
}

} // namespace calibration_print

// Width and height are swapped back into render's order. Any exception that reaches the catch is
// logged and gives nullopt.
QCoro::Task<std::optional<QString>> CalibrationPrint::generate(int height, int width) {
    try {
        auto job = [width, height] { return calibration_print::render(width, height); };
        const QByteArray png = co_await runInWorker(std::move(job));
        const QString name = QStringLiteral("calibration-%1x%2-%3").arg(width).arg(height).arg(clock_now::nowMs());
        co_return generated_print::writeTempFile(name, png);
    } catch (const std::exception &e) {
        devLog(QStringLiteral("[CalibrationPrint] Generation failed: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}
