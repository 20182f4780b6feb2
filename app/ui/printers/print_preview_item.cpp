#include "ui/printers/print_preview_item.h"

#include "platform/log.h"
#include "ui/json_variant.h"

#include <QMetaObject>

#include <algorithm>
#include <stdexcept>

PreviewPaintItem::PreviewPaintItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void PreviewPaintItem::_setInputs(const print_preview::Inputs &inputs) {
    const bool repaint = print_preview::shouldRepaint(_inputs, inputs);
    _inputs = inputs;
    if (repaint) {
        update();
        emit inputsChanged();
    }
}

void PreviewPaintItem::setWidthMm(double value) { _setInput(&print_preview::Inputs::widthMm, value); }

void PreviewPaintItem::setHeightMm(double value) { _setInput(&print_preview::Inputs::heightMm, value); }

void PreviewPaintItem::setMargins(const QVariantMap &value) {
    print_preview::Inputs next = _inputs;
    try {
        next.margins = MarginConfig::fromJson(json_variant::fromVariant(value));
    } catch (const std::exception &error) {
        devLog(QStringLiteral("[printers] The preview got unreadable margins: ") + QString::fromUtf8(error.what()));
        return;
    }
    _margins = value;
    _setInputs(next);
}

QVariantList PreviewPaintItem::dpi() const { return {_inputs.dpiHorizontal, _inputs.dpiVertical}; }

void PreviewPaintItem::setDpi(const QVariantList &value) {
    print_preview::Inputs next = _inputs;
    // Only whole numbers reach the painter; anything else is an unknown resolution.
    const auto read = [&](int index) {
        if (index >= value.size())
            return 0;
        bool ok = false;
        const double number = value.at(index).toDouble(&ok);
        return ok && number > 0 && number < 1e6 ? int(number) : 0;
    };
    next.dpiHorizontal = read(0);
    next.dpiVertical = read(1);
    _setInputs(next);
}

void PreviewPaintItem::setStrip(bool value) { _setInput(&print_preview::Inputs::strip, value); }

void PreviewPaintItem::setSafeZone(bool value) { _setInput(&print_preview::Inputs::safeZone, value); }

void PreviewPaintItem::setFailPaint(bool value) {
    if (_failPaint == value)
        return;
    _failPaint = value;
    update();
    emit inputsChanged();
}

void PreviewPaintItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void PreviewPaintItem::paint(QPainter *painter) {
    // Runs on the render thread while the item's thread waits: report back through the
    // item's own event loop, never by calling into QML from here.
    const bool fail = _failPaint;
    const print_preview::SafePainterWrapper wrapper(_inputs, {}, [fail] {
        if (fail)
            throw std::runtime_error("paint failure asked for by a test");
    });
    const double room = std::clamp(_sideRoom, 0.0, width() / 2);
    painter->translate(room, 0);
    const bool ok = wrapper.paint(*painter, QSizeF(width() - 2 * room, height()));
    QMetaObject::invokeMethod(this, [this, ok] { _countPaint(!ok); }, Qt::QueuedConnection);
}

void PreviewPaintItem::setSideRoom(double value) {
    if (value == _sideRoom)
        return;
    _sideRoom = value;
    update();
    emit sideRoomChanged();
}

void PreviewPaintItem::_countPaint(bool failed) {
    ++_paintCount;
    emit painted();
    if (failed)
        emit paintFailed();
}
