#include "ui/settings/qr_placeholder_painter.h"

#include <QPainter>

#include <random>

namespace {
// The eight cells around the centre of a finder block (the centre is not part of it).
bool onFinderRing(int row, int column) {
    const auto ringOf = [](int r, int c, int top, int left) {
        const bool inBlock = r >= top && r < top + 3 && c >= left && c < left + 3;
        return inBlock && !(r == top + 1 && c == left + 1);
    };
    return ringOf(row, column, 0, 0) || ringOf(row, column, 0, 6) || ringOf(row, column, 6, 0);
}
} // namespace

QrPlaceholderPainter::QrPlaceholderPainter(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
}

void QrPlaceholderPainter::setColor(const QColor &color) {
    if (_color == color)
        return;
    _color = color;
    emit colorChanged();
    update();
}

std::array<bool, QrPlaceholderPainter::kCells * QrPlaceholderPainter::kCells> QrPlaceholderPainter::pattern() {
    // A fixed engine and one bit of each value: the same cells with every standard library
    // (a distribution's output is not fixed across them).
    std::mt19937 generator(42);
    std::array<bool, kCells * kCells> dark{};
    for (int row = 0; row < kCells; ++row)
        for (int column = 0; column < kCells; ++column)
            dark[size_t(row * kCells + column)] = onFinderRing(row, column) || (generator() & 1u) == 0;
    return dark;
}

void QrPlaceholderPainter::paintPattern(QPainter &painter, double side, const QColor &color) {
    const double cell = side / kCells;
    const auto dark = pattern();
    for (int row = 0; row < kCells; ++row)
        for (int column = 0; column < kCells; ++column)
            if (dark[size_t(row * kCells + column)])
                painter.fillRect(QRectF(column * cell, row * cell, cell, cell), color);
}

void QrPlaceholderPainter::paint(QPainter *painter) { paintPattern(*painter, width(), _color); }
