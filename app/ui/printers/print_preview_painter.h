#pragma once

// The margin editor's to-scale picture of one print size: paper, printable area, bleed,
// the photo as the pixel scale and shifts place it, safe zone, margin guides, edge labels,
// strip cut line and rulers, painted in that order. One function paints it onto any
// QPainter: the editor's canvas item, images in tests and the benchmark.

#include "models/margin_config.h"

#include <QImage>
#include <QPainter>
#include <QSize>
#include <QSizeF>

#include <functional>
#include <utility>

namespace print_preview {

// What the picture depends on; two equal inputs paint the same picture.
struct Inputs {
    double widthMm = 0;
    double heightMm = 0;
    MarginConfig margins;
    int dpiHorizontal = 300;
    int dpiVertical = 300;
    bool strip = false;
    bool safeZone = true;

    bool operator==(const Inputs &other) const = default;
};

// The paper size is compared by value: the editor hands an equal size on every rebuild,
// and an equal size draws the same paper.
inline bool shouldRepaint(const Inputs &previous, const Inputs &current) { return !(previous == current); }

// Paints the picture over `area` (nothing at all when the area leaves no room for the
// paper and its rulers). May throw.
void paint(QPainter &painter, QSizeF area, const Inputs &inputs);

// The grey frame a failed paint leaves: the area in the error fill with a 1 px outline.
void _drawErrorFallback(QPainter &painter, QSizeF area);

// Paints the picture and, when painting fails for any reason, the grey error frame
// instead, then tells onError. `before` runs first (tests make it throw).
class SafePainterWrapper {
public:
    SafePainterWrapper(const Inputs &inputs, std::function<void()> onError, std::function<void()> before = {})
        : _inputs(inputs), _onError(std::move(onError)), _before(std::move(before)) {}
    // False when the paint failed.
    bool paint(QPainter &painter, QSizeF area) const;
    bool shouldRepaint(const SafePainterWrapper &previous) const {
        return print_preview::shouldRepaint(previous._inputs, _inputs);
    }

private:
    Inputs _inputs;
    std::function<void()> _onError;
    std::function<void()> _before;
};

// The picture on a transparent image of `size` (tests, benchmark).
QImage render(QSize size, const Inputs &inputs);

} // namespace print_preview
