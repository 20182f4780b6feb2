#pragma once

// The ranges a print adjustment may take, in one place: the margin editor clamps to them,
// and values from outside (the web API, ".pcfg" files, the remote configuration) are
// checked against them before anything is stored, so no stored value can make every
// later print of a size fail.

#include "models/margin_config.h"

#include <QString>

#include <optional>

namespace margin_limits {

inline constexpr double kMarginMinMm = 0.0;
inline constexpr double kMarginMaxMm = 50.0;
inline constexpr double kBleedMaxMm = 10.0;  // bleeds lie within -10...10 mm
inline constexpr int kPixelLimit = 10000;    // pixel scale and shifts from outside: -10000...10000

// How far an offset may move the picture: the smaller magnitude of the two bleeds that
// are not 0, one of them when the other is 0 or unset, 0 when both are.
double maxOffsetMm(std::optional<double> bleedHorizontalMm, std::optional<double> bleedVerticalMm);

double clampMargin(double mm);
double clampBleed(double mm);
double clampOffset(double mm, double limit);

// Why a configuration from outside is refused (naming the field), or nothing when every
// set field lies in its range.
std::optional<QString> problemOf(const MarginConfig &config);

// The same check for a printer option record (the form of "printer-options": "page-top",
// "bleed-horizontal", "scale", ...). Every millimetre key present must hold a number or a
// text that reads as one (null counts as absent); pixel keys whole numbers; all within
// their ranges. The text names the key; callers put the entry in front.
std::optional<QString> optionRecordProblem(const ordered_json &record);

} // namespace margin_limits
