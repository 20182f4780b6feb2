#pragma once

// The image steps of the print road: pure functions from encoded image bytes (plus a small
// parameter record) to PNG bytes. Each `...Impl` function is synchronous and reentrant;
// the coroutine of the same name without "Impl" runs it on a background worker (the record
// is copied in, the bytes come back) so no pixel work runs on the app's thread.
//
// Shared rules: the first decode turns the photo upright by its EXIF orientation (our PNG
// output carries none, so later steps never turn it again); decoded images are bounded at
// 100 megapixels; output is PNG with the Paeth filter and deflate level 6. A failure is an
// AppError with the step's text, thrown again at the caller's co_await.

#include "models/qr_config.h"
#include "platform/app_error.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace image_steps {

struct BleedParams {
    QByteArray imageBytes;
    double printWidthMm = 0;
    double printHeightMm = 0;
    double bleedHorizontalMm = 0;
    double bleedVerticalMm = 0;
    double offsetXMm = 0;
    double offsetYMm = 0;
};

struct SimpleAdjustmentParams {
    QByteArray imageBytes;
    int scalePixels = 0; // per side, may be negative
    int offsetXPixels = 0;
    int offsetYPixels = 0;
};

struct AutoCenterParams {
    QByteArray imageBytes;
    int canvasWidth = 0;
    int canvasHeight = 0;
};

struct AutoCenterResult {
    std::optional<QByteArray> imageBytes; // none: use the image unchanged
    QString log;
};

struct DoubleCropParams {
    QByteArray imageBytes;
    bool vertical = false;     // true: copies stacked; false: side by side
    double targetAspect = 1.0; // width / height
};

struct QrCompositeParams {
    QByteArray imageBytes;
    QString qrText;
    QString anchor = QStringLiteral("bottomRight");
    double sizeFraction = 0.13;
    double marginFraction = 0.03;
    std::optional<double> freeX;
    std::optional<double> freeY;
    QString stripLayout = QStringLiteral("none"); // "none", "horizontal" or "vertical"

    // The overlay of `link` placed as `placement` says.
    static QrCompositeParams fromPlacement(QByteArray imageBytes, QString link, const QrPlacement &placement,
                                           QString stripLayout = QStringLiteral("none")) {
        return {std::move(imageBytes), std::move(link), placement.anchor, placement.sizeFraction,
                placement.marginFraction, placement.x, placement.y, std::move(stripLayout)};
    }
};

// One region of the print image that receives one QR code.
struct QrRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const QrRect &) const = default;
};

// Error texts of the steps.
inline constexpr const char *kRotateDecodeError = "Failed to decode source image for rotation";
inline constexpr const char *kDoubleDecodeError = "Failed to decode source image";
inline constexpr const char *kBleedDecodeError = "Failed to decode source image for bleed";
inline constexpr const char *kAdjustDecodeError = "Failed to decode source image for adjustment";
inline constexpr const char *kPngDecodeError = "Failed to decode source image for PNG conversion";
inline constexpr const char *kQrDecodeError = "Failed to decode source image for QR composite";

QByteArray rotateImage90Impl(const QByteArray &imageBytes);
QByteArray doubleThenCenterCropImpl(const DoubleCropParams &params);
AutoCenterResult autoCenterImpl(const AutoCenterParams &params);
QByteArray applyBleedImpl(const BleedParams &params);
QByteArray applySimpleAdjustmentImpl(const SimpleAdjustmentParams &params);
QByteArray convertToPngImpl(const QByteArray &imageBytes);
QByteArray compositeQrImpl(const QrCompositeParams &params);

// The same steps on pixels, for a caller that keeps the image decoded between steps (the
// print road): the `imageBytes` of a parameter record are not read, the image comes as a
// StepImage, and nothing is encoded. Encoding the result with png_writer gives exactly the
// bytes of the `...Impl` function.
struct StepImage {
    QImage pixels;    // decoded (upright) pixels, or null
    QByteArray bytes; // else the encoded image, decoded on first use
};
struct AutoCenterPixels {
    std::optional<QImage> image; // none: use the image unchanged
    QString log;
    QImage decoded; // when no image: the input's pixels, if they had to be decoded anyway
};

QImage rotateImage90Pixels(const StepImage &image);
QImage doubleThenCenterCropPixels(const StepImage &image, const DoubleCropParams &params);
// A JPEG that is scaled down is decoded at a reduced DCT scale that still covers the
// scaled size; decisions and the log use the photo's full size.
AutoCenterPixels autoCenterPixels(const StepImage &image, int canvasWidth, int canvasHeight);
QImage applyBleedPixels(const StepImage &image, const BleedParams &params);
// None: the scale leaves no picture and the input stays as it is.
std::optional<QImage> applySimpleAdjustmentPixels(const StepImage &image, const SimpleAdjustmentParams &params);
QImage convertToPngPixels(const StepImage &image);
QImage compositeQrPixels(const StepImage &image, const QrCompositeParams &params);

// The regions of a print W x H for a strip layout, in order.
std::vector<QrRect> qrRegions(int width, int height, const QString &stripLayout);
// Where the codes of an overlay go on a print W x H: one square (x, y, side, side) per
// region that takes a code.
std::vector<QrRect> qrCodeRects(int width, int height, const QrCompositeParams &params);

// Background jobs (one worker per call).
QCoro::Task<QByteArray> rotateImage90(QByteArray imageBytes);
QCoro::Task<QByteArray> doubleThenCenterCrop(DoubleCropParams params);
QCoro::Task<AutoCenterResult> autoCenter(AutoCenterParams params);
QCoro::Task<QByteArray> applyBleed(BleedParams params);
QCoro::Task<QByteArray> applySimpleAdjustment(SimpleAdjustmentParams params);
QCoro::Task<QByteArray> convertToPng(QByteArray imageBytes);
QCoro::Task<QByteArray> compositeQr(QrCompositeParams params);

} // namespace image_steps
