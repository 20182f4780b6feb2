#include "ui/printers/print_preview_painter.h"

#include "ui/printers/margin_geometry.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace print_preview {

using namespace margin_geometry;

namespace {

const QColor kPaper = QColor::fromRgba(0xFFE0E0E0);
const QColor kPaperOutline = QColor::fromRgba(0xFFBDBDBD);
const QColor kPrintable = QColor::fromRgba(0xFFD0D0D0);
const QColor kBleedBand = QColor::fromRgba(0x30FF9800);
const QColor kBleedOrange = QColor::fromRgba(0xFFFF9800);
const QColor kWarningRed = QColor::fromRgba(0xFFE53935);
const QColor kPlaceholderGrey = QColor::fromRgba(0xFF9E9E9E);
const QColor kPlaceholderOutline = QColor::fromRgba(0xFF616161);
const QColor kDarkText = QColor::fromRgba(0xFF424242);
const QColor kOverflowTint = QColor::fromRgba(0x30EF4444);
const QColor kSafeZoneBand = QColor::fromRgba(0x404CAF50);
const QColor kSafeZoneOutline = QColor::fromRgba(0xFF4CAF50);
const QColor kEdgeLabel = QColor::fromRgba(0xFF1565C0);
const QColor kRuler = QColor::fromRgba(0xFF757575);
const QColor kErrorFill = QColor::fromRgba(0xFFEEEEEE);

// Restores the painter however the paint ends, so a failure leaves it as it was given.
struct SavedState {
    QPainter &painter;
    explicit SavedState(QPainter &p) : painter(p) { painter.save(); }
    ~SavedState() { painter.restore(); }
    SavedState(const SavedState &) = delete;
    SavedState &operator=(const SavedState &) = delete;
};

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QFont font(int pixelSize, int weight) {
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// One line of text with its top-left corner at `topLeft`.
void text(QPainter &painter, const QString &line, const QFont &f, const QColor &colour, QPointF topLeft) {
    const QFontMetricsF metrics(f);
    painter.setFont(f);
    painter.setPen(colour);
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), line);
}

QSizeF textSize(const QString &line, const QFont &f) {
    const QFontMetricsF metrics(f);
    return {metrics.horizontalAdvance(line), metrics.height()};
}

void _drawSegments(QPainter &painter, const std::vector<QLineF> &segments) {
    if (!segments.empty())
        painter.drawLines(segments.data(), int(segments.size()));
}

// Dashes of `dash` with gaps of 4 from p to q.
void _drawDashedLine(QPainter &painter, QPointF p, QPointF q, double dash) {
    _drawSegments(painter, dashedSegments(p, q, dash));
}

// The four sides dashed, clockwise from the top-left corner.
void _drawDashedRect(QPainter &painter, const QRectF &rect) { _drawSegments(painter, dashedRectSegments(rect)); }

QString millimetres(const std::optional<double> &value) {
    return value ? QString::number(*value, 'f', 1) : QStringLiteral("0");
}

bool setAndNotZero(const std::optional<double> &value) { return value && *value != 0; }

// Fills the frame between an outer and an inner rectangle with four bands that do not
// overlap (a translucent colour would show darker where they did); leaves no brush set.
void _fillFrame(QPainter &painter, const QRectF &outer, const QRectF &inner, const QColor &colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRect(QRectF(QPointF(outer.left(), outer.top()), QPointF(outer.right(), inner.top())));
    painter.drawRect(QRectF(QPointF(outer.left(), inner.bottom()), QPointF(outer.right(), outer.bottom())));
    painter.drawRect(QRectF(QPointF(outer.left(), inner.top()), QPointF(inner.left(), inner.bottom())));
    painter.drawRect(QRectF(QPointF(inner.right(), inner.top()), QPointF(outer.right(), inner.bottom())));
    painter.setBrush(Qt::NoBrush);
}

// The edge labels ("↑ TOP", ...): their font and their gap to the paper.
constexpr double kEdgeLabelGap = 8;
QFont edgeLabelFont() { return font(11, 600); }
double edgeLabelHeight() { return QFontMetricsF(edgeLabelFont()).height(); }

// The rulers stand this far from the paper, their ticks reaching `kMajorTick` towards it.
constexpr double kRulerOffset = 25;
constexpr double kMajorTick = 8;

// A caption of the preview (the bleed's, the pixel adjustment's), centred under "↓ BOTTOM"
// and under whatever reaches further down (`below`): above the paper, "↑ TOP" and the top
// ruler share the few pixels there.
void _drawCaption(QPainter &painter, const QRectF &paper, const QString &line, const QColor &colour, double below) {
    const QFont f = font(10, 500);
    const QSizeF size = textSize(line, f);
    const double top = std::max(paper.bottom() + kEdgeLabelGap + edgeLabelHeight(), below) + 2;
    text(painter, line, f, colour, QPointF(paper.center().x() - size.width() / 2, top));
}

void _drawBleedArea(QPainter &painter, const PaperLayout &layout, const MarginConfig &m) {
    const double h = m.bleedHorizontalMm.value_or(0) * layout.scale;
    const double v = m.bleedVerticalMm.value_or(0) * layout.scale;
    if (!(h > 0) && !(v > 0))
        return;
    const QRectF &paper = layout.paper;
    const QRectF bleed = paper.adjusted(-h, -v, h, v);
    _fillFrame(painter, bleed, paper, kBleedBand);
    painter.setPen(QPen(kBleedOrange, 1.5));
    painter.drawRect(bleed);
    const QString caption = QStringLiteral("Bleed: H=%1mm V=%2mm")
                                .arg(millimetres(m.bleedHorizontalMm), millimetres(m.bleedVerticalMm));
    _drawCaption(painter, paper, caption, kBleedOrange, bleed.bottom());
}

void _drawPaper(QPainter &painter, const QRectF &paper) {
    // A soft shadow (2, 2) below and right: rings of falling opacity stand in for a blur
    // of sigma 4, which QPainter lacks.
    painter.setPen(Qt::NoPen);
    const QRectF shadow = paper.translated(2, 2);
    constexpr int kRings = 4;
    for (int i = kRings; i >= 1; --i) {
        const double spread = 2.0 * i;
        painter.setBrush(QColor(0, 0, 0, int(0.2 * 255 / (kRings + 1))));
        painter.drawRoundedRect(shadow.adjusted(-spread, -spread, spread, spread), 2 + spread, 2 + spread);
    }
    painter.setBrush(QColor(0, 0, 0, int(0.2 * 255 / (kRings + 1))));
    painter.drawRoundedRect(shadow, 2, 2);
    painter.setBrush(kPaper);
    painter.setPen(QPen(kPaperOutline, 1));
    painter.drawRoundedRect(paper, 2, 2);
}

// The printable area (a plain fill).
void _drawCheckerboard(QPainter &painter, const QRectF &printable) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPrintable);
    painter.drawRect(printable);
    painter.setBrush(Qt::NoBrush);
}

void _drawMarginOverflowIndicator(QPainter &painter, const QRectF &paper) {
    painter.setPen(QPen(withOpacity(kWarningRed, 0.3), 2));
    painter.drawLine(paper.topLeft(), paper.bottomRight());
    painter.drawLine(paper.topRight(), paper.bottomLeft());
    const QFont f = font(12, 500);
    painter.setFont(f);
    painter.setPen(kWarningRed);
    const QString lines = QStringLiteral("Margins exceed\npaper size");
    const double width = std::max(0.0, paper.width() - 20);
    const QRectF bounds = QFontMetricsF(f).boundingRect(QRectF(0, 0, width, 1e6),
                                                        Qt::AlignHCenter | Qt::TextWordWrap, lines);
    const QRectF box(paper.center().x() - width / 2, paper.center().y() - bounds.height() / 2, width,
                     bounds.height());
    // On a ground of the paper's colour, so "PHOTO" under it does not run through the words.
    const QRectF ground = QRectF(box.center().x() - bounds.width() / 2, box.top(), bounds.width(), box.height())
                              .adjusted(-4, -2, 4, 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPaper);
    painter.drawRoundedRect(ground, 3, 3);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(kWarningRed);
    painter.drawText(box, Qt::AlignHCenter | Qt::TextWordWrap, lines);
}

void _drawSimpleModePreview(QPainter &painter, const PaperLayout &layout, QSizeF area, const Inputs &in) {
    const MarginConfig &m = in.margins;
    const Placeholder placeholder =
        photoPlaceholder(layout, in.widthMm, in.heightMm, m, in.dpiHorizontal, in.dpiVertical);
    const int a = m.scalePixels.value_or(0);
    const int x = m.offsetXPixels.value_or(0);
    const int y = m.offsetYPixels.value_or(0);
    // A grown or shifted photo stops short of the rulers' ticks, which stay on a clear
    // ground; beyond the paper it is tinted anyway.
    painter.save();
    const double rulerClear = kRulerOffset - kMajorTick;
    painter.setClipRect(QRectF(QPointF(layout.paper.left() - rulerClear, layout.paper.top() - rulerClear),
                               QPointF(area.width(), area.height())));
    painter.setBrush(kPlaceholderGrey);
    painter.setPen(QPen(kPlaceholderOutline, 2));
    painter.drawRect(placeholder.rect);
    painter.setBrush(Qt::NoBrush);
    if (a < 0) {
        painter.setPen(QPen(kPlaceholderGrey, 1.5));
        _drawDashedRect(painter, layout.paper);
    }
    const QFont photoFont = font(16, 700);
    const QSizeF photoSize = textSize(QStringLiteral("PHOTO"), photoFont);
    text(painter, QStringLiteral("PHOTO"), photoFont, kDarkText,
         placeholder.rect.center() - QPointF(photoSize.width() / 2, photoSize.height() / 2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kOverflowTint);
    for (const QRectF &band : placeholder.overflow)
        painter.drawRect(band);
    painter.setBrush(Qt::NoBrush);
    painter.restore();
    if (a != 0 || x != 0 || y != 0)
        _drawCaption(painter, layout.paper, QStringLiteral("Scale: %1  X: %2  Y: %3").arg(a).arg(x).arg(y),
                     kPlaceholderOutline, 0);
}

void _drawSafeZone(QPainter &painter, const QRectF &paper, const QRectF &r) {
    _fillFrame(painter, paper, r, kSafeZoneBand);
    painter.setPen(QPen(kSafeZoneOutline, 2));
    painter.drawRect(r);
}

void _drawMarginGuides(QPainter &painter, const QRectF &paper, const QRectF &r) {
    painter.setPen(QPen(withOpacity(QColor::fromRgba(0xFF2196F3), 0.6), 1));
    if (r.top() > paper.top())
        _drawDashedLine(painter, r.topLeft(), r.topRight(), 4);
    if (r.bottom() < paper.bottom())
        _drawDashedLine(painter, r.bottomLeft(), r.bottomRight(), 4);
    if (r.left() > paper.left())
        _drawDashedLine(painter, r.topLeft(), r.bottomLeft(), 4);
    if (r.right() < paper.right())
        _drawDashedLine(painter, r.topRight(), r.bottomRight(), 4);
}

void _drawMarginLabels(QPainter &painter, const QRectF &paper) {
    const QFont f = edgeLabelFont();
    const QString top = QStringLiteral("↑ TOP");
    const QString bottom = QStringLiteral("↓ BOTTOM");
    const QString left = QStringLiteral("← LEFT");
    const QString right = QStringLiteral("RIGHT →");
    const QSizeF t = textSize(top, f), b = textSize(bottom, f), l = textSize(left, f), r = textSize(right, f);
    const double gap = kEdgeLabelGap;
    text(painter, top, f, kEdgeLabel, QPointF(paper.center().x() - t.width() / 2, paper.top() - gap - t.height()));
    text(painter, bottom, f, kEdgeLabel, QPointF(paper.center().x() - b.width() / 2, paper.bottom() + gap));
    text(painter, left, f, kEdgeLabel,
         QPointF(paper.left() - gap - l.width(), paper.center().y() - l.height() / 2));
    text(painter, right, f, kEdgeLabel, QPointF(paper.right() + gap, paper.center().y() - r.height() / 2));
}

// The scissors glyph with its top-left corner at `topLeft`.
void _drawScissorsIcon(QPainter &painter, QPointF topLeft) {
    text(painter, QStringLiteral("✂"), font(16, 400), kWarningRed, topLeft);
}

// The glyph stands on the line where it starts, inside the printable area: outside, it
// would land on the edge label of that side ("↑ TOP" or "← LEFT").
void _drawStripCutLine(QPainter &painter, const QRectF &r) {
    painter.setPen(QPen(kWarningRed, 2));
    const QSizeF size = textSize(QStringLiteral("✂"), font(16, 400));
    constexpr double kInset = 4;
    if (r.width() > r.height()) {
        const double y = r.center().y();
        _drawDashedLine(painter, QPointF(r.left(), y), QPointF(r.right(), y), 8);
        _drawScissorsIcon(painter, QPointF(r.left() + kInset, y - size.height() / 2));
    } else {
        const double x = r.center().x();
        _drawDashedLine(painter, QPointF(x, r.top()), QPointF(x, r.bottom()), 8);
        _drawScissorsIcon(painter, QPointF(x - size.width() / 2, r.top() + kInset));
    }
}

// A major tick's number: on the top ruler centred on the tick with its top 35 above the
// paper; on the left ruler with its right edge 35 left of the paper, centred on the tick.
void _drawRulerLabel(QPainter &painter, const QRectF &paper, double valueMm, QPointF tick, bool top) {
    const QFont f = font(10, 400);
    const QString label = QString::number(qint64(valueMm));
    const QSizeF size = textSize(label, f);
    const QPointF at = top ? QPointF(tick.x() - size.width() / 2, paper.top() - 35)
                           : QPointF(paper.left() - 35 - size.width(), tick.y() - size.height() / 2);
    text(painter, label, f, kDarkText, at);
}

// Ticks from the ruler line towards the paper: 8 long for major ones (labelled), else 4.
void _drawRulerTicks(QPainter &painter, const PaperLayout &layout, double dimensionMm, bool top) {
    const QRectF &paper = layout.paper;
    for (const RulerTick &tick : rulerTicks(dimensionMm)) {
        const double length = tick.major ? kMajorTick : 4;
        const QPointF from = top ? QPointF(paper.left() + tick.valueMm * layout.scale, paper.top() - kRulerOffset)
                                 : QPointF(paper.left() - kRulerOffset, paper.top() + tick.valueMm * layout.scale);
        painter.setPen(QPen(kRuler, 1));
        painter.drawLine(from, top ? from + QPointF(0, length) : from + QPointF(length, 0));
        if (tick.major)
            _drawRulerLabel(painter, paper, tick.valueMm, from, top);
    }
}

void _drawRulers(QPainter &painter, const PaperLayout &layout, const Inputs &in) {
    const QRectF &paper = layout.paper;
    painter.setPen(QPen(kRuler, 1));
    painter.drawLine(QPointF(paper.left(), paper.top() - kRulerOffset), QPointF(paper.right(), paper.top() - kRulerOffset));
    painter.drawLine(QPointF(paper.left() - kRulerOffset, paper.top()), QPointF(paper.left() - kRulerOffset, paper.bottom()));
    _drawRulerTicks(painter, layout, in.widthMm, true);
    _drawRulerTicks(painter, layout, in.heightMm, false);
}

} // namespace

void paint(QPainter &painter, QSizeF area, const Inputs &in) {
    const PaperLayout layout = paperLayout(area.width(), area.height(), in.widthMm, in.heightMm);
    if (!layout.drawable)
        return;
    const MarginConfig &m = in.margins;
    const SavedState saved(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF printable = printableRect(layout, m);
    const bool valid = hasArea(printable);
    // With pixel adjustments (0 counts as set) the bleed does not apply to the print.
    if ((setAndNotZero(m.bleedHorizontalMm) || setAndNotZero(m.bleedVerticalMm)) && !m.scalePixels &&
        !m.offsetXPixels && !m.offsetYPixels)
        _drawBleedArea(painter, layout, m);
    _drawPaper(painter, layout.paper);
    if (valid)
        _drawCheckerboard(painter, printable);
    _drawSimpleModePreview(painter, layout, area, in);
    // Over the photo placeholder, which covers the paper: under it the warning is unseen.
    if (!valid)
        _drawMarginOverflowIndicator(painter, layout.paper);
    if (in.safeZone && valid)
        _drawSafeZone(painter, layout.paper, printable);
    if (valid)
        _drawMarginGuides(painter, layout.paper, printable);
    _drawMarginLabels(painter, layout.paper);
    if (in.strip && valid)
        _drawStripCutLine(painter, printable);
    _drawRulers(painter, layout, in);
}

void _drawErrorFallback(QPainter &painter, QSizeF area) {
    const SavedState saved(painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(QPointF(0, 0), area), kErrorFill);
    painter.setPen(QPen(kPaperOutline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(QPointF(2, 2), QPointF(area.width() - 2, area.height() - 2)));
}

bool SafePainterWrapper::paint(QPainter &painter, QSizeF area) const {
    try {
        if (_before)
            _before();
        print_preview::paint(painter, area, _inputs);
        return true;
    } catch (...) {
        _drawErrorFallback(painter, area);
        if (_onError)
            _onError();
        return false;
    }
}

QImage render(QSize size, const Inputs &inputs) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QSizeF(size), inputs);
    painter.end();
    return image;
}

} // namespace print_preview
