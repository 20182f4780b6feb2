#include "ui/photopass/pass_colors.h"

#include "ui/photopass/pass_designer_rules.h"

QString PassColors::hexOf(const QColor &color) { return pass_designer::colorHex(qint64(color.rgba())); }

QVariant PassColors::colorFromHex(const QString &text) {
    const std::optional<qint64> argb = pass_designer::parseHex(text, 0xFF000000);
    return argb ? QVariant(QColor::fromRgba(QRgb(quint32(*argb)))) : QVariant();
}
