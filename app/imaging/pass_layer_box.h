#pragma once

// The movable, resizable and turnable box of one layer (or one QR caption) on the photo
// pass designer's canvas, in canvas pixels. The box keeps its own five values while the
// operator drags; the designer hears each change as fractions of the canvas.
//
//   LayerBox box({.canvasWidth = 300, .canvasHeight = 900, .x = 30, .y = 90, .width = 240, .height = 60});
//   box.resize(LayerBox::bottomRight, 10, 0);
//   const LayerBox::Fractions f = box.fractions();   // what the design stores
//
// Rotation is in radians, clockwise on screen, about the box's centre, and is never
// wrapped. Width and height never drop below 20 px through a resize; the position still
// follows the pointer then, so a box dragged by a corner past that minimum slides.

#include <QPointF>
#include <QRectF>

#include <array>

class LayerBox {
public:
    static constexpr double kMinSide = 20;
    static constexpr double kRotationHandleDistance = 24; // beyond the middle of the top edge
    static constexpr double kRadiansPerPixel = 0.01;

    enum Corner { topLeft = 0, topRight = 1, bottomLeft = 2, bottomRight = 3 };

    struct Inputs {
        double canvasWidth = 0;
        double canvasHeight = 0;
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        double rotation = 0;
        bool operator==(const Inputs &) const = default;
    };
    struct Fractions {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        double rotation = 0;
        bool operator==(const Fractions &) const = default;
    };

    LayerBox() = default;
    explicit LayerBox(const Inputs &inputs);

    // New inputs from a rebuild of the designer: when any of the five box values differs
    // from the previous inputs, the box takes all five; otherwise it keeps its own, so a
    // rebuild in the middle of a drag does not pull the box back.
    void setInputs(const Inputs &inputs);
    const Inputs &inputs() const { return _inputs; }

    double x() const { return _x; }
    double y() const { return _y; }
    double width() const { return _w; }
    double height() const { return _h; }
    double rotation() const { return _rotation; }

    QPointF center() const;
    static QPointF rotatePoint(QPointF point, QPointF center, double angle);
    // The corners and the rotation point, turned with the box.
    QPointF corner(Corner corner) const;
    std::array<QPointF, 4> corners() const;
    QPointF rotationPoint() const;
    // The area that takes taps and drags: the unturned rectangle.
    QRectF hitArea() const { return QRectF(_x, _y, _w, _h); }
    bool hits(QPointF point) const;

    // Drags, by the pointer's movement since the last update in canvas pixels.
    void move(double dx, double dy);
    void rotate(double dx);
    void resize(Corner corner, double dx, double dy);

    // The box as the design stores it.
    Fractions fractions() const;

private:
    Inputs _inputs;
    double _x = 0;
    double _y = 0;
    double _w = 0;
    double _h = 0;
    double _rotation = 0;
};
