/*
 * Implements MarginConfig by walking two constant field tables instead of naming each member. Each
 * row links a member, its Changes patch, its JSON key and its printer option key, and the table
 * order is the order fields are written. Pixel fields are ints and millimetre fields doubles, so
 * each operation runs one loop per table. toJson and fromJson keep exact values. The Windows
 * options form rounds millimetres to whole numbers and reads values back through their text; range
 * and parse failures throw ModelRangeError or ModelFormatError.
 */
#include "models/margin_config.h"

#include <cmath>
#include <limits>

using namespace model_json;

namespace {

// Field table: member, JSON key, printer option key. Order is the written order.
template <typename T>
struct Field {
    // Member pointers let one loop read or write the same field in any MarginConfig or Changes.
    std::optional<T> MarginConfig::*member;
    Patch<T> MarginConfig::Changes::*patch;
    const char *jsonKey;
    const char *optionKey;
};

// A new field needs a row here or in kMmFields for isEmpty, mergeWith, copyWith and the converters
// to see it; qHash and toString name members themselves.
constexpr Field<int> kPixelFields[] = {
    {&MarginConfig::scalePixels, &MarginConfig::Changes::scalePixels, "scalePixels", "scale"},
    {&MarginConfig::offsetXPixels, &MarginConfig::Changes::offsetXPixels, "offsetXPixels", "offset-x-px"},
    {&MarginConfig::offsetYPixels, &MarginConfig::Changes::offsetYPixels, "offsetYPixels", "offset-y-px"},
};
constexpr Field<double> kMmFields[] = {
    {&MarginConfig::topMm, &MarginConfig::Changes::topMm, "topMm", "page-top"},
    {&MarginConfig::bottomMm, &MarginConfig::Changes::bottomMm, "bottomMm", "page-bottom"},
    {&MarginConfig::leftMm, &MarginConfig::Changes::leftMm, "leftMm", "page-left"},
    {&MarginConfig::rightMm, &MarginConfig::Changes::rightMm, "rightMm", "page-right"},
    {&MarginConfig::bleedHorizontalMm, &MarginConfig::Changes::bleedHorizontalMm, "bleedHorizontalMm", "bleed-horizontal"},
    {&MarginConfig::bleedVerticalMm, &MarginConfig::Changes::bleedVerticalMm, "bleedVerticalMm", "bleed-vertical"},
    {&MarginConfig::offsetXMm, &MarginConfig::Changes::offsetXMm, "offsetXMm", "offset-x"},
    {&MarginConfig::offsetYMm, &MarginConfig::Changes::offsetYMm, "offsetYMm", "offset-y"},
};

// Whole number of a finite double, or a range error when it does not fit a pixel count.
int toPixelCount(double value, const char *key) {
    // Truncates toward zero, so 3.9 gives 3 and -3.9 gives -3; NaN and infinities fail the
    // finiteness check.
    const double whole = std::trunc(value);
    if (!std::isfinite(whole) || whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
        throw ModelRangeError("\"" + std::string(key) + "\": pixel value out of range");
    return static_cast<int>(whole);
}

qint64 roundHalfAwayFromZero(double value) {
    const double r = std::round(value); // std::round rounds halves away from zero
    // The 9e15 bound stays below 2^53, where doubles still hold every integer exactly, and well
    // inside qint64.
    if (!std::isfinite(r) || std::fabs(r) > 9.0e15)
        throw ModelRangeError("millimetre value out of range");
    return static_cast<qint64>(r);
}

// Writes "null" for an unset field, so log text shows which fields were left out.
QString orNull(const std::optional<int> &v) { return v ? QString::number(*v) : QStringLiteral("null"); }
QString orNull(const std::optional<double> &v) { return v ? realText(*v) : QStringLiteral("null"); }

} // namespace

bool MarginConfig::isEmpty() const {
    for (const auto &f : kPixelFields)
        if (this->*f.member)
            return false;
    for (const auto &f : kMmFields)
        if (this->*f.member)
            return false;
    return true;
}

bool MarginConfig::hasOffset() const {
    return (offsetXMm && *offsetXMm != 0) || (offsetYMm && *offsetYMm != 0);
}

MarginConfig MarginConfig::mergeWith(const MarginConfig &other) const {
    // Shortcut only: the loops below give the same result for an empty other.
    if (other.isEmpty())
        return *this;
    MarginConfig merged = *this;
    for (const auto &f : kPixelFields)
        if (other.*f.member)
            merged.*f.member = other.*f.member;
    for (const auto &f : kMmFields)
        if (other.*f.member)
            merged.*f.member = other.*f.member;
    return merged;
}

MarginConfig MarginConfig::copyWith(const Changes &changes) const {
    MarginConfig copy;
    // Starts from a default config, and every field passes through its patch's apply, which keeps,
    // clears or replaces the current value as the Changes rules say.
    for (const auto &f : kPixelFields)
        copy.*f.member = (changes.*f.patch).apply(this->*f.member);
    for (const auto &f : kMmFields)
        copy.*f.member = (changes.*f.patch).apply(this->*f.member);
    return copy;
}

int MarginConfig::mmToPixels(int dpi, double mm) {
    if (dpi <= 0)
        return 0;
    // Example: 2.5 mm at 300 dpi is 2.5 / 25.4 * 300 ≈ 29.53, which rounds to 30.
    const double pixels = std::round(mm / 25.4 * dpi);
    // A huge mm or dpi yields a value outside int, and it is refused here instead of being cast.
    if (!std::isfinite(pixels) || pixels < std::numeric_limits<int>::min() || pixels > std::numeric_limits<int>::max())
        throw ModelRangeError("mmToPixels: result out of range");
    return static_cast<int>(pixels);
}

ordered_json MarginConfig::toJson() const {
    ordered_json json = ordered_json::object();
    for (const auto &f : kPixelFields)
        if (const auto &v = this->*f.member)
            json[f.jsonKey] = *v;
    for (const auto &f : kMmFields)
        if (const auto &v = this->*f.member)
            json[f.jsonKey] = *v;
    return json;
}

MarginConfig MarginConfig::fromJson(const ordered_json &map) {
    MarginConfig config;
    for (const auto &f : kPixelFields)
        if (const auto v = optionalReal(map, f.jsonKey))
            config.*f.member = toPixelCount(*v, f.jsonKey);
    for (const auto &f : kMmFields)
        config.*f.member = optionalReal(map, f.jsonKey);
    return config;
}

ordered_json MarginConfig::toWindowsOptionsMap() const {
    ordered_json options = ordered_json::object();
    for (const auto &f : kPixelFields)
        if (const auto &v = this->*f.member)
            options[f.optionKey] = *v;
    for (const auto &f : kMmFields)
        if (const auto &v = this->*f.member)
            options[f.optionKey] = roundHalfAwayFromZero(*v);
    return options;
}

MarginConfig MarginConfig::fromWindowsOptionsMap(const ordered_json &map) {
    if (!map.is_object())
        throw ModelTypeError("expected a map, got " + kindOf(map));
    MarginConfig config;
    for (const auto &f : kPixelFields) {
        if (isAbsent(map, f.optionKey))
            continue;
        // A pixel value that does not parse as a decimal integer, or does not fit int, is left
        // unset instead of raising.
        const auto parsed = parseDecimalInt(textOf(map.at(f.optionKey)));
        if (parsed && *parsed >= std::numeric_limits<int>::min() && *parsed <= std::numeric_limits<int>::max())
            config.*f.member = static_cast<int>(*parsed);
    }
    for (const auto &f : kMmFields) {
        if (isAbsent(map, f.optionKey))
            continue;
        const QString text = textOf(map.at(f.optionKey));
        const auto parsed = parseDecimalReal(text);
        // Unlike pixel values, a millimetre value that does not parse stops the whole read.
        if (!parsed)
            throw ModelFormatError("\"" + std::string(f.optionKey) + "\": not a number: " + text.toStdString());
        config.*f.member = *parsed;
    }
    return config;
}

QString MarginConfig::toString() const {
    // Pixel mode prints only the pixel fields, even when millimetre fields are also set.
    if (isPixelMode())
        return QStringLiteral("MarginConfig.simple(scale: %1px, x: %2px, y: %3px)")
            .arg(orNull(scalePixels), orNull(offsetXPixels), orNull(offsetYPixels));
    QString text = QStringLiteral("MarginConfig(top: %1mm, bottom: %2mm, left: %3mm, right: %4mm")
                       .arg(orNull(topMm), orNull(bottomMm), orNull(leftMm), orNull(rightMm));
    // The bleed and offset parts appear only when one of their values is set and non-zero, so a
    // margin-only config stays short.
    if ((bleedHorizontalMm && *bleedHorizontalMm != 0) || (bleedVerticalMm && *bleedVerticalMm != 0))
        text += QStringLiteral(", bleedH: %1mm, bleedV: %2mm").arg(orNull(bleedHorizontalMm), orNull(bleedVerticalMm));
    if (hasOffset())
        text += QStringLiteral(", offsetX: %1mm, offsetY: %2mm").arg(orNull(offsetXMm), orNull(offsetYMm));
    return text + QLatin1Char(')');
}

size_t qHash(const MarginConfig &c, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    // An unset field mixes in 0 and a set field its hash plus 1, so an unset field and a value
    // whose hash is 0 stay apart.
    auto field = [&](const auto &v) { seed = combine(seed, v ? qHash(*v) + 1 : size_t(0)); };
    field(c.scalePixels);
    field(c.offsetXPixels);
    field(c.offsetYPixels);
    field(c.topMm);
    field(c.bottomMm);
    field(c.leftMm);
    field(c.rightMm);
    field(c.bleedHorizontalMm);
    field(c.bleedVerticalMm);
    field(c.offsetXMm);
    field(c.offsetYMm);
    return seed;
}
