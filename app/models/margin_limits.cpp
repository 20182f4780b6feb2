/*
 * Checks print adjustments against fixed ranges, either as a MarginConfig or as a raw printer
 * option record, and returns the first problem as text naming the option key. Both paths check the
 * pixel keys first, then the millimetre keys in table order. The offset limit is derived from the
 * two bleeds. The record check also verifies that each value is a number or readable text before
 * testing ranges, and the clamp helpers apply the same bounds.
 */
#include "models/margin_limits.h"

#include <algorithm>
#include <cmath>

using namespace model_json;

namespace margin_limits {

namespace {

struct MmKey {
    const char *optionKey;
    std::optional<double> MarginConfig::*member;
    // Kind selects which range rangeProblem applies to the key.
    enum Kind { Margin, Bleed, Offset } kind;
};

// Order matters: optionRecordProblem reads the bleeds at indices 4 and 5, and problems are
// reported in this order.
constexpr MmKey kMmKeys[] = {
    {"page-top", &MarginConfig::topMm, MmKey::Margin},
    {"page-bottom", &MarginConfig::bottomMm, MmKey::Margin},
    {"page-left", &MarginConfig::leftMm, MmKey::Margin},
    {"page-right", &MarginConfig::rightMm, MmKey::Margin},
    {"bleed-horizontal", &MarginConfig::bleedHorizontalMm, MmKey::Bleed},
    {"bleed-vertical", &MarginConfig::bleedVerticalMm, MmKey::Bleed},
    {"offset-x", &MarginConfig::offsetXMm, MmKey::Offset},
    {"offset-y", &MarginConfig::offsetYMm, MmKey::Offset},
};

struct PixelKey {
    const char *optionKey;
    std::optional<int> MarginConfig::*member;
};

constexpr PixelKey kPixelKeys[] = {
    {"scale", &MarginConfig::scalePixels},
    {"offset-x-px", &MarginConfig::offsetXPixels},
    {"offset-y-px", &MarginConfig::offsetYPixels},
};

// Fifteen significant digits print 2.5 as "2.5" instead of with a long binary tail.
QString number(double value) { return QString::number(value, 'g', 15); }

std::optional<QString> rangeProblem(const char *key, double value, MmKey::Kind kind, double offsetLimit) {
    const QString name = QStringLiteral("\"%1\"").arg(QLatin1String(key));
    switch (kind) {
    case MmKey::Margin:
        if (value < kMarginMinMm || value > kMarginMaxMm)
            return QStringLiteral("%1 %2 mm is outside 0 to 50 mm").arg(name, number(value));
        break;
    case MmKey::Bleed:
        if (value < -kBleedMaxMm || value > kBleedMaxMm)
            return QStringLiteral("%1 %2 mm is outside -10 to 10 mm").arg(name, number(value));
        break;
    case MmKey::Offset:
        // With no bleed the limit is 0, so any non-zero offset gets a message asking for a bleed
        // instead of a range of -0 to 0.
        if (std::fabs(value) > offsetLimit && offsetLimit == 0)
            return QStringLiteral("%1 %2 mm needs a bleed that is not 0").arg(name, number(value));
        // Example: bleeds of 3 and -2 mm give a limit of 2, so an offset of 2.5 is refused and -2
        // is accepted.
        if (std::fabs(value) > offsetLimit)
            return QStringLiteral("%1 %2 mm is outside -%3 to %3 mm (the smaller bleed)")
                .arg(name, number(value), number(offsetLimit));
        break;
    }
    return std::nullopt;
}

std::optional<QString> pixelProblem(const char *key, double value) {
    if (value >= -kPixelLimit && value <= kPixelLimit)
        return std::nullopt;
    // Whole values below 1e15 print as integers; larger ones use six significant digits, where a
    // cast to qint64 could overflow.
    const QString text = std::fabs(value) < 1e15 ? QString::number(static_cast<qint64>(value))
                                                  : QString::number(value, 'g', 6);
    return QStringLiteral("\"%1\" %2 px is outside -10000 to 10000 px").arg(QLatin1String(key), text);
}

} // namespace

double maxOffsetMm(std::optional<double> bleedHorizontalMm, std::optional<double> bleedVerticalMm) {
    const double h = bleedHorizontalMm ? std::fabs(*bleedHorizontalMm) : 0.0;
    const double v = bleedVerticalMm ? std::fabs(*bleedVerticalMm) : 0.0;
    // With both bleeds set it takes the smaller magnitude (3 and -2 give 2); otherwise it takes
    // whichever is non-zero, or 0 when neither is.
    if (h > 0 && v > 0)
        return std::min(h, v);
    return h > 0 ? h : v;
}

double clampMargin(double mm) { return std::clamp(mm, kMarginMinMm, kMarginMaxMm); }
double clampBleed(double mm) { return std::clamp(mm, -kBleedMaxMm, kBleedMaxMm); }
double clampOffset(double mm, double limit) { return std::clamp(mm, -limit, limit); }

std::optional<QString> problemOf(const MarginConfig &config) {
    for (const PixelKey &key : kPixelKeys)
        if (const std::optional<int> &value = config.*key.member)
            if (auto problem = pixelProblem(key.optionKey, *value))
                return problem;
    // Derived from the config's own bleeds, so each offset is judged against the bleed stored with
    // it.
    const double offsetLimit = maxOffsetMm(config.bleedHorizontalMm, config.bleedVerticalMm);
    for (const MmKey &key : kMmKeys) {
        const std::optional<double> &value = config.*key.member;
        if (!value)
            continue;
        // NaN would pass every comparison in rangeProblem, so non-finite values are refused here
        // first.
        if (!std::isfinite(*value))
            return QStringLiteral("\"%1\" is not a finite number").arg(QLatin1String(key.optionKey));
        if (auto problem = rangeProblem(key.optionKey, *value, key.kind, offsetLimit))
            return problem;
    }
    return std::nullopt;
}

std::optional<QString> optionRecordProblem(const ordered_json &record) {
    if (!record.is_object())
        return QStringLiteral("is not a map");
    // Missing and null keys both count as absent and are skipped.
    auto present = [&](const char *key) { return record.contains(key) && !record.at(key).is_null(); };
    // A number, or a text that reads as one; anything else (a list, a map, true) is refused.
    auto readNumber = [&](const char *key) -> std::optional<double> {
        const ordered_json &value = record.at(key);
        if (value.is_number())
            return value.get<double>();
        if (value.is_string())
            return parseDecimalReal(QString::fromStdString(value.get<std::string>()));
        return std::nullopt;
    };

    for (const PixelKey &key : kPixelKeys) {
        if (!present(key.optionKey))
            continue;
        const std::optional<double> value = readNumber(key.optionKey);
        // Pixel values must be whole: "12" and 12.0 pass, while 12.5 and "abc" do not.
        if (!value || !std::isfinite(*value) || std::trunc(*value) != *value)
            return QStringLiteral("\"%1\" is not a whole number: %2")
                .arg(QLatin1String(key.optionKey), textOf(record.at(key.optionKey)));
        if (auto problem = pixelProblem(key.optionKey, *value))
            return problem;
    }

    // Every millimetre value is parsed before any is range-checked, so a malformed value anywhere
    // is reported first, and both bleeds are known when the offsets are judged.
    std::optional<double> read[std::size(kMmKeys)];
    for (size_t i = 0; i < std::size(kMmKeys); ++i) {
        const char *key = kMmKeys[i].optionKey;
        if (!present(key))
            continue;
        read[i] = readNumber(key);
        if (!read[i] || !std::isfinite(*read[i]))
            return QStringLiteral("\"%1\" is not a number: %2").arg(QLatin1String(key), textOf(record.at(key)));
    }
    // Indices 4 and 5 are bleed-horizontal and bleed-vertical in kMmKeys.
    const double offsetLimit = maxOffsetMm(read[4], read[5]);
    for (size_t i = 0; i < std::size(kMmKeys); ++i)
        if (read[i])
            if (auto problem = rangeProblem(kMmKeys[i].optionKey, *read[i], kMmKeys[i].kind, offsetLimit))
                return problem;
    return std::nullopt;
}

} // namespace margin_limits
