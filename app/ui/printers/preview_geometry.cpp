#include "ui/printers/preview_geometry.h"

#include "platform/log.h"
#include "ui/json_variant.h"

void PreviewGeometry::setBoxWidth(double value) { _setNumber(_boxWidth, value); }

void PreviewGeometry::setBoxHeight(double value) { _setNumber(_boxHeight, value); }

void PreviewGeometry::setWidthMm(double value) { _setNumber(_widthMm, value); }

void PreviewGeometry::setHeightMm(double value) { _setNumber(_heightMm, value); }

void PreviewGeometry::_setNumber(double &member, double value) {
    if (value == member)
        return;
    member = value;
    _relayout();
}

void PreviewGeometry::setMargins(const QVariantMap &value) {
    try {
        _margins = MarginConfig::fromJson(json_variant::fromVariant(value));
    } catch (const std::exception &error) {
        devLog(QStringLiteral("[printers] The drag bands got unreadable margins: ") + QString::fromUtf8(error.what()));
        return;
    }
    _marginsMap = value;
    _relayout();
}

void PreviewGeometry::_relayout() {
    _layout = margin_geometry::paperLayout(_boxWidth, _boxHeight, _widthMm, _heightMm);
    emit layoutChanged();
}

QVariantList PreviewGeometry::bands() const {
    QVariantList bands;
    for (margin_geometry::MarginEdge edge : margin_geometry::kEdges)
        bands << margin_geometry::bandRect(_layout, _margins, edge);
    return bands;
}

int PreviewGeometry::hitTestEdge(double x, double y) const {
    const auto edge = margin_geometry::hitTestEdge(_layout, _margins, QPointF(x, y));
    return edge ? int(*edge) : -1;
}

QVariantMap PreviewGeometry::newMargins(int edge, double dx, double dy, bool linkLeftRight, bool linkTopBottom) const {
    if (edge < 0 || edge > 3)
        return _marginsMap;
    margin_geometry::DragRules rules;
    rules.linkLeftRight = linkLeftRight;
    rules.linkTopBottom = linkTopBottom;
    const MarginConfig next = margin_geometry::calculateNewMargins(
        _margins, margin_geometry::MarginEdge(edge), QPointF(dx, dy), _layout, _widthMm, _heightMm, rules);
    return json_variant::toVariant(next.toJson()).toMap();
}

double PreviewGeometry::fallbackPhotoFraction(int scalePixels) {
    return margin_geometry::fallbackPhotoFraction(scalePixels);
}
