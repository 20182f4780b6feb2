#pragma once

// The margin editor's paper layout for QML: where the drag bands lie over the preview,
// which band a press takes and the margins after a pointer move, from the same rule the
// preview paints with.
//
//   PreviewGeometry { id: geometry; boxWidth: width; boxHeight: height
//                     widthMm: 152; heightMm: 102; margins: editor.drawnMargins }

#include "ui/printers/margin_geometry.h"

#include <QObject>
#include <QRectF>
#include <QVariantMap>

#include <QtQml/qqmlregistration.h>

class PreviewGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double boxWidth READ boxWidth WRITE setBoxWidth NOTIFY layoutChanged)
    Q_PROPERTY(double boxHeight READ boxHeight WRITE setBoxHeight NOTIFY layoutChanged)
    Q_PROPERTY(double widthMm READ widthMm WRITE setWidthMm NOTIFY layoutChanged)
    Q_PROPERTY(double heightMm READ heightMm WRITE setHeightMm NOTIFY layoutChanged)
    // MarginConfig JSON (set fields only).
    Q_PROPERTY(QVariantMap margins READ margins WRITE setMargins NOTIFY layoutChanged)
    // Screen pixels per millimetre, and the pictured paper.
    Q_PROPERTY(double scale READ scale NOTIFY layoutChanged)
    Q_PROPERTY(QRectF paper READ paper NOTIFY layoutChanged)
    // The bands, indexed by edge: 0 top, 1 bottom, 2 left, 3 right.
    Q_PROPERTY(QVariantList bands READ bands NOTIFY layoutChanged)
public:
    explicit PreviewGeometry(QObject *parent = nullptr) : QObject(parent) {}

    double boxWidth() const { return _boxWidth; }
    void setBoxWidth(double value);
    double boxHeight() const { return _boxHeight; }
    void setBoxHeight(double value);
    double widthMm() const { return _widthMm; }
    void setWidthMm(double value);
    double heightMm() const { return _heightMm; }
    void setHeightMm(double value);
    QVariantMap margins() const { return _marginsMap; }
    void setMargins(const QVariantMap &value);
    double scale() const { return _layout.scale; }
    QRectF paper() const { return _layout.paper; }
    QVariantList bands() const;

    // The edge whose band holds the point, or -1.
    Q_INVOKABLE int hitTestEdge(double x, double y) const;
    // The margins (JSON) after a move of (dx, dy) on `edge`: limited to 0...a quarter of the
    // dimension, with the linked partner, all four snapped to 0.1 mm.
    Q_INVOKABLE QVariantMap newMargins(int edge, double dx, double dy, bool linkLeftRight, bool linkTopBottom) const;
    // The simplified preview's photo box as a fraction of its paper box.
    Q_INVOKABLE static double fallbackPhotoFraction(int scalePixels);

    const MarginConfig &config() const { return _margins; }

signals:
    void layoutChanged();

private:
    void _relayout();
    void _setNumber(double &member, double value);

    double _boxWidth = 0;
    double _boxHeight = 0;
    double _widthMm = 0;
    double _heightMm = 0;
    QVariantMap _marginsMap;
    MarginConfig _margins;
    margin_geometry::PaperLayout _layout;
};
