#pragma once

#include "models/model_json.h"

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <optional>

// The print adjustment of one printer, size and mode. Pixel mode when any pixel field is
// set (grow/shrink and shift the picture by pixels); millimetre mode otherwise (page
// margins, bleed and offsets in mm). Every field is optional.
class MarginConfig {
public:
    std::optional<int> scalePixels{};
    std::optional<int> offsetXPixels{};
    std::optional<int> offsetYPixels{};
    std::optional<double> topMm{};
    std::optional<double> bottomMm{};
    std::optional<double> leftMm{};
    std::optional<double> rightMm{};
    std::optional<double> bleedHorizontalMm{};
    std::optional<double> bleedVerticalMm{};
    std::optional<double> offsetXMm{};
    std::optional<double> offsetYMm{};

    // copyWith arguments: left out keeps, std::nullopt clears, a value sets.
    struct Changes {
        Patch<int> scalePixels{};
        Patch<int> offsetXPixels{};
        Patch<int> offsetYPixels{};
        Patch<double> topMm{};
        Patch<double> bottomMm{};
        Patch<double> leftMm{};
        Patch<double> rightMm{};
        Patch<double> bleedHorizontalMm{};
        Patch<double> bleedVerticalMm{};
        Patch<double> offsetXMm{};
        Patch<double> offsetYMm{};
    };

    bool isPixelMode() const { return scalePixels || offsetXPixels || offsetYPixels; }
    bool isEmpty() const;
    bool hasOffset() const;

    // `other`'s fields win where set; an empty `other` leaves the receiver as it is.
    MarginConfig mergeWith(const MarginConfig &other) const;
    MarginConfig copyWith(const Changes &changes) const;

    // mm at dpi, rounded half away from zero; 0 when dpi is 0 or less.
    static int mmToPixels(int dpi, double mm);

    // {"scalePixels": 3, "topMm": 2.5, ...}: set fields only, integers stay integers.
    ordered_json toJson() const;
    // Missing/null keys are absent; pixel fields take the integer part of any number;
    // other kinds raise ModelTypeError.
    static MarginConfig fromJson(const ordered_json &map);

    // The printer option record's form: {"scale": 3, "page-top": 3, ...}, millimetres
    // rounded to whole numbers half away from zero.
    ordered_json toWindowsOptionsMap() const;
    // Values are read through their text: an unparsable pixel value is absent, an
    // unparsable millimetre value raises ModelFormatError.
    static MarginConfig fromWindowsOptionsMap(const ordered_json &map);

    // Log text, e.g. "MarginConfig.simple(scale: 3px, x: null px, ...)".
    QString toString() const;

    bool operator==(const MarginConfig &other) const = default;
};

size_t qHash(const MarginConfig &config, size_t seed = 0) noexcept;

template <>
struct std::hash<MarginConfig> {
    size_t operator()(const MarginConfig &config) const noexcept { return qHash(config); }
};
