#include "ui/printers/margin_editor_model.h"

#include "models/margin_limits.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kStepMm = 0.1;

// Pixel scale and shifts within the range every stored value keeps.
int clampPixels(qint64 value) {
    return int(std::clamp<qint64>(value, -margin_limits::kPixelLimit, margin_limits::kPixelLimit));
}

std::optional<double> MarginConfig::*mmMember(MarginEditorModel::Field field) {
    switch (field) {
    case MarginEditorModel::top: return &MarginConfig::topMm;
    case MarginEditorModel::bottom: return &MarginConfig::bottomMm;
    case MarginEditorModel::left: return &MarginConfig::leftMm;
    case MarginEditorModel::right: return &MarginConfig::rightMm;
    case MarginEditorModel::bleedHorizontal: return &MarginConfig::bleedHorizontalMm;
    case MarginEditorModel::bleedVertical: return &MarginConfig::bleedVerticalMm;
    case MarginEditorModel::offsetX: return &MarginConfig::offsetXMm;
    case MarginEditorModel::offsetY: return &MarginConfig::offsetYMm;
    default: return nullptr;
    }
}

std::optional<int> MarginConfig::*pixelMember(MarginEditorModel::Field field) {
    switch (field) {
    case MarginEditorModel::scale: return &MarginConfig::scalePixels;
    case MarginEditorModel::x: return &MarginConfig::offsetXPixels;
    case MarginEditorModel::y: return &MarginConfig::offsetYPixels;
    default: return nullptr;
    }
}

} // namespace

MarginEditorModel::MarginEditorModel(const MarginConfig &initial) { updateMargins(initial); }

QStringList MarginEditorModel::texts() const { return QStringList(_texts.begin(), _texts.end()); }

std::optional<int> MarginEditorModel::readWholeNumber(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?\\d+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

std::optional<double> MarginEditorModel::readNumber(const QString &text) {
    // "1." and ".5" read as numbers, so a decimal can be typed one character at a time.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString MarginEditorModel::_formatMm(const std::optional<double> &value) {
    if (!value)
        return QString();
    // Sums of tenths can land a hair below zero; that is still "0.0", not "-0.0".
    const double shown = std::abs(*value) < 0.05 ? 0.0 : *value;
    return QString::number(shown, 'f', 1);
}

QString MarginEditorModel::formatPixels(const std::optional<int> &value) {
    return QString::number(value.value_or(0));
}

std::optional<MarginEditorModel::Field> MarginEditorModel::marginPartner(Field field) {
    switch (field) {
    case top: return bottom;
    case bottom: return top;
    case left: return right;
    case right: return left;
    default: return std::nullopt;
    }
}

bool MarginEditorModel::linkedMargin(Field field) const {
    return (field == top || field == bottom) ? linkTopBottom : linkLeftRight;
}

std::optional<double> MarginEditorModel::mmValue(const MarginConfig &config, Field field) {
    return config.*mmMember(field);
}

MarginConfig MarginEditorModel::withMm(const MarginConfig &config, Field field, double value) {
    MarginConfig next = config;
    next.*mmMember(field) = value;
    return next;
}

MarginConfig MarginEditorModel::withPixels(const MarginConfig &config, Field field, int value) {
    MarginConfig next = config;
    next.*pixelMember(field) = value;
    return next;
}

void MarginEditorModel::updateMargins(const MarginConfig &next, std::optional<Field> typing) {
    _margins = next;
    // Offsets follow the bleeds they lie in: a lower bleed (or "Off") limits them again, so
    // "Apply" never hands back an offset the station's own checks refuse to store.
    const double limit = _getMaxOffset();
    for (std::optional<double> MarginConfig::*offset : {&MarginConfig::offsetXMm, &MarginConfig::offsetYMm})
        if (_margins.*offset)
            _margins.*offset = margin_limits::clampOffset(*(_margins.*offset), limit);
    _drawn = _margins;
    _rewrite(typing);
}

void MarginEditorModel::_rewrite(std::optional<Field> typing) {
    for (int i = 0; i < kFieldCount; ++i) {
        const Field field = Field(i);
        if (typing == field) {
            // Kept while it still reads as what was stored; rewritten when the value was
            // limited to its range.
            const bool same = isPixelField(field) ? readWholeNumber(_texts[i]) == _margins.*pixelMember(field)
                                                  : readNumber(_texts[i]) == mmValue(_margins, field);
            if (same)
                continue;
        }
        _texts[i] = isPixelField(field) ? formatPixels(_margins.*pixelMember(field)) : _formatMm(mmValue(_margins, field));
    }
}

void MarginEditorModel::_storeMargin(Field field, double value) {
    MarginConfig next = withMm(_margins, field, value);
    if (linkedMargin(field))
        next = withMm(next, *marginPartner(field), value);
    updateMargins(next);
}

void MarginEditorModel::_storeBleed(Field field, double value, std::optional<Field> typing) {
    MarginConfig next = withMm(_margins, field, value);
    if (linkBleed) {
        next.bleedHorizontalMm = value;
        next.bleedVerticalMm = value;
    }
    updateMargins(next, typing);
}

void MarginEditorModel::type(Field field, const QString &text) {
    _texts[field] = text;
    if (isPixelField(field)) {
        if (const std::optional<int> value = readWholeNumber(text))
            updateMargins(withPixels(_margins, field, clampPixels(*value)), field);
        return;
    }
    const std::optional<double> value = readNumber(text);
    if (!value)
        return;
    if (isMarginField(field)) {
        // Taken at once but not drawn: the preview follows on the next stored edit.
        if (*value < margin_limits::kMarginMinMm || *value > margin_limits::kMarginMaxMm)
            return;
        _margins = withMm(_margins, field, *value);
        if (linkedMargin(field)) {
            const Field partner = *marginPartner(field);
            _margins = withMm(_margins, partner, *value);
            _texts[partner] = text;
        }
    } else if (isBleedField(field)) {
        if (*value < -margin_limits::kBleedMaxMm || *value > margin_limits::kBleedMaxMm)
            return;
        _storeBleed(field, *value, field);
    } else {
        updateMargins(withMm(_margins, field, margin_limits::clampOffset(*value, _getMaxOffset())), field);
    }
}

void MarginEditorModel::submit(Field field, const QString &text) {
    _texts[field] = text;
    if (isPixelField(field)) {
        if (const std::optional<int> value = readWholeNumber(text))
            updateMargins(withPixels(_margins, field, clampPixels(*value)));
        return;
    }
    const std::optional<double> value = readNumber(text);
    if (!value)
        return;
    if (isMarginField(field))
        _storeMargin(field, margin_limits::clampMargin(*value));
    else if (isBleedField(field))
        _storeBleed(field, margin_limits::clampBleed(*value), std::nullopt);
    else
        updateMargins(withMm(_margins, field, margin_limits::clampOffset(*value, _getMaxOffset())));
}

bool MarginEditorModel::canStep(Field field) const {
    if (field == offsetX || field == offsetY)
        return margin_limits::maxOffsetMm(_drawn.bleedHorizontalMm, _drawn.bleedVerticalMm) > 0;
    return true;
}

void MarginEditorModel::step(Field field, int direction) {
    if (!canStep(field))
        return;
    if (isPixelField(field)) {
        // In a wider type than the value, so "+" at the end of the range stays there.
        const qint64 next = qint64((_drawn.*pixelMember(field)).value_or(0)) + direction;
        updateMargins(withPixels(_margins, field, clampPixels(next)));
        return;
    }
    const double value = mmValue(_drawn, field).value_or(0) + direction * kStepMm;
    if (isMarginField(field))
        _storeMargin(field, margin_limits::clampMargin(value));
    else if (isBleedField(field))
        _storeBleed(field, margin_limits::clampBleed(value), std::nullopt);
    else
        updateMargins(withMm(_margins, field, margin_limits::clampOffset(value, _getMaxOffset())));
}

void MarginEditorModel::center() {
    MarginConfig next = _margins;
    next.offsetXPixels = 0;
    next.offsetYPixels = 0;
    updateMargins(next);
}

void MarginEditorModel::resetAll() {
    updateMargins(MarginConfig{0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
}

void MarginEditorModel::bleedPreset(double horizontal, double vertical) {
    MarginConfig next = _margins;
    next.bleedHorizontalMm = horizontal;
    next.bleedVerticalMm = vertical;
    updateMargins(next);
}

double MarginEditorModel::_getMaxOffset() const {
    return margin_limits::maxOffsetMm(_margins.bleedHorizontalMm, _margins.bleedVerticalMm);
}

bool MarginEditorModel::showsOffsets() const {
    const auto shown = [](const std::optional<double> &value) { return value && *value != 0; };
    return shown(_drawn.bleedHorizontalMm) || shown(_drawn.bleedVerticalMm);
}

int MarginEditorModel::marginPixels(Field field, int dpiHorizontal, int dpiVertical) const {
    if (!isMarginField(field))
        return 0;
    const int dpi = (field == top || field == bottom) ? dpiVertical : dpiHorizontal;
    return MarginConfig::mmToPixels(dpi, mmValue(_drawn, field).value_or(0));
}
