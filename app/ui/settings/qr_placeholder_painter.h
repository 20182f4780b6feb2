#pragma once

// A stylised QR code for the placement preview: a 9 x 9 grid whose three finder rings are
// always filled and whose other cells come from a generator seeded anew on every paint,
// so the pattern is the same at every size and on every repaint.
//
//   QrPlaceholderPainter { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 200 / 255) }

#include <QColor>
#include <QQuickPaintedItem>

#include <QtQml/qqmlregistration.h>

#include <array>

class QPainter;

class QrPlaceholderPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The colour of the dark cells.
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    static constexpr int kCells = 9;

    explicit QrPlaceholderPainter(QQuickItem *parent = nullptr);

    QColor color() const { return _color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

    // Which cells are dark, row by row from the top.
    static std::array<bool, kCells * kCells> pattern();
    // Paints the pattern into a square of `side` at the painter's origin.
    static void paintPattern(QPainter &painter, double side, const QColor &color);

signals:
    void colorChanged();

private:
    QColor _color = Qt::black;
};
