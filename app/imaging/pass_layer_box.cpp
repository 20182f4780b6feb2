/*
 * Keeps one layer's box in canvas pixels: the Inputs it was built from, plus five working values
 * (x, y, width, height, rotation) that drags change directly. Corners and the rotation handle are
 * placed on the unturned rectangle and then turned about its centre by the current rotation, while
 * hit testing uses the unturned rectangle. setInputs copies the working values only when the
 * incoming box differs from the previous Inputs, and fractions() divides the working values by the
 * canvas size held in the latest Inputs.
 */
#include "imaging/pass_layer_box.h"

#include <algorithm>
#include <cmath>

LayerBox::LayerBox(const Inputs &inputs)
    : _inputs(inputs), _x(inputs.x), _y(inputs.y), _w(inputs.width), _h(inputs.height), _rotation(inputs.rotation) {}

void LayerBox::setInputs(const Inputs &inputs) {
    // The comparison is against the previous Inputs, not the working values: after a drag moves _x
    // from 30 to 40, inputs that still say x = 30 count as unchanged.
    const bool boxChanged = inputs.x != _inputs.x || inputs.y != _inputs.y || inputs.width != _inputs.width ||
                            inputs.height != _inputs.height || inputs.rotation != _inputs.rotation;
    // Stored even when the box is unchanged, so a new canvas size still reaches fractions().
    _inputs = inputs;
    if (!boxChanged)
        return;
    _x = inputs.x;
    _y = inputs.y;
    _w = inputs.width;
    _h = inputs.height;
    _rotation = inputs.rotation;
}

QPointF LayerBox::center() const { return QPointF(_x + _w / 2, _y + _h / 2); }

QPointF LayerBox::rotatePoint(QPointF p, QPointF c, double a) {
    const double cosA = std::cos(a);
    const double sinA = std::sin(a);
    const double dx = p.x() - c.x();
    const double dy = p.y() - c.y();
    // Standard 2-D rotation of p about c; with y pointing down, a = π/2 takes (c.x + 1, c.y) to
    // (c.x, c.y + 1), which is clockwise on screen.
    return QPointF(c.x() + dx * cosA - dy * sinA, c.y() + dx * sinA + dy * cosA);
}

QPointF LayerBox::corner(Corner which) const {
    const double cx = (which == topRight || which == bottomRight) ? _x + _w : _x;
    const double cy = (which == bottomLeft || which == bottomRight) ? _y + _h : _y;
    return rotatePoint(QPointF(cx, cy), center(), _rotation);
}

std::array<QPointF, 4> LayerBox::corners() const {
    return {corner(topLeft), corner(topRight), corner(bottomLeft), corner(bottomRight)};
}

QPointF LayerBox::rotationPoint() const {
    // The handle starts 24 px above the middle of the top edge, then turns with the box.
    return rotatePoint(QPointF(_x + _w / 2, _y - kRotationHandleDistance), center(), _rotation);
}

bool LayerBox::hits(QPointF point) const {
    return point.x() >= _x && point.x() < _x + _w && point.y() >= _y && point.y() < _y + _h;
}

void LayerBox::move(double dx, double dy) {
    _x += dx;
    _y += dy;
}

// Only horizontal pointer movement turns the box: 100 px gives 1 radian.
void LayerBox::rotate(double dx) { _rotation += dx * kRadiansPerPixel; }

void LayerBox::resize(Corner which, double dx, double dy) {
    // The pointer's movement in the box's own axes decides the size; the position follows
    // the movement as it is.
    const double a = -_rotation;
    // Turns the pointer delta by the negative rotation into box axes; at rotation π/2, dx = 0 and
    // dy = 10 give lx = 10 and ly = 0, so a right-hand corner gains 10 px of width.
    const double lx = dx * std::cos(a) - dy * std::sin(a);
    const double ly = dx * std::sin(a) + dy * std::cos(a);
    const bool left = which == topLeft || which == bottomLeft;
    const bool top = which == topLeft || which == topRight;
    if (left)
        _x += dx;
    if (top)
        _y += dy;
    // Width 30 with lx = 20 from a left corner gives 10, which is clamped to 20, while _x has
    // already moved by dx.
    _w = std::max(left ? _w - lx : _w + lx, kMinSide);
    _h = std::max(top ? _h - ly : _h + ly, kMinSide);
}

LayerBox::Fractions LayerBox::fractions() const {
    // A zero or negative canvas side gives 0 rather than a division by zero; rotation passes
    // through unscaled.
    const auto part = [](double value, double whole) { return whole > 0 ? value / whole : 0.0; };
    return Fractions{part(_x, _inputs.canvasWidth), part(_y, _inputs.canvasHeight), part(_w, _inputs.canvasWidth),
                     part(_h, _inputs.canvasHeight), _rotation};
}
