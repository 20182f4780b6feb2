#include "ui/printers/margin_geometry.h"

#include <algorithm>
#include <cmath>

namespace margin_geometry {

namespace {

double orZero(const std::optional<double> &value) { return value.value_or(0.0); }

} // namespace

PaperLayout paperLayout(double boxWidth, double boxHeight, double widthMm, double heightMm) {
    PaperLayout layout;
    const double roomX = boxWidth - kRulerRoom;
    const double roomY = boxHeight - kRulerRoom;
    // Written as "not greater" so that sizes that are not numbers also count as no room.
    if (!(widthMm > 0) || !(heightMm > 0) || !(roomX > 0) || !(roomY > 0) || !std::isfinite(roomX) ||
        !std::isfinite(roomY) || !std::isfinite(widthMm) || !std::isfinite(heightMm))
        return layout;
    layout.scale = std::min(roomX / widthMm, roomY / heightMm);
    const double width = widthMm * layout.scale;
    const double height = heightMm * layout.scale;
    layout.paper = QRectF((boxWidth - width) / 2, (boxHeight - height) / 2, width, height);
    layout.drawable = true;
    return layout;
}

QRectF printableRect(const PaperLayout &layout, const MarginConfig &margins) {
    const double s = layout.scale;
    const QRectF &paper = layout.paper;
    return QRectF(QPointF(paper.left() + orZero(margins.leftMm) * s, paper.top() + orZero(margins.topMm) * s),
                  QPointF(paper.right() - orZero(margins.rightMm) * s, paper.bottom() - orZero(margins.bottomMm) * s));
}

bool hasArea(const QRectF &rect) { return rect.width() > 0 && rect.height() > 0; }

QRectF bandRect(const PaperLayout &layout, const MarginConfig &margins, MarginEdge edge) {
    const double s = layout.scale;
    const QRectF &paper = layout.paper;
    const double half = kBandThickness / 2;
    switch (edge) {
    case MarginEdge::top:
        return QRectF(paper.left(), paper.top() + orZero(margins.topMm) * s - half, paper.width(), kBandThickness);
    case MarginEdge::bottom:
        return QRectF(paper.left(), paper.bottom() - orZero(margins.bottomMm) * s - half, paper.width(),
                      kBandThickness);
    case MarginEdge::left:
        return QRectF(paper.left() + orZero(margins.leftMm) * s - half, paper.top(), kBandThickness, paper.height());
    case MarginEdge::right:
        return QRectF(paper.right() - orZero(margins.rightMm) * s - half, paper.top(), kBandThickness,
                      paper.height());
    }
    return {};
}

std::optional<MarginEdge> hitTestEdge(const PaperLayout &layout, const MarginConfig &margins, QPointF point) {
    for (MarginEdge edge : kEdges) {
        const QRectF band = bandRect(layout, margins, edge);
        // QRectF::contains takes the right and bottom sides too; a band does not.
        if (point.x() >= band.left() && point.x() < band.right() && point.y() >= band.top() &&
            point.y() < band.bottom())
            return edge;
    }
    return std::nullopt;
}

double _snap(double value, double step) {
    if (!(step > 0))
        return value;
    return std::round(value / step) * step; // std::round takes halves away from zero
}

MarginConfig calculateNewMargins(const MarginConfig &margins, MarginEdge edge, QPointF delta,
                                 const PaperLayout &layout, double widthMm, double heightMm, const DragRules &rules) {
    if (!(layout.scale > 0))
        return margins;
    const double dx = delta.x() / layout.scale;
    const double dy = delta.y() / layout.scale;
    double t = orZero(margins.topMm);
    double b = orZero(margins.bottomMm);
    double l = orZero(margins.leftMm);
    double r = orZero(margins.rightMm);
    const double horizontalLimit = widthMm * rules.maximumFraction;
    const double verticalLimit = heightMm * rules.maximumFraction;
    // std::clamp needs lo <= hi; a limit under the minimum pins the margin to the minimum.
    const auto limit = [&](double value, double high) { return std::max(rules.minimumMm, std::min(value, high)); };
    switch (edge) {
    case MarginEdge::top:
        t = limit(t + dy, verticalLimit);
        if (rules.linkTopBottom)
            b = t;
        break;
    case MarginEdge::bottom:
        b = limit(b - dy, verticalLimit);
        if (rules.linkTopBottom)
            t = b;
        break;
    case MarginEdge::left:
        l = limit(l + dx, horizontalLimit);
        if (rules.linkLeftRight)
            r = l;
        break;
    case MarginEdge::right:
        r = limit(r - dx, horizontalLimit);
        if (rules.linkLeftRight)
            l = r;
        break;
    }
    if (rules.snapStepMm > 0) {
        t = _snap(t, rules.snapStepMm);
        b = _snap(b, rules.snapStepMm);
        l = _snap(l, rules.snapStepMm);
        r = _snap(r, rules.snapStepMm);
    }
    MarginConfig result = margins;
    result.topMm = t;
    result.bottomMm = b;
    result.leftMm = l;
    result.rightMm = r;
    return result;
}

double rulerStep(double dimensionMm) {
    if (dimensionMm <= 50)
        return 5;
    if (dimensionMm <= 100)
        return 10;
    if (dimensionMm <= 200)
        return 20;
    return 50;
}

std::vector<RulerTick> rulerTicks(double dimensionMm) {
    std::vector<RulerTick> ticks;
    if (!(dimensionMm >= 0) || !std::isfinite(dimensionMm))
        return ticks;
    const double step = rulerStep(dimensionMm);
    // Counted in steps, so a long ruler does not gather rounding from repeated addition.
    for (int i = 0;; ++i) {
        const double value = i * step;
        if (value > dimensionMm)
            break;
        ticks.push_back({value, value < 0.01 || std::fmod(value, 5 * step) < 0.01});
    }
    return ticks;
}

std::vector<QLineF> dashedSegments(QPointF p, QPointF q, double dash) {
    std::vector<QLineF> segments;
    const QLineF line(p, q);
    const double length = line.length();
    if (!(length > 0) || !(dash > 0) || !std::isfinite(length))
        return segments;
    for (double t = 0; t < length; t += dash + 4)
        segments.emplace_back(line.pointAt(t / length), line.pointAt(std::min(t + dash, length) / length));
    return segments;
}

std::vector<QLineF> dashedRectSegments(const QRectF &rect) {
    std::vector<QLineF> segments;
    const QPointF corners[] = {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()};
    for (int i = 0; i < 4; ++i) {
        const std::vector<QLineF> side = dashedSegments(corners[i], corners[(i + 1) % 4], 4);
        segments.insert(segments.end(), side.begin(), side.end());
    }
    return segments;
}

int usableDpi(int dpi) { return dpi > 0 ? dpi : 300; }

Placeholder photoPlaceholder(const PaperLayout &layout, double widthMm, double heightMm, const MarginConfig &margins,
                             int dpiHorizontal, int dpiVertical) {
    const double dx = usableDpi(dpiHorizontal);
    const double dy = usableDpi(dpiVertical);
    const double a = margins.scalePixels.value_or(0);
    const double x = margins.offsetXPixels.value_or(0);
    const double y = margins.offsetYPixels.value_or(0);
    const double s = layout.scale;
    const double paperPixelsWide = widthMm / 25.4 * dx;
    const double paperPixelsHigh = heightMm / 25.4 * dy;
    const double kx = s * 25.4 / dx;
    const double ky = s * 25.4 / dy;
    const QRectF &paper = layout.paper;
    const double width = (paperPixelsWide + 2 * a) * kx;
    const double height = (paperPixelsHigh + 2 * a) * ky;
    const QPointF centre = paper.center() + QPointF(x * kx, y * ky);
    Placeholder placeholder;
    placeholder.rect = QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
    if (a > 0 || x != 0 || y != 0) {
        const QRectF &r = placeholder.rect;
        if (r.top() < paper.top())
            placeholder.overflow.emplace_back(QPointF(r.left(), r.top()), QPointF(r.right(), paper.top()));
        if (r.bottom() > paper.bottom())
            placeholder.overflow.emplace_back(QPointF(r.left(), paper.bottom()), QPointF(r.right(), r.bottom()));
        const double top = std::clamp(r.top(), paper.top(), paper.bottom());
        const double bottom = std::clamp(r.bottom(), paper.top(), paper.bottom());
        if (r.left() < paper.left())
            placeholder.overflow.emplace_back(QPointF(r.left(), top), QPointF(paper.left(), bottom));
        if (r.right() > paper.right())
            placeholder.overflow.emplace_back(QPointF(paper.right(), top), QPointF(r.right(), bottom));
    }
    return placeholder;
}

double fallbackPhotoFraction(int scalePixels) {
    if (scalePixels >= 0)
        return 0.9 + 0.002 * scalePixels;
    return 0.9 * (1 + 0.01 * scalePixels);
}

} // namespace margin_geometry
