#pragma once

// The QML side of one layer box on the designer's canvas: the box's inputs from the
// design (in canvas pixels), its own values while it is dragged, the turned handle points,
// and `reported` after every drag step with fractions of the canvas.
//
//   LayerBoxState {
//       id: state
//       canvasWidth: canvas.width; canvasHeight: canvas.height
//       inputX: boxX * canvas.width; ...
//       onReported: (x, y, w, h, r) => designer.setLayerBox(layerId, false, x, y, w, h, r)
//   }
//   Item { x: state.boxX; y: state.boxY; width: state.boxWidth; ... }

#include "imaging/pass_layer_box.h"

#include <QObject>
#include <QPointF>

#include <QtQml/qqmlregistration.h>

class LayerBoxState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double canvasWidth READ canvasWidth WRITE setCanvasWidth NOTIFY inputsChanged)
    Q_PROPERTY(double canvasHeight READ canvasHeight WRITE setCanvasHeight NOTIFY inputsChanged)
    Q_PROPERTY(double inputX READ inputX WRITE setInputX NOTIFY inputsChanged)
    Q_PROPERTY(double inputY READ inputY WRITE setInputY NOTIFY inputsChanged)
    Q_PROPERTY(double inputWidth READ inputWidth WRITE setInputWidth NOTIFY inputsChanged)
    Q_PROPERTY(double inputHeight READ inputHeight WRITE setInputHeight NOTIFY inputsChanged)
    Q_PROPERTY(double inputRotation READ inputRotation WRITE setInputRotation NOTIFY inputsChanged)
    Q_PROPERTY(double boxX READ boxX NOTIFY boxChanged)
    Q_PROPERTY(double boxY READ boxY NOTIFY boxChanged)
    Q_PROPERTY(double boxWidth READ boxWidth NOTIFY boxChanged)
    Q_PROPERTY(double boxHeight READ boxHeight NOTIFY boxChanged)
    // Radians, and degrees for Item.rotation.
    Q_PROPERTY(double boxRotation READ boxRotation NOTIFY boxChanged)
    Q_PROPERTY(double boxDegrees READ boxDegrees NOTIFY boxChanged)
    Q_PROPERTY(QPointF topLeft READ topLeft NOTIFY boxChanged)
    Q_PROPERTY(QPointF topRight READ topRight NOTIFY boxChanged)
    Q_PROPERTY(QPointF bottomLeft READ bottomLeft NOTIFY boxChanged)
    Q_PROPERTY(QPointF bottomRight READ bottomRight NOTIFY boxChanged)
    Q_PROPERTY(QPointF rotationPoint READ rotationPoint NOTIFY boxChanged)
public:
    explicit LayerBoxState(QObject *parent = nullptr) : QObject(parent) {}

    double canvasWidth() const { return _box.inputs().canvasWidth; }
    double canvasHeight() const { return _box.inputs().canvasHeight; }
    double inputX() const { return _box.inputs().x; }
    double inputY() const { return _box.inputs().y; }
    double inputWidth() const { return _box.inputs().width; }
    double inputHeight() const { return _box.inputs().height; }
    double inputRotation() const { return _box.inputs().rotation; }
    void setCanvasWidth(double v) { _set(&LayerBox::Inputs::canvasWidth, v); }
    void setCanvasHeight(double v) { _set(&LayerBox::Inputs::canvasHeight, v); }
    void setInputX(double v) { _set(&LayerBox::Inputs::x, v); }
    void setInputY(double v) { _set(&LayerBox::Inputs::y, v); }
    void setInputWidth(double v) { _set(&LayerBox::Inputs::width, v); }
    void setInputHeight(double v) { _set(&LayerBox::Inputs::height, v); }
    void setInputRotation(double v) { _set(&LayerBox::Inputs::rotation, v); }

    double boxX() const { return _box.x(); }
    double boxY() const { return _box.y(); }
    double boxWidth() const { return _box.width(); }
    double boxHeight() const { return _box.height(); }
    double boxRotation() const { return _box.rotation(); }
    double boxDegrees() const;
    QPointF topLeft() const { return _box.corner(LayerBox::topLeft); }
    QPointF topRight() const { return _box.corner(LayerBox::topRight); }
    QPointF bottomLeft() const { return _box.corner(LayerBox::bottomLeft); }
    QPointF bottomRight() const { return _box.corner(LayerBox::bottomRight); }
    QPointF rotationPoint() const { return _box.rotationPoint(); }

    // Drag steps, by the pointer's movement since the last one in canvas pixels. Each
    // changes the box and reports once.
    Q_INVOKABLE void move(double dx, double dy);
    Q_INVOKABLE void rotate(double dx);
    // corner: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
    Q_INVOKABLE void resize(int corner, double dx, double dy);
    // Whether a point in canvas pixels lies in the area that takes taps and drags.
    Q_INVOKABLE bool hits(double x, double y) const { return _box.hits(QPointF(x, y)); }

signals:
    void inputsChanged();
    void boxChanged();
    void reported(double x, double y, double width, double height, double rotation);

private:
    void _set(double LayerBox::Inputs::*field, double value);
    void _report();

    LayerBox _box;
};
