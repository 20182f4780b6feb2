/*
 * Names the print enums and builds a PrintSize from one reply map of the printing channel.
 */
#include "models/print_size.h"

QString printModeName(PrintMode mode) {
    return mode == PrintMode::strip ? QStringLiteral("strip") : QStringLiteral("normal");
}

std::optional<PrintMode> printModeFromName(const QString &name) {
    // Only an exact "normal" or "strip" matches; anything else, including a change of case, gives
    // no mode.
    for (PrintMode mode : kPrintModes)
        if (printModeName(mode) == name)
            return mode;
    return std::nullopt;
}

QString printOrientationName(PrintOrientation orientation) {
    return orientation == PrintOrientation::landscape ? QStringLiteral("landscape") : QStringLiteral("portrait");
}

PrintOrientation PrintSize::orientation() const {
    // A width-over-height ratio of at least 1 is landscape, so 150x100 and 100x100 both count as
    // landscape.
    return _widthMm / _heightMm >= 1 ? PrintOrientation::landscape : PrintOrientation::portrait;
}

PrintSize PrintSize::fromMap(const ordered_json &map) {
    using namespace model_json;
    const QString name = requireText(map, "name");
    const ordered_json &code = map.contains("code") ? map.at("code") : ordered_json(nullptr);
    auto real = [&](const char *key) {
        const ordered_json &value = map.contains(key) ? map.at(key) : ordered_json(nullptr);
        // Only a real kind passes, so a width stored as an integer such as 100 also throws. Width
        // is read before height, so a map that is bad in both reports widthMm.
        if (!value.is_number_float())
            throw ModelTypeError("\"" + std::string(key) + "\": expected double, got " + kindOf(value));
        return value.get<double>();
    };
    const double width = real("widthMm");
    const double height = real("heightMm");
    return PrintSize(name, textOf(code), width, height);
}
