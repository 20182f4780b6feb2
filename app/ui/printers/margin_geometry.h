#pragma once

// Where the margin editor's picture of the paper lies, in one place for the preview that
// paints it and the drag bands laid over it: both must agree to the pixel, or a band would
// sit beside the line it moves. Plain C++ so tests reach every rule without Qt Quick.

#include "models/margin_config.h"

#include <QLineF>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace margin_geometry {

// Room kept free on every side of the paper for the rulers and edge labels, in total.
inline constexpr double kRulerRoom = 80;

// The paper as drawn in a box: screen pixels per millimetre and the centred rectangle.
// Without room (a size of 0 mm, a box of 80 px or less, sizes that are not numbers) the
// layout is empty: scale 1, a 0 x 0 paper at the origin, and nothing may be drawn.
struct PaperLayout {
    double scale = 1;
    QRectF paper;
    bool drawable = false;
};
PaperLayout paperLayout(double boxWidth, double boxHeight, double widthMm, double heightMm);

// The paper moved in by the four margins (unset counts as 0).
QRectF printableRect(const PaperLayout &layout, const MarginConfig &margins);
// Margins leave something to print on.
bool hasArea(const QRectF &rect);

enum class MarginEdge { top, bottom, left, right };
inline constexpr MarginEdge kEdges[] = {MarginEdge::top, MarginEdge::bottom, MarginEdge::left, MarginEdge::right};

// Grab bands are 12 px thick, centred on their margin line.
inline constexpr double kBandThickness = 12;
QRectF bandRect(const PaperLayout &layout, const MarginConfig &margins, MarginEdge edge);
// The first band (top, bottom, left, right) holding the point; a band holds points on its
// left and top sides, not on its right and bottom ones.
std::optional<MarginEdge> hitTestEdge(const PaperLayout &layout, const MarginConfig &margins, QPointF point);

struct DragRules {
    double minimumMm = 0;
    double maximumFraction = 0.25; // of the dimension the margin runs across
    double snapStepMm = 0.1;       // no snapping when not above 0
    bool linkLeftRight = true;
    bool linkTopBottom = true;
};
// `value` to a whole number of steps, halves away from zero.
double _snap(double value, double step);
// The margins after one pointer move of (dx, dy) screen pixels on `edge`: the moved
// margin (and its linked partner) clamped, all four snapped and set, every other field
// kept. An empty layout changes nothing.
MarginConfig calculateNewMargins(const MarginConfig &margins, MarginEdge edge, QPointF delta,
                                 const PaperLayout &layout, double widthMm, double heightMm, const DragRules &rules);

// Rulers: the tick step for a dimension and its ticks from 0 up to it.
double rulerStep(double dimensionMm);
struct RulerTick {
    double valueMm;
    bool major;
};
std::vector<RulerTick> rulerTicks(double dimensionMm);

// Dashes of length `dash` with gaps of 4 from p towards q, the last one cut at q.
std::vector<QLineF> dashedSegments(QPointF p, QPointF q, double dash);
// A rectangle's four sides dashed (dash 4), clockwise from its top-left corner.
std::vector<QLineF> dashedRectSegments(const QRectF &rect);

// A resolution that cannot be divided by (0, negative) counts as unknown: 300.
int usableDpi(int dpi);

// Where the photo lands on the pictured paper after the pixel scale and shifts, and the
// parts of it outside the paper (tinted as cut off).
struct Placeholder {
    QRectF rect;
    std::vector<QRectF> overflow;
};
Placeholder photoPlaceholder(const PaperLayout &layout, double widthMm, double heightMm, const MarginConfig &margins,
                             int dpiHorizontal, int dpiVertical);

// The simplified preview's photo box as a fraction of its paper box.
double fallbackPhotoFraction(int scalePixels);

} // namespace margin_geometry
