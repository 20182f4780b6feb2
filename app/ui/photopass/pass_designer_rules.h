#pragma once

// The photo pass designer's plain rules: what a new layer of each type looks like, the
// canvas's shape, the texts and numbers its controls show, and the sample values the
// canvas previews in place of the per-pass ones.

#include "models/photo_pass_config.h"
#include "models/print_size.h"

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pass_designer {

// The add chips: type and chip text, in the sidebar's order.
struct AddChip {
    QString type;
    QString text;
};
const std::vector<AddChip> &addChips();

// The new layer of `type` when the design already holds `sameTypeCount` of that type.
PassLayer newLayer(const QString &type, int sameTypeCount);
// Badge and time stamp are one per design; the refusal text, or nothing when allowed.
std::optional<QString> addRefusal(const QString &type, int sameTypeCount);

// Width / height of the design's size (first size whose code matches), if it is known.
std::optional<double> sizeAspect(const std::vector<PrintSize> &sizes, const std::optional<QString> &sizeCode);
// The canvas's width / height: the design's size's, else 1/3 (a portrait strip stands in).
inline double canvasAspect(const std::vector<PrintSize> &sizes, const std::optional<QString> &sizeCode) {
    return sizeAspect(sizes, sizeCode).value_or(1.0 / 3.0);
}
// The canvas inside a free area of W x H at that aspect.
QSizeF canvasSize(double aspect, double freeWidth, double freeHeight);

// "#F57C00": red, green and blue in upper-case hexadecimal (alpha not shown).
QString colorHex(qint64 argb);
// "#RRGGBB" or "RRGGBB" typed in the picker; nothing for anything else.
std::optional<qint64> parseHex(const QString &text, qint64 alphaFrom);
// The shape's opacity slider: alpha / 255, and the colour with only alpha changed.
double opacityOf(qint64 argb);
qint64 withOpacity(qint64 argb, double opacity);
// "50%" for alpha 128.
QString opacityText(qint64 argb);
// The size slider: 0.01 to 0.12 in steps of 0.005, shown as round(value x 100).
inline constexpr double kMinFontSize = 0.01;
inline constexpr double kMaxFontSize = 0.12;
inline constexpr double kFontSizeStep = 0.005;
QString fontSizeText(double value);
// Preview font size in pixels for a canvas `canvasHeight` high: clamp(size x H, 6, 200).
double previewPixelSize(double fontSize, double canvasHeight);

// The eight families of the Font field; a family outside them shows as "Arial".
const QStringList &fontFamilies();
QString shownFontFamily(const QString &family);
// The family the preview draws with: the family itself when installed, else a metric or
// look-alike stand-in that every station has (fontconfig alone may pick a symbol font for
// a missing "Impact").
QString previewFamily(const QString &family);

// The caption's sample code: the id's first six characters in upper case.
QString captionText(const QString &layerId);
// The sample QR's text: the printed link's form with sample code and token.
QString sampleQrText(const QString &layerId);
// The time stamp's fixed sample.
inline const QString kSampleTimestamp = QStringLiteral("04/03/2026 2:30 PM");

// The property panel's header for a layer, or for its caption.
QString propertyHeader(const PassLayer &layer, bool caption);
// Which controls the panel shows for a layer type (an unknown type: only "Label").
enum class Panel { qr, text, shape, image, styledText, labelOnly };
Panel panelFor(const QString &type);
// The layer row's icon name (Material Icons) and the QR tag ("var" / "static", "" for
// other types).
QString layerIcon(const QString &type);
QString qrTag(const PassLayer &layer);

// The name of a picture copied into the photo pass folder: "bg-<ms>.png", "img-<ms>.svg".
QString copiedPictureName(const QString &prefix, qint64 ms, const QString &sourcePath);

} // namespace pass_designer
