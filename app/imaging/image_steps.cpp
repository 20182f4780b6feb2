#include "imaging/image_steps.h"

#include "imaging/image_ops.h"
#include "imaging/photo_pass.h"
#include "platform/log.h"
#include "platform/worker.h"
#include "platform/png_writer.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

using image_ops::roundInt;

namespace image_steps {

namespace {

// Decodes or fails with the step's own text; the reason goes to the log.
QImage decodeOr(const QByteArray &bytes, const char *failureText, QSize atLeast = QSize()) {
    try {
        return image_ops::decodeAtLeast(bytes, atLeast);
    } catch (const std::exception &e) {
        devLog(QStringLiteral("[images] %1: %2").arg(QString::fromUtf8(failureText), QString::fromUtf8(e.what())));
        throw AppError(QString::fromUtf8(failureText));
    }
}

QImage pixelsOr(const StepImage &image, const char *failureText) {
    return image.pixels.isNull() ? decodeOr(image.bytes, failureText) : image.pixels;
}

StepImage fromBytes(const QByteArray &bytes) { return {QImage(), bytes}; }

QByteArray encode(const QImage &image) {
    return png_writer::encodePng(image);
}

void checkBound(qint64 width, qint64 height, const char *what) {
    if (width * height > image_ops::kMaxDecodedPixels)
        throw AppError(QStringLiteral("%1 would give %2x%3 pixels, more than 100 megapixels")
                           .arg(QString::fromUtf8(what)).arg(width).arg(height));
}

QString percent(double fraction) {
    return QString::number(fraction * 100.0, 'f', 1);
}

} // namespace

QImage rotateImage90Pixels(const StepImage &input) {
    const QImage image = pixelsOr(input, kRotateDecodeError);
    // A quarter turn clockwise: output (x, y) is input (y, H - 1 - x).
    return image.transformed(QTransform().rotate(90));
}

QImage doubleThenCenterCropPixels(const StepImage &input, const DoubleCropParams &params) {
    const QImage image = pixelsOr(input, kDoubleDecodeError);
    const double a = params.targetAspect;
    if (!(a > 0) || !std::isfinite(a))
        throw AppError(QStringLiteral("Invalid target aspect ratio for strip doubling: %1").arg(a));
    const int w = image.width();
    const int h = image.height();
    const int cw = params.vertical ? w : 2 * w;
    const int ch = params.vertical ? 2 * h : h;
    checkBound(cw, ch, "Strip doubling");
    QImage doubled = image_ops::canvas(cw, ch);
    image_ops::drawOver(doubled, image, 0, 0);
    image_ops::drawOver(doubled, image, params.vertical ? 0 : w, params.vertical ? h : 0);

    const double r = double(cw) / ch;
    if (r == a)
        return doubled;
    int cropW = cw;
    int cropH = ch;
    if (r > a)
        cropW = roundInt(ch * a);
    else
        cropH = roundInt(cw / a);
    const int x = int(std::floor((cw - cropW) / 2.0));
    const int y = int(std::floor((ch - cropH) / 2.0));
    return image_ops::crop(doubled, x, y, cropW, cropH);
}

AutoCenterPixels autoCenterPixels(const StepImage &input, int canvasWidth, int canvasHeight) {
    const auto undecodable = [](const std::exception &e) {
        devLog(QStringLiteral("[images] Auto-center decode failed: %1").arg(QString::fromUtf8(e.what())));
        return AutoCenterPixels{std::nullopt, QStringLiteral("Auto-center skipped: failed to decode image"), QImage()};
    };
    // The photo's full size decides; for a JPEG its header tells it without decoding, so
    // a photo that only shrinks here is decoded no larger than it will be shown.
    QImage image = input.pixels;
    QSize full = image.size();
    if (image.isNull()) {
        full = image_ops::jpegUprightSize(input.bytes);
        if (!full.isValid()) {
            try {
                image = image_ops::decode(input.bytes);
            } catch (const std::exception &e) {
                return undecodable(e);
            }
            full = image.size();
        }
    }
    // Outcomes that keep the image still decode it: an unreadable photo is told here.
    const auto unchanged = [&](QString log) -> AutoCenterPixels {
        if (image.isNull()) {
            try {
                image = image_ops::decode(input.bytes);
            } catch (const std::exception &e) {
                return undecodable(e);
            }
        }
        return {std::nullopt, std::move(log), image};
    };

    const int w = full.width();
    const int h = full.height();
    int cw = canvasWidth;
    int ch = canvasHeight;
    if (cw <= 0 || ch <= 0)
        return unchanged(QStringLiteral("Auto-center skipped: invalid canvas %1x%2").arg(cw).arg(ch));
    if ((h < w) != (ch < cw))
        std::swap(cw, ch);
    const double dx = std::abs(cw - w) / double(cw);
    const double dy = std::abs(ch - h) / double(ch);
    if (w == cw && h == ch)
        return unchanged(QStringLiteral("Auto-center skipped: image matches canvas exactly"));
    if (!(dx > 0.1 || dy > 0.1))
        return unchanged(QStringLiteral("Skipping auto-center: diff too small (%1%/%2%) — letting printer handle bleed")
                             .arg(percent(dx), percent(dy)));

    checkBound(cw, ch, "Auto-center canvas");
    bool scaled = false;
    int pw = w;
    int ph = h;
    if (!(cw >= w && ch >= h)) {
        const double factor = (double(w) / cw > double(h) / ch) ? double(cw) / w : double(ch) / h;
        pw = std::max(1, roundInt(w * factor));
        ph = std::max(1, roundInt(h * factor));
        scaled = true;
    }
    if (image.isNull()) {
        try {
            image = image_ops::decodeAtLeast(input.bytes, scaled ? QSize(pw, ph) : QSize());
        } catch (const std::exception &e) {
            return undecodable(e);
        }
    }
    const QImage placed = scaled ? image_ops::resizeBilinear(image, pw, ph) : image;
    const int x = (cw - pw) / 2;
    const int y = (ch - ph) / 2;
    QImage out = image_ops::canvas(cw, ch);
    image_ops::drawOver(out, placed, x, y);

    QString log = QStringLiteral("Auto-centering: image %1x%2 -> canvas %3x%4 (diff: %5%/%6%)")
                      .arg(w).arg(h).arg(cw).arg(ch).arg(percent(dx), percent(dy));
    if (scaled)
        log += QStringLiteral(", scaled down to %1x%2").arg(pw).arg(ph);
    log += QStringLiteral(", offset (%1, %2)").arg(x).arg(y);
    return {std::move(out), log, QImage()};
}

QImage applyBleedPixels(const StepImage &input, const BleedParams &p) {
    const QImage image = pixelsOr(input, kBleedDecodeError);
    if (!(p.printWidthMm > 0) || !(p.printHeightMm > 0) || !std::isfinite(p.printWidthMm) ||
        !std::isfinite(p.printHeightMm))
        throw AppError(QStringLiteral("Invalid print size for bleed: %1x%2 mm").arg(p.printWidthMm).arg(p.printHeightMm));
    const int w = image.width();
    const int h = image.height();
    const double sx = (2 * p.bleedHorizontalMm + p.printWidthMm) / p.printWidthMm;
    const double sy = (2 * p.bleedVerticalMm + p.printHeightMm) / p.printHeightMm;
    const bool enlarging = sx >= 1 || sy >= 1;
    const double f = enlarging ? std::max(sx, sy) : std::min(sx, sy);
    if (!std::isfinite(f) || f * w > 1e9 || f * h > 1e9)
        throw AppError(QStringLiteral("Invalid bleed: %1 / %2 mm").arg(p.bleedHorizontalMm).arg(p.bleedVerticalMm));
    const int rw = roundInt(w * f);
    const int rh = roundInt(h * f);
    if (rw <= 0 || rh <= 0)
        throw AppError(QStringLiteral("Bleed leaves no picture: %1 / %2 mm").arg(p.bleedHorizontalMm).arg(p.bleedVerticalMm));
    checkBound(rw, rh, "Bleed");

    int ox = roundInt(w / p.printWidthMm * p.offsetXMm);
    int oy = roundInt(h / p.printHeightMm * p.offsetYMm);
    if (enlarging) {
        const int mx = roundInt((rw - w) / 2.0);
        const int my = roundInt((rh - h) / 2.0);
        ox = std::clamp(ox, -mx, mx);
        oy = std::clamp(oy, -my, my);
        // An odd margin could push the window one pixel past the far edge; hold it inside
        // so the output keeps the input's size.
        const int cx = std::clamp(mx - ox, 0, rw - w);
        const int cy = std::clamp(my - oy, 0, rh - h);
        // Only the part that stays is resampled.
        return image_ops::resizeCubicPart(image, rw, rh, QRect(cx, cy, w, h));
    }
    const int mx = roundInt((w - rw) / 2.0);
    const int my = roundInt((h - rh) / 2.0);
    ox = std::clamp(ox, -mx, mx);
    oy = std::clamp(oy, -my, my);
    QImage out = image_ops::canvas(w, h);
    image_ops::drawOver(out, image_ops::resizeCubic(image, rw, rh), mx + ox, my + oy);
    return out;
}

std::optional<QImage> applySimpleAdjustmentPixels(const StepImage &input, const SimpleAdjustmentParams &p) {
    // The scale is checked against the size before anything is decoded: a scale that
    // leaves no picture hands the input back untouched, even when it is not an image.
    QSize size = input.pixels.size();
    if (input.pixels.isNull()) {
        size = image_ops::jpegUprightSize(input.bytes);
        if (!size.isValid())
            size = QSize();
    }
    QImage image;
    if (!size.isValid()) {
        image = pixelsOr(input, kAdjustDecodeError);
        size = image.size();
    }
    const qint64 rw = qint64(size.width()) + 2 * qint64(p.scalePixels);
    const qint64 rh = qint64(size.height()) + 2 * qint64(p.scalePixels);
    if (rw <= 0 || rh <= 0)
        return std::nullopt;
    if (image.isNull())
        image = pixelsOr(input, kAdjustDecodeError);
    checkBound(rw, rh, "Pixel adjustment");
    const QImage resized = image_ops::resizeCubic(image, int(rw), int(rh));
    QImage out = image_ops::canvas(image.width(), image.height());
    image_ops::drawOver(out, resized, p.offsetXPixels - p.scalePixels, p.offsetYPixels - p.scalePixels);
    return out;
}

QImage convertToPngPixels(const StepImage &input) { return pixelsOr(input, kPngDecodeError); }

QImage compositeQrPixels(const StepImage &input, const QrCompositeParams &params) {
    QImage image = pixelsOr(input, kQrDecodeError);
    if (image.hasAlphaChannel()) {
        // Keep the picture's own transparency; the code is drawn over it.
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const std::vector<QrRect> rects = qrCodeRects(image.width(), image.height(), params);
    for (const QrRect &rect : rects) {
        const QImage code = renderQrCode(params.qrText, rect.width, QStringLiteral("M"));
        image_ops::drawOver(image, code, rect.x, rect.y);
    }
    return image;
}

QByteArray rotateImage90Impl(const QByteArray &imageBytes) { return encode(rotateImage90Pixels(fromBytes(imageBytes))); }

QByteArray doubleThenCenterCropImpl(const DoubleCropParams &params) {
    return encode(doubleThenCenterCropPixels(fromBytes(params.imageBytes), params));
}

AutoCenterResult autoCenterImpl(const AutoCenterParams &params) {
    AutoCenterPixels centred = autoCenterPixels(fromBytes(params.imageBytes), params.canvasWidth, params.canvasHeight);
    if (!centred.image)
        return {std::nullopt, centred.log};
    return {encode(*centred.image), centred.log};
}

QByteArray applyBleedImpl(const BleedParams &params) { return encode(applyBleedPixels(fromBytes(params.imageBytes), params)); }

QByteArray applySimpleAdjustmentImpl(const SimpleAdjustmentParams &params) {
    const std::optional<QImage> out = applySimpleAdjustmentPixels(fromBytes(params.imageBytes), params);
    return out ? encode(*out) : params.imageBytes;
}

QByteArray convertToPngImpl(const QByteArray &imageBytes) { return encode(convertToPngPixels(fromBytes(imageBytes))); }

QByteArray compositeQrImpl(const QrCompositeParams &params) {
    return encode(compositeQrPixels(fromBytes(params.imageBytes), params));
}

std::vector<QrRect> qrRegions(int width, int height, const QString &stripLayout) {
    if (stripLayout == QLatin1String("horizontal"))
        return {{0, 0, width / 2, height}, {width / 2, 0, width - width / 2, height}};
    if (stripLayout == QLatin1String("vertical"))
        return {{0, 0, width, height / 2}, {0, height / 2, width, height - height / 2}};
    return {{0, 0, width, height}};
}

std::vector<QrRect> qrCodeRects(int width, int height, const QrCompositeParams &params) {
    std::vector<QrRect> rects;
    for (const QrRect &r : qrRegions(width, height, params.stripLayout)) {
        const int m = std::min(r.width, r.height);
        if (m < 32)
            continue;
        const int q = std::clamp(roundInt(m * params.sizeFraction), 32, m);
        // The edges are whole pixels, so keeping a free position on the print and then
        // rounding it lands on the pixel that rounding first would.
        const int g = roundInt(m * params.marginFraction);
        const QrSquareOrigin origin = qrSquareTopLeft(r.width, r.height, q, g, params.anchor,
                                                      params.freeX, params.freeY);
        const int x = r.x + roundInt(origin.x);
        const int y = r.y + roundInt(origin.y);
        rects.push_back({x, y, q, q});
    }
    return rects;
}

// ------------------------------------------------------------------ background jobs
// Plain functions that hand back the worker's task: the inputs move straight into the job.

QCoro::Task<QByteArray> rotateImage90(QByteArray imageBytes) {
    return runInWorker([bytes = std::move(imageBytes)] { return rotateImage90Impl(bytes); });
}

QCoro::Task<QByteArray> doubleThenCenterCrop(DoubleCropParams params) {
    return runInWorker([p = std::move(params)] { return doubleThenCenterCropImpl(p); });
}

QCoro::Task<AutoCenterResult> autoCenter(AutoCenterParams params) {
    return runInWorker([p = std::move(params)] { return autoCenterImpl(p); });
}

QCoro::Task<QByteArray> applyBleed(BleedParams params) {
    return runInWorker([p = std::move(params)] { return applyBleedImpl(p); });
}

QCoro::Task<QByteArray> applySimpleAdjustment(SimpleAdjustmentParams params) {
    return runInWorker([p = std::move(params)] { return applySimpleAdjustmentImpl(p); });
}

QCoro::Task<QByteArray> convertToPng(QByteArray imageBytes) {
    return runInWorker([bytes = std::move(imageBytes)] { return convertToPngImpl(bytes); });
}

QCoro::Task<QByteArray> compositeQr(QrCompositeParams params) {
    return runInWorker([p = std::move(params)] { return compositeQrImpl(p); });
}

} // namespace image_steps
