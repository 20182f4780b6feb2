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

// Paints the picture; when painting fails for any reason the area shows the grey error
// frame instead and the answer is false. `before` runs first (tests make it throw).
bool paintSafely(QPainter &painter, QSizeF area, const Inputs &inputs, const std::function<void()> &before = {});
void paintErrorFrame(QPainter &painter, QSizeF area);

// The picture on a transparent image of `size` (tests, benchmark).
QImage render(QSize size, const Inputs &inputs);

} // namespace print_preview
