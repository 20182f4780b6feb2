#include "ui/settings/qr_placement_editor.h"

#include "ui/json_variant.h"

#include <algorithm>
#include <cmath>

namespace qr_placement_editor {

QString EditableSize::key() const {
    // std::round takes halves away from zero.
    return QString::number(qint64(std::round(widthIn))) + QLatin1Char('x') +
           QString::number(qint64(std::round(heightIn)));
}

const std::vector<EditableSize> &editableSizes() {
    static const std::vector<EditableSize> sizes{
        {QStringLiteral("6×4 landscape"), 6, 4}, {QStringLiteral("4×6 portrait"), 4, 6},
        {QStringLiteral("2×6 strip"), 2, 6},     {QStringLiteral("6×8 portrait"), 6, 8},
        {QStringLiteral("8×6 landscape"), 8, 6}, {QStringLiteral("7×5 landscape"), 7, 5},
        {QStringLiteral("5×7 portrait"), 5, 7},
    };
    return sizes;
}

QSizeF fitCanvas(double maxWidth, double maxHeight, double ratio) {
    // A comparison with a ratio that is not a number is false: the height-bound branch.
    if (ratio > maxWidth / maxHeight)
        return {maxWidth, maxWidth / ratio};
    return {ratio * maxHeight, maxHeight};
}

QRectF qrSquare(const QSizeF &canvas, const QrPlacement &placement) {
    const double shorter = std::min(canvas.width(), canvas.height());
    const double side = placement.sizeFraction * shorter;
    const QrSquareOrigin origin = qrSquareTopLeft(canvas.width(), canvas.height(), side,
                                                  placement.marginFraction * shorter, placement.anchor, placement.x,
                                                  placement.y);
    return {origin.x, origin.y, side, side};
}

QPointF dragPosition(const QSizeF &canvas, double side, double left, double top) {
    const double w = canvas.width(), h = canvas.height();
    if (!(w > 0) || !(h > 0))
        return {0, 0};
    const double x = std::clamp(left, 0.0, std::max(0.0, w - side));
    const double y = std::clamp(top, 0.0, std::max(0.0, h - side));
    return {x / w, y / h};
}

double sliderPosition(double sizeFraction) {
    if (std::isnan(sizeFraction))
        return kMinSizeFraction;
    return std::clamp(sizeFraction, kMinSizeFraction, kMaxSizeFraction);
}

QString percentText(double sizeFraction) {
    return QString::number(qint64(std::round(sizeFraction * 100))) + QLatin1Char('%');
}

QVariantList toVariant(const QrPlacements &placements) {
    QVariantList list;
    for (const auto &[key, placement] : placements)
        list << QVariantMap{{QStringLiteral("key"), key},
                            {QStringLiteral("placement"), json_variant::toVariant(placement.toMap())}};
    return list;
}

QrPlacements fromVariant(const QVariantList &list) {
    QrPlacements placements;
    for (const QVariant &item : list) {
        const QVariantMap entry = json_variant::plain(item).toMap();
        const QVariant key = entry.value(QStringLiteral("key"));
        const QVariant placement = json_variant::plain(entry.value(QStringLiteral("placement")));
        if (key.typeId() != QMetaType::QString || placement.typeId() != QMetaType::QVariantMap)
            continue;
        placements.emplace_back(key.toString(), QrPlacement::fromMap(json_variant::fromVariant(placement)));
    }
    return placements;
}

} // namespace qr_placement_editor

using namespace qr_placement_editor;

QrPlacementEditorBackend::QrPlacementEditorBackend(QObject *parent) : QObject(parent) {}

void QrPlacementEditorBackend::setArguments(const QVariantMap &arguments) {
    _arguments = arguments;
    QrPlacements placements;
    bool readable = true;
    try {
        placements = fromVariant(json_variant::plain(arguments.value(QStringLiteral("placements"))).toList());
    } catch (const std::exception &) {
        // Neither half a map nor an empty one that "Save" would store over them.
        placements.clear();
        readable = false;
    }
    setPlacements(placements);
    _readable = readable;
    emit changed();
}

void QrPlacementEditorBackend::setPlacements(const QrPlacements &placements) {
    _placements = placements;
    _selected = 0;
    _readable = true;
    emit changed();
}

QVariantList QrPlacementEditorBackend::sizes() const {
    QVariantList list;
    for (const EditableSize &size : editableSizes())
        list << QVariantMap{{QStringLiteral("label"), size.label},
                            {QStringLiteral("key"), size.key()}};
    return list;
}

QStringList QrPlacementEditorBackend::customizedKeys() const {
    QStringList keys;
    for (const auto &entry : _placements)
        keys << entry.first;
    return keys;
}

void QrPlacementEditorBackend::selectSize(int index) {
    if (index < 0 || index >= int(editableSizes().size()) || index == _selected)
        return;
    _selected = index;
    emit changed();
}

double QrPlacementEditorBackend::ratio() const {
    const EditableSize &size = editableSizes()[size_t(_selected)];
    return size.widthIn / size.heightIn;
}

QVariantMap QrPlacementEditorBackend::current() const {
    return json_variant::toVariant(_currentPlacement().toMap()).toMap();
}

double QrPlacementEditorBackend::sliderValue() const { return sliderPosition(_currentPlacement().sizeFraction); }

QString QrPlacementEditorBackend::percentText() const {
    return qr_placement_editor::percentText(_currentPlacement().sizeFraction);
}

QString QrPlacementEditorBackend::customizedText() const {
    if (_placements.empty())
        return {};
    return QString::number(_placements.size()) + QStringLiteral(" customized");
}

bool QrPlacementEditorBackend::canReset() const { return _find(_selectedKey()) != nullptr; }

void QrPlacementEditorBackend::setSizeFraction(double fraction) {
    if (std::isnan(fraction))
        return;
    // The slider moves in steps of 0.01; its value carries the binary fraction's noise.
    const double stepped = std::round(sliderPosition(fraction) * 100) / 100;
    _updateCurrent(_currentPlacement().copyWith({.sizeFraction = stepped}));
}

void QrPlacementEditorBackend::snapTo(const QString &anchor) {
    _updateCurrent(_currentPlacement().clearFreeform().copyWith({.anchor = anchor}));
}

void QrPlacementEditorBackend::dragSquareTo(double width, double height, double left, double top) {
    const QrPlacement placement = _currentPlacement();
    const QPointF free = dragPosition(QSizeF(width, height), placement.sizeFraction * std::min(width, height), left, top);
    _updateCurrent(placement.copyWith({.x = free.x(), .y = free.y()}));
}

QRectF QrPlacementEditorBackend::square(double width, double height, const QVariantMap &) const {
    return qrSquare(QSizeF(width, height), _currentPlacement());
}

QrPlacement QrPlacementEditorBackend::_currentPlacement() const {
    const QrPlacement *found = _find(_selectedKey());
    return found ? *found : QrPlacement::defaults();
}

void QrPlacementEditorBackend::_updateCurrent(const QrPlacement &placement) {
    const QString key = _selectedKey();
    auto it = std::find_if(_placements.begin(), _placements.end(), [&](const auto &entry) { return entry.first == key; });
    if (it != _placements.end())
        it->second = placement;
    else
        _placements.emplace_back(key, placement);
    emit changed();
}

void QrPlacementEditorBackend::_resetCurrent() {
    const QString key = _selectedKey();
    const auto before = _placements.size();
    std::erase_if(_placements, [&](const auto &entry) { return entry.first == key; });
    if (_placements.size() != before)
        emit changed();
}

QString QrPlacementEditorBackend::_selectedKey() const { return editableSizes()[size_t(_selected)].key(); }

const QrPlacement *QrPlacementEditorBackend::_find(const QString &key) const {
    for (const auto &[k, placement] : _placements)
        if (k == key)
            return &placement;
    return nullptr;
}
