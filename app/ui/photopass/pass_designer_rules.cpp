#include "ui/photopass/pass_designer_rules.h"

#include "imaging/pass_template.h"

#include <QFontDatabase>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace pass_designer {

const std::vector<AddChip> &addChips() {
    static const std::vector<AddChip> chips{
        {LayerType::qrGroup, QStringLiteral("QR Code")}, {LayerType::text, QStringLiteral("Text")},
        {LayerType::image, QStringLiteral("Image")},     {LayerType::shape, QStringLiteral("Shape")},
        {LayerType::paidBadge, QStringLiteral("Badge")}, {LayerType::timestamp, QStringLiteral("Time")},
    };
    return chips;
}

PassLayer newLayer(const QString &type, int n) {
    PassLayer layer;
    layer.type = type;
    const QString number = QString::number(n + 1);
    if (type == LayerType::qrGroup) {
        layer.label = QStringLiteral("QR Group ") + number;
        layer.x = 0.15, layer.y = 0.2, layer.width = 0.7, layer.height = 0.35;
        // The caption sits just under the new code's box.
        layer.cidX = 0.2, layer.cidY = 0.57, layer.cidWidth = 0.6, layer.cidHeight = 0.05;
        layer.cidFontSize = 0.04;
        layer.cidColor = 0xFF000000;
        layer.qrMode = QStringLiteral("variable");
        layer.qrErrorCorrection = QStringLiteral("M");
    } else if (type == LayerType::text) {
        layer.label = QStringLiteral("Text ") + number;
        layer.x = 0.1, layer.y = 0.1 + 0.08 * n, layer.width = 0.8, layer.height = 0.06;
        layer.text = QStringLiteral("New Text");
        layer.fontSize = 0.04;
        layer.color = 0xFF000000;
        layer.fontFamily = QStringLiteral("Arial");
    } else if (type == LayerType::image) {
        layer.label = QStringLiteral("Image ") + number;
        layer.x = 0.2, layer.y = 0.1, layer.width = 0.6, layer.height = 0.15;
    } else if (type == LayerType::shape) {
        layer.label = QStringLiteral("Shape ") + number;
        layer.x = 0.1, layer.y = 0.1 + 0.08 * n, layer.width = 0.8, layer.height = 0.1;
        layer.color = 0xFF000000;
    } else if (type == LayerType::paidBadge) {
        layer.label = QStringLiteral("Paid Badge");
        layer.x = 0.25, layer.y = 0.85, layer.width = 0.5, layer.height = 0.04;
        layer.fontSize = 0.025;
        layer.color = 0xFFF57C00;
    } else if (type == LayerType::timestamp) {
        layer.label = QStringLiteral("Timestamp");
        layer.x = 0.2, layer.y = 0.92, layer.width = 0.6, layer.height = 0.04;
        layer.fontSize = 0.02;
        layer.color = 0xFFA0A0A0;
    }
    return layer;
}

std::optional<QString> addRefusal(const QString &type, int n) {
    if ((type == LayerType::paidBadge || type == LayerType::timestamp) && n >= 1)
        return QStringLiteral("Only one %1 allowed").arg(LayerType::displayName(type));
    return std::nullopt;
}

std::optional<double> sizeAspect(const std::vector<PrintSize> &sizes, const std::optional<QString> &sizeCode) {
    if (sizeCode)
        for (const PrintSize &size : sizes)
            if (size.code() == *sizeCode && size.widthMm() > 0 && size.heightMm() > 0)
                return size.widthMm() / size.heightMm();
    return std::nullopt;
}

QSizeF canvasSize(double aspect, double freeWidth, double freeHeight) {
    if (freeWidth <= 0 || freeHeight <= 0 || aspect <= 0)
        return QSizeF(0, 0);
    if (aspect < freeWidth / freeHeight)
        return QSizeF(aspect * freeHeight, freeHeight);
    return QSizeF(freeWidth, freeWidth / aspect);
}

QString colorHex(qint64 argb) {
    return QStringLiteral("#%1").arg(quint32(argb) & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<qint64> parseHex(const QString &text, qint64 alphaFrom) {
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    if (digits.size() != 6)
        return std::nullopt;
    for (const QChar c : digits)
        if (!isxdigit(c.unicode() < 128 ? c.toLatin1() : 'x'))
            return std::nullopt;
    bool ok = false;
    const uint rgb = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return qint64((quint32(alphaFrom) & 0xFF000000u) | rgb);
}

double opacityOf(qint64 argb) { return double((quint32(argb) >> 24) & 0xFF) / 255.0; }

qint64 withOpacity(qint64 argb, double opacity) {
    const quint32 alpha = quint32(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0));
    return qint64((alpha << 24) | (quint32(argb) & 0xFFFFFFu));
}

QString opacityText(qint64 argb) {
    return QString::number(std::lround(double((quint32(argb) >> 24) & 0xFF) / 2.55)) + QLatin1Char('%');
}

QString fontSizeText(double value) { return QString::number(std::lround(value * 100)); }

double previewPixelSize(double fontSize, double canvasHeight) { return std::clamp(fontSize * canvasHeight, 6.0, 200.0); }

const QStringList &fontFamilies() {
    static const QStringList families{
        QStringLiteral("Arial"),       QStringLiteral("Helvetica"), QStringLiteral("Times New Roman"),
        QStringLiteral("Georgia"),     QStringLiteral("Courier New"), QStringLiteral("Verdana"),
        QStringLiteral("Trebuchet MS"), QStringLiteral("Impact"),
    };
    return families;
}

QString shownFontFamily(const QString &family) {
    return fontFamilies().contains(family) ? family : QStringLiteral("Arial");
}

QString previewFamily(const QString &family) {
    static const std::map<QString, QString> standIns{
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("Georgia"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")},
        {QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")},
        {QStringLiteral("Trebuchet MS"), QStringLiteral("DejaVu Sans")},
        {QStringLiteral("Impact"), QStringLiteral("Liberation Sans Narrow")},
    };
    if (QFontDatabase::hasFamily(family))
        return family;
    const auto found = standIns.find(family);
    return found == standIns.end() ? family : found->second;
}

QString captionText(const QString &layerId) { return layerId.left(6).toUpper(); }

QString sampleQrText(const QString &layerId) {
    // The printed link's form (https, "URL:" kept) with a sample code and token.
    return QStringLiteral("URL:https://") + QString::fromLatin1(kShareSiteHost) + QStringLiteral("/SAMPLE-") +
           captionText(layerId) + QStringLiteral("?token=PREVIEW");
}

QString propertyHeader(const PassLayer &layer, bool caption) {
    if (caption && layer.type == LayerType::qrGroup)
        return QStringLiteral("Collection ID (%1)").arg(layer.label);
    return QStringLiteral("%1 (%2)").arg(layer.label, LayerType::displayName(layer.type));
}

Panel panelFor(const QString &type) {
    if (type == LayerType::qrGroup)
        return Panel::qr;
    if (type == LayerType::text)
        return Panel::text;
    if (type == LayerType::shape)
        return Panel::shape;
    if (type == LayerType::image)
        return Panel::image;
    if (type == LayerType::paidBadge || type == LayerType::timestamp)
        return Panel::styledText;
    return Panel::labelOnly;
}

QString layerIcon(const QString &type) {
    if (type == LayerType::qrGroup)
        return QStringLiteral("qr_code");
    if (type == LayerType::text)
        return QStringLiteral("text_fields");
    if (type == LayerType::image)
        return QStringLiteral("image");
    if (type == LayerType::shape)
        return QStringLiteral("crop_square");
    if (type == LayerType::paidBadge)
        return QStringLiteral("new_releases");
    if (type == LayerType::timestamp)
        return QStringLiteral("schedule");
    return QStringLiteral("layers");
}

QString qrTag(const PassLayer &layer) {
    if (layer.type != LayerType::qrGroup)
        return {};
    return layer.qrMode == QLatin1String("variable") ? QStringLiteral("var") : QStringLiteral("static");
}

QString copiedPictureName(const QString &prefix, qint64 ms, const QString &sourcePath) {
    return prefix + QLatin1Char('-') + QString::number(ms) + pass_template::fileExtension(sourcePath);
}

} // namespace pass_designer
