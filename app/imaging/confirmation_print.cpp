/*
 * Renders the confirmation page: an orange check mark, a "Ready to Print" caption, the printer
 * name, the size names grouped by print mode, and a footer with version, local time and support
 * host. generate derives the page's pixel size from the paper size in millimetres and the
 * printer's dpi. It then renders on a worker and writes the PNG to the temporary folder, logging
 * any failure and returning nullopt. The mode functions map ConfirmationPrintMode to stored names
 * and display labels.
 */
#include "imaging/confirmation_print.h"

#include "imaging/calibration_print.h"
#include "imaging/generated_print_file.h"
#include "imaging/image_ops.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/worker.h"
#include "platform/png_writer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using image_ops::roundInt;

QString confirmationPrintModeName(ConfirmationPrintMode mode) {
    switch (mode) {
    case ConfirmationPrintMode::everyReconnect: return QStringLiteral("everyReconnect");
    case ConfirmationPrintMode::firstOnly: return QStringLiteral("firstOnly");
    case ConfirmationPrintMode::off: return QStringLiteral("off");
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

// Matches stored names only, so a display label such as "First Connect Only" gives nullopt.
std::optional<ConfirmationPrintMode> confirmationPrintModeFromName(const QString &name) {
    for (auto mode : {ConfirmationPrintMode::everyReconnect, ConfirmationPrintMode::firstOnly, ConfirmationPrintMode::off})
        if (confirmationPrintModeName(mode) == name)
            return mode;
    return std::nullopt;
}

QString confirmationPrintModeLabel(ConfirmationPrintMode mode) {
    switch (mode) {
    case ConfirmationPrintMode::everyReconnect: return QStringLiteral("Every Reconnect");
    case ConfirmationPrintMode::firstOnly: return QStringLiteral("First Connect Only");
    case ConfirmationPrintMode::off: return QStringLiteral("Off");
    }
    return {};
}

namespace {

// Unlike the calibration helper, this draws a zero-length segment as a line call, not a point.
void thickLine(QPainter &p, const QColor &colour, int thickness, int x1, int y1, int x2, int y2) {
    QPen pen(colour);
    pen.setWidth(thickness);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawLine(x1, y1, x2, y2);
}

} // namespace

namespace confirmation_print {

QByteArray render(const ConfirmationParams &params) {
    const int W = params.width;
    const int H = params.height;
    if (W <= 0 || H <= 0)
        throw std::runtime_error("invalid page size " + std::to_string(W) + "x" + std::to_string(H));
    if (qint64(W) * H > image_ops::kMaxDecodedPixels)
        throw std::runtime_error("page of " + std::to_string(W) + "x" + std::to_string(H) + " exceeds 100 megapixels");
    using namespace image_ops::palette;

    // Layout derives from the page size. For 1200 x 2000: M 96, C 900, E 495, G 45, T 40 clamped
    // to 30, D 272, L 173, and X = 600 - 247 = 353, which centres the mark's box.
    const int M = roundInt(0.08 * W);
    const int C = roundInt(0.45 * H);
    const int E = roundInt(0.55 * C);
    const int G = roundInt(0.05 * C);
    const int T = std::clamp(roundInt(0.08 * E), 4, 30);
    const int D = roundInt(0.55 * E);
    const int L = roundInt(0.35 * E);
    const int X = W / 2 - E / 2;

    QImage image = image_ops::canvas(W, H, white);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        // The check mark is 2T+1 three-pixel strokes shifted sideways by i, which thickens both
        // arms. The short arm runs from (X, G+D) down to (X+L, G+E), and the long arm runs up to
        // (X+E, G).
        for (int i = -T; i <= T; ++i) {
            thickLine(p, orange, 3, X + i, G + D, X + i + L, G + E);
            thickLine(p, orange, 3, X + i + L, G + E, X + E + i, G);
        }
    }
    const QImage ready = scaledText(QStringLiteral("Ready to Print"), orange, 3);
    // The caption is centred and sits 6% of C below the bottom of the mark.
    image_ops::drawOver(image, ready, (W - ready.width()) / 2, G + E + roundInt(0.06 * C));
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        thickLine(p, orange, 3, M, C, W - M, C);
    }

    image_ops::drawText(image, QStringLiteral("Printer:"), M, C + 40, 48, darkGrey);
    image_ops::drawText(image, params.printerName, M + 20, C + 96, 48, black);

    int Y = C + 160;
    const auto sizeLines = [&](const QString &heading, const QStringList &names) {
        if (names.isEmpty())
            return;
        image_ops::drawText(image, heading, M, Y, 48, darkGrey);
        image_ops::drawText(image, names.join(QStringLiteral(", ")), M + 20, Y + 56, 48, black);
        Y += 116;
    };
    sizeLines(QStringLiteral("Sizes (Normal):"), params.normalSizeNames);
    sizeLines(QStringLiteral("Sizes (Strip):"), params.stripSizeNames);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        // The closing divider sits 24 pixels below the last block, and the footer lines follow 32
        // pixels apart.
        thickLine(p, orange, 2, M, Y + 24, W - M, Y + 24);
    }

    image_ops::drawText(image, QStringLiteral("Quillon Velloway v") + params.appVersion, M, Y + 54, 24, orange);
    image_ops::drawText(image, params.localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm")), M, Y + 86, 24, paleGrey);
    image_ops::drawText(image, QStringLiteral("Support: ") + QString::fromLatin1(kSupportHost), M, Y + 118, 24, orange);

    return png_writer::encodePng(image);
}

} // namespace confirmation_print

QCoro::Task<std::optional<QString>> ConfirmationPrint::generate(const std::map<PrintMode, std::vector<PrintSize>> &sizes,
                                                                QString appVersion, std::pair<double, double> dpi,
                                                                const PrintSize &size, const Printer &printer) {
    try {
        ConfirmationParams params;
        params.printerName = printer.name;
        params.appVersion = std::move(appVersion);
        params.localTime = clock_now::now().toLocalTime();
        // Sizes under the strip mode go to the strip list and all other modes go to the normal
        // list, in map order.
        for (const auto &[mode, list] : sizes)
            for (const PrintSize &s : list)
                (mode == PrintMode::strip ? params.stripSizeNames : params.normalSizeNames).append(s.name());
        // The pixel size is millimetres / 25.4 * dpi, so 101.6 mm at 300 dpi gives 1200.
        const double w = std::round(size.widthMm() / 25.4 * dpi.first);
        const double h = std::round(size.heightMm() / 25.4 * dpi.second);
        // A resolution of 0 (unknown) would give an empty page; refuse it clearly.
        if (!(dpi.first > 0) || !(dpi.second > 0))
            throw std::runtime_error("unknown printer resolution " + std::to_string(dpi.first) + "x" +
                                     std::to_string(dpi.second) + " dpi");
        // NaN, infinite, sub-pixel and oversized pages are refused before the int conversion, so
        // int(w) stays in range.
        if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w * h > double(image_ops::kMaxDecodedPixels))
            throw std::runtime_error("page size " + std::to_string(w) + "x" + std::to_string(h) +
                                     " pixels is not printable");
        params.width = int(w);
        params.height = int(h);

        // The job captures its own copy of params.
        auto job = [params] { return confirmation_print::render(params); };
        const QByteArray png = co_await runInWorker(std::move(job));
        const QString name = QStringLiteral("confirmation-print-%1").arg(clock_now::nowMs());
        co_return generated_print::writeTempFile(name, png);
    } catch (const std::exception &e) {
        devLog(QStringLiteral("[ConfirmationPrint] Generation failed: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}
