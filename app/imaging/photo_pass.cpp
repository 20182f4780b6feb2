/*
 * Renders photo passes. PhotoPass::generateGroupData draws a random code and token for each
 * variable QR layer. PhotoPass::generate turns the print size and printer resolution into pixels,
 * packs everything into PhotoPassParams and runs photo_pass::render on a worker. render fills the
 * background colour and picture, then walks the design's layers in order. For each visible layer
 * it makes one image (QR code, shape, picture, badge, timestamp or text), rotates it, centres it
 * in its box and finally encodes the canvas as PNG. Design pictures are read only through
 * designPicture, which throws for a path that lies outside the picture folder.
 */
#include "imaging/photo_pass.h"

#include "imaging/calibration_print.h"
#include "imaging/generated_print_file.h"
#include "imaging/image_ops.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/worker.h"
#include "platform/png_writer.h"

#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QTransform>
#include <QUrl>

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

using image_ops::roundInt;

QImage renderQrCode(const QString &text, int size, const QString &errorCorrection) {
    if (size <= 0)
        throw std::runtime_error("QR code size must be positive");
    // The level is M unless the string is exactly "L", "Q" or "H"; a lowercase "q", for example,
    // still gives M.
    QRecLevel level = QR_ECLEVEL_M;
    if (errorCorrection == QLatin1String("L"))
        level = QR_ECLEVEL_L;
    else if (errorCorrection == QLatin1String("Q"))
        level = QR_ECLEVEL_Q;
    else if (errorCorrection == QLatin1String("H"))
        level = QR_ECLEVEL_H;

    // Empty text is never passed to the encoder, so an empty string and one too long to encode get
    // different error messages.
    const QByteArray utf8 = text.toUtf8();
    // Version 0: the smallest symbol that holds the text at this level.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        utf8.isEmpty() ? nullptr : QRcode_encodeString(utf8.constData(), 0, level, QR_MODE_8, 1), QRcode_free);
    if (!code)
        throw std::runtime_error(utf8.isEmpty() ? "QR code text is empty" : "QR code text is too long to encode");

    // The symbol is n modules wide, plus one quiet-zone module on each side, which gives n + 2
    // cells across.
    const int n = code->width;
    // Below n + 2 pixels the cells would be 0 wide: draw at one pixel per cell and scale.
    const int d = std::max(1, size / (n + 2));
    const int side = (n + 2) * d;
    QImage image(side, side, QImage::Format_RGB32);
    if (image.isNull())
        throw std::runtime_error("cannot allocate a QR code of " + std::to_string(side) + " pixels");
    image.fill(Qt::white);
    const QRgb black = qRgb(0, 0, 0);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            // Bit 0 of each libqrencode byte marks a dark module; the other bits are ignored here.
            if (!(code->data[r * n + c] & 1))
                continue;
            // Row r is painted at (r + 1) * d so the quiet zone stays white at the top and left.
            for (int y = (r + 1) * d; y < (r + 2) * d; ++y) {
                auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
                std::fill(row + (c + 1) * d, row + (c + 2) * d, black);
            }
        }
    }
    // Resized only when the whole-number cell size left a remainder, so the result is always size
    // x size.
    return side == size ? image : image_ops::resizeNearest(image, size, size);
}

namespace photo_pass {

namespace {

const QString kCodeChars = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
const QString kTokenChars = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");

QString randomText(const QString &alphabet, int length) {
    QString out;
    out.reserve(length);
    auto *random = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        out.append(alphabet.at(int(random->bounded(quint32(alphabet.size())))));
    return out;
}

QColor argbToImgColor(qint64 argb) {
    // Only the low 32 bits count, read as 0xAARRGGBB.
    const quint32 v = quint32(argb);
    return QColor(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF), int((v >> 24) & 0xFF));
}

// Arbitrary-angle turn about the centre into a canvas that holds the whole result.
QImage rotated(const QImage &image, double degrees) {
    // An image without alpha is converted first, so the corners the turn uncovers can be
    // transparent.
    QImage source = image.hasAlphaChannel() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return source.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
}

// The picture at a design's path; a null image when nothing is to be drawn (no path, no
// such file). A file outside the picture folder, or one that is no regular picture file
// of bounded size, throws: designs and templates come from files and must not make the
// station read elsewhere.
QImage designPicture(const std::optional<QString> &path, const QString &folder) {
    // A missing file is not an error: the layer or background is simply left out.
    if (!path || path->isEmpty() || !QFileInfo::exists(*path))
        return {};
    // An empty result from resolveInsideFolder means the path resolves outside the folder.
    const QString resolved = resolveInsideFolder(*path, folder);
    if (resolved.isEmpty())
        throw std::runtime_error((*path + QStringLiteral(" lies outside the photo pass folder")).toStdString());
    return image_ops::decodeFile(resolved);
}

// Linear search; the first entry with this layer id wins.
const QrGroupData *findGroup(const PhotoPassGroupData &groups, const QString &id) {
    for (const auto &[layerId, data] : groups)
        if (layerId == id)
            return &data;
    return nullptr;
}

} // namespace

QString passLink(const QString &eventCode, const QrGroupData &data, bool isPaid) {
    // https like every other share link; the "URL:" prefix is kept for the scanners.
    QString link = QStringLiteral("URL:https://") + QString::fromLatin1(kShareSiteHost) + QLatin1Char('/') +
                   QString::fromUtf8(QUrl::toPercentEncoding(eventCode)) + QLatin1Char('-') + data.code +
                   QStringLiteral("?token=") + data.token;
    if (isPaid)
        link += QStringLiteral("&paid");
    return link;
}

QString timestampText(const QDateTime &localTime) {
    // A fixed US English locale keeps the AM/PM marker and digits the same whatever the system
    // locale.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(localTime, QStringLiteral("MM/dd/yyyy h:mm AP"));
}

QByteArray render(const PhotoPassParams &params) {
    const int W = params.width;
    const int H = params.height;
    if (W <= 0 || H <= 0)
        throw std::runtime_error("invalid pass size " + std::to_string(W) + "x" + std::to_string(H));
    // The product is taken in 64 bits so a large width times height cannot overflow int.
    if (qint64(W) * H > image_ops::kMaxDecodedPixels)
        throw std::runtime_error("pass of " + std::to_string(W) + "x" + std::to_string(H) + " exceeds 100 megapixels");
    // P, half the height, caps the text size in pixels. textScale never goes below 20 pixels, so H
    // must be at least 40.
    const int P = H / 2;
    if (P < 20)
        throw std::runtime_error("pass of " + std::to_string(H) + " pixels is too low for text (at least 40 needed)");
    const PhotoPassConfig &design = params.design;

    QImage canvas = image_ops::canvas(W, H, argbToImgColor(design.backgroundColor));

    // A bad background is logged and the pass still renders on the plain colour.
    try {
        const QImage background = designPicture(design.backgroundImagePath, params.pictureFolder);
        if (!background.isNull())
            image_ops::drawOver(canvas, image_ops::resizeCubic(background, W, H), 0, 0);
    } catch (const std::exception &e) {
        devLog(QStringLiteral("[PhotoPass] Failed to load background: ") + QString::fromUtf8(e.what()));
    }

    // Font size is a fraction of the height. With H 600 and size 0.2, px = 120 and the scale =
    // round(2.3) = 2. A tiny size still gives scale 1, and the scale never exceeds 8.
    const auto textScale = [&](double size) {
        const int px = std::clamp(roundInt(size * H), 20, P);
        return std::clamp(roundInt(px / 52.0), 1, 8);
    };
    // Layer boxes come from designs and templates: one larger than four times the pass
    // is held there, so a bad value cannot ask for gigabytes.
    const auto extent = [](double fraction, int total) { return std::clamp(roundInt(fraction * total), 0, 4 * total); };

    for (const PassLayer &layer : design.layers) {
        if (!layer.visible)
            continue;
        // X and Y are the box's top-left corner, as fractions of the pass.
        const int X = roundInt(layer.x * W);
        const int Y = roundInt(layer.y * H);
        const int BW = extent(layer.width, W);
        const int BH = extent(layer.height, H);
        QImage produced;

        if (layer.type == LayerType::qrGroup) {
            const QrGroupData *group = findGroup(params.groupData, layer.id);
            QString qrText;
            // An emptied static address counts as none, so it cannot spoil the whole pass.
            if (layer.qrMode == QLatin1String("static") && layer.staticUrl && !layer.staticUrl->isEmpty())
                qrText = *layer.staticUrl;
            else if (group)
                qrText = passLink(params.eventCode, *group, params.isPaid);
            else
                continue; // a variable code without its data: neither code nor caption
            // A box under 11 pixels square draws no code, though the caption below may still be
            // drawn.
            const int side = std::min(BW, BH);
            if (side >= 11)
                produced = renderQrCode(qrText, side, layer.qrErrorCorrection);
            // Only variable data carries a code, so a static QR layer without group data has no
            // caption.
            if (layer.cidVisible && group) {
                QImage caption = scaledText(group->code, argbToImgColor(layer.cidColor), textScale(layer.cidFontSize));
                if (!caption.isNull()) {
                    if (std::abs(layer.cidRotation) > 0.01)
                        caption = rotated(caption, layer.cidRotation * 180.0 / M_PI);
                    const int cx = roundInt(layer.cidX * W);
                    const int cy = roundInt(layer.cidY * H);
                    const int cw = extent(layer.cidWidth, W);
                    const int ch = extent(layer.cidHeight, H);
                    // The caption is centred in its own box, independent of the QR layer's box.
                    image_ops::drawOver(canvas, caption, cx + (cw - caption.width()) / 2, cy + (ch - caption.height()) / 2);
                }
            }
        } else if (layer.type == LayerType::shape) {
            if (BW > 0 && BH > 0)
                produced = image_ops::canvas(BW, BH, argbToImgColor(layer.color));
        } else if (layer.type == LayerType::image) {
            try {
                const QImage picture = designPicture(layer.imagePath, params.pictureFolder);
                if (!picture.isNull()) {
                    // The picture is fitted inside the box, keeping its aspect ratio. A 1000x500
                    // picture in a 300x300 box gets factor 0.3, becomes 300x150 and is centred
                    // with 75 pixels above and below. A zero-size box gives 0x0 and draws nothing.
                    const double factor = std::min(double(BW) / picture.width(), double(BH) / picture.height());
                    const int pw = roundInt(picture.width() * factor);
                    const int ph = roundInt(picture.height() * factor);
                    if (pw > 0 && ph > 0)
                        produced = image_ops::resizeCubic(picture, pw, ph);
                }
            } catch (const std::exception &e) {
                devLog(QStringLiteral("[PhotoPass] Failed to load image layer: ") + QString::fromUtf8(e.what()));
            }
        } else if (layer.type == LayerType::paidBadge) {
            produced = scaledText(params.isPaid ? QStringLiteral("PAID") : QStringLiteral("UNPAID"),
                                  argbToImgColor(layer.color), textScale(layer.fontSize));
        } else if (layer.type == LayerType::timestamp) {
            produced = scaledText(timestampText(params.printedAt), argbToImgColor(layer.color), textScale(layer.fontSize));
        } else {
            // Any other layer type is drawn as its text.
            produced = scaledText(layer.text, argbToImgColor(layer.color), textScale(layer.fontSize));
        }

        if (produced.isNull())
            continue;
        const double degrees = layer.rotation * 180.0 / M_PI;
        // Turns under half a degree are skipped, so a near-zero angle does not resample the layer.
        if (std::abs(degrees) > 0.5)
            produced = rotated(produced, degrees);
        // An image larger than its box, for example after rotation, spills out evenly on both
        // sides.
        image_ops::drawOver(canvas, produced, X + (BW - produced.width()) / 2, Y + (BH - produced.height()) / 2);
    }

    return png_writer::encodePng(canvas);
}

} // namespace photo_pass

// Only qrGroup layers in "variable" mode get data; static layers and any other mode are skipped.
PhotoPassGroupData PhotoPass::generateGroupData(const PhotoPassConfig &design, const QSet<QString> &existing) {
    PhotoPassGroupData groups;
    QSet<QString> drawn;
    for (const PassLayer &layer : design.layers) {
        if (layer.type != LayerType::qrGroup || layer.qrMode != QLatin1String("variable"))
            continue;
        QString code;
        // 36^6 codes make collisions rare. After kMaxDraws clashing draws, the last code is used
        // anyway and a warning is logged.
        for (int draw = 1; draw <= photo_pass::kMaxDraws; ++draw) {
            code = photo_pass::randomText(photo_pass::kCodeChars, photo_pass::kCodeLength);
            if (!existing.contains(code) && !drawn.contains(code))
                break;
            if (draw == photo_pass::kMaxDraws)
                devLog(QStringLiteral("[PhotoPass] WARNING: 100 collision retries exhausted for layer %1. Using potentially duplicate ID: %2")
                           .arg(layer.id, code));
        }
        // Recording each code here keeps two layers of the same pass from sharing one. Tokens are
        // not checked for uniqueness.
        drawn.insert(code);
        groups.emplace_back(layer.id, QrGroupData{code, photo_pass::randomText(photo_pass::kTokenChars, photo_pass::kTokenLength)});
    }
    return groups;
}

QCoro::Task<std::optional<QString>> PhotoPass::generate(PhotoPassConfig design, std::pair<double, double> dpi,
                                                        QString eventCode, bool isPaid, const PrintSize &size,
                                                        PhotoPassGroupData groupData) {
    try {
        // The negated comparisons also reject NaN resolutions.
        if (!(dpi.first > 0) || !(dpi.second > 0))
            throw std::runtime_error("unknown printer resolution " + std::to_string(dpi.first) + "x" +
                                     std::to_string(dpi.second) + " dpi");
        // 54 mm at 300 dpi gives 54 / 25.4 * 300 = 637.8, which rounds to 638 pixels.
        const double w = std::round(size.widthMm() / 25.4 * dpi.first);
        const double h = std::round(size.heightMm() / 25.4 * dpi.second);
        // The size is checked as a double before the int casts below, so an oversized value cannot
        // overflow them.
        if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w * h > double(image_ops::kMaxDecodedPixels))
            throw std::runtime_error("pass size " + std::to_string(w) + "x" + std::to_string(h) + " pixels is not printable");

        // The first code is taken before groupData is moved into params.
        const QString first = groupData.empty() ? QStringLiteral("pass") : groupData.front().second.code;
        PhotoPassParams params;
        params.width = int(w);
        params.height = int(h);
        params.design = std::move(design);
        params.eventCode = std::move(eventCode);
        params.isPaid = isPaid;
        params.groupData = std::move(groupData);
        // The timestamp is taken when generate runs, not when the worker renders.
        params.printedAt = clock_now::now().toLocalTime();
        params.pictureFolder = photoPassFolder();

        // The job owns its own params, so it does not depend on this frame while it runs.
        auto job = [params = std::move(params)] { return photo_pass::render(params); };
        const QByteArray png = co_await runInWorker(std::move(job));
        // Empty PNG bytes count as a failure and give no file.
        if (png.isEmpty())
            co_return std::nullopt;
        // The name carries the first code, or "pass", and the current time in milliseconds.
        const QString name = QStringLiteral("photo-pass-%1-%2").arg(first).arg(clock_now::nowMs());
        co_return generated_print::writeTempFile(name, png);
    } catch (const std::exception &e) {
        devLog(QStringLiteral("[PhotoPass] Generation failed: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}
