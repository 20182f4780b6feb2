#pragma once

// The margin editor's preview picture as a Qt Quick item: a texture of its own, so the
// fields beside it change without repainting it, repainted only when what it shows
// changes. A paint that fails shows the grey error frame and reports paintFailed(); the
// canvas around it then switches to the simplified preview.
//
//   PreviewPaintItem { widthMm: 152; heightMm: 102; margins: backend.margins; dpi: [300, 300] }

#include "ui/printers/print_preview_painter.h"

#include <QQuickPaintedItem>
#include <QVariantList>
#include <QVariantMap>

#include <QtQml/qqmlregistration.h>

class PreviewPaintItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double widthMm READ widthMm WRITE setWidthMm NOTIFY inputsChanged)
    Q_PROPERTY(double heightMm READ heightMm WRITE setHeightMm NOTIFY inputsChanged)
    // MarginConfig JSON (set fields only).
    Q_PROPERTY(QVariantMap margins READ margins WRITE setMargins NOTIFY inputsChanged)
    // [horizontal, vertical] dots per inch.
    Q_PROPERTY(QVariantList dpi READ dpi WRITE setDpi NOTIFY inputsChanged)
    Q_PROPERTY(bool strip READ strip WRITE setStrip NOTIFY inputsChanged)
    Q_PROPERTY(bool safeZone READ safeZone WRITE setSafeZone NOTIFY inputsChanged)
    // Tests: every paint fails.
    Q_PROPERTY(bool failPaint READ failPaint WRITE setFailPaint NOTIFY inputsChanged)
    // Width on either side of the paper's box, inside this item, that only the edge labels
    // reach into ("RIGHT →" is wider than the room the box leaves beside a tall paper).
    Q_PROPERTY(double sideRoom READ sideRoom WRITE setSideRoom NOTIFY sideRoomChanged)
    // Paints so far (tests: a rebuild with nothing changed paints nothing).
    Q_PROPERTY(int paintCount READ paintCount NOTIFY painted)
public:
    explicit PreviewPaintItem(QQuickItem *parent = nullptr);

    double widthMm() const { return _inputs.widthMm; }
    void setWidthMm(double value);
    double heightMm() const { return _inputs.heightMm; }
    void setHeightMm(double value);
    QVariantMap margins() const { return _margins; }
    void setMargins(const QVariantMap &value);
    QVariantList dpi() const;
    void setDpi(const QVariantList &value);
    bool strip() const { return _inputs.strip; }
    void setStrip(bool value);
    bool safeZone() const { return _inputs.safeZone; }
    void setSafeZone(bool value);
    bool failPaint() const { return _failPaint; }
    void setFailPaint(bool value);
    int paintCount() const { return _paintCount; }
    double sideRoom() const { return _sideRoom; }
    void setSideRoom(double value);

    void paint(QPainter *painter) override;

signals:
    void inputsChanged();
    void painted();
    void sideRoomChanged();
    // A paint failed (reported on the item's thread after the frame).
    void paintFailed();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void _setInputs(const print_preview::Inputs &inputs);
    template <typename T>
    void _setInput(T print_preview::Inputs::*member, T value) {
        print_preview::Inputs next = _inputs;
        next.*member = value;
        _setInputs(next);
    }
    void _countPaint(bool failed);

    print_preview::Inputs _inputs;
    QVariantMap _margins;
    bool _failPaint = false;
    double _sideRoom = 0;
    int _paintCount = 0;
};
