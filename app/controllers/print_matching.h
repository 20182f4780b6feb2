#pragma once

// Size matching of the print road: the paper size nearest to a photo by squared pixel
// distance. Exact hits win at once; otherwise the earliest pair wins a tie.

#include <QHashFunctions>
#include <QString>

#include <utility>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

struct MatchSize {
    int width = 0;
    int height = 0;
    bool operator==(const MatchSize &) const = default;
};

inline size_t qHash(const MatchSize &size, size_t seed = 0) noexcept {
    return qHashMulti(seed, size.width, size.height);
}

template <>
struct std::hash<MatchSize> {
    size_t operator()(const MatchSize &size) const noexcept { return qHash(size); }
};

template <typename T>
struct MatchResult {
    MatchSize candidate;
    T item;
    // 0 for an exact hit (exact is then true), else the squared pixel distance.
    qint64 score = 0;
    bool exact = false;

    // "0.0" for an exact hit, else the distance as an integer.
    QString scoreText() const { return exact ? QStringLiteral("0.0") : QString::number(score); }
    // "Match(candidate: WxH, item: <item>, score: <score>)"
    QString toString(const std::function<QString(const T &)> &itemText) const {
        return QStringLiteral("Match(candidate: %1x%2, item: %3, score: %4)")
            .arg(candidate.width)
            .arg(candidate.height)
            .arg(itemText(item), scoreText());
    }
};

template <typename T, typename ToSize>
std::optional<MatchResult<T>> findBestPixelMatch(const std::vector<MatchSize> &candidates, const std::vector<T> &items,
                                                 ToSize toSize) {
    if (candidates.empty() || items.empty())
        return std::nullopt;
    std::optional<MatchResult<T>> best;
    // Distances of absurd sizes would overflow an integer; they are compared as reals.
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const MatchSize &candidate : candidates) {
        if (candidate.width <= 0 || candidate.height <= 0)
            continue;
        for (const T &item : items) {
            const MatchSize size = toSize(item);
            if (size.width < 1 || size.height < 1)
                continue;
            if (size == candidate)
                return MatchResult<T>{candidate, item, 0, true};
            const double dw = double(size.width) - candidate.width;
            const double dh = double(size.height) - candidate.height;
            const double distance = dw * dw + dh * dh;
            if (distance < bestDistance) {
                bestDistance = distance;
                const qint64 score = distance < 9.2e18 ? qint64(distance) : std::numeric_limits<qint64>::max();
                best = MatchResult<T>{candidate, item, score, false};
            }
        }
    }
    return best;
}

// What a photo of width x height is matched against, in this order: the photo as it is,
// then turned; a strip also doubled (two to a sheet: stacked when it is landscape, side by
// side otherwise) after the single one, and doubled turned last.
struct MatchCandidates {
    MatchSize single;
    MatchSize turned;
    std::optional<MatchSize> doubled;       // strips only
    std::optional<MatchSize> doubledTurned; // strips only

    std::vector<MatchSize> list() const {
        if (!doubled)
            return {single, turned};
        return {single, *doubled, turned, *doubledTurned};
    }
};

inline MatchCandidates matchCandidates(qint64 width, qint64 height, bool strip) {
    static constexpr qint64 kIntMin = std::numeric_limits<int>::min(), kIntMax = std::numeric_limits<int>::max();
    const auto clampInt = [](qint64 v) { return int(std::clamp<qint64>(v, kIntMin, kIntMax)); };
    const auto twice = [&](qint64 v) { return clampInt(2 * std::clamp<qint64>(v, kIntMin, kIntMax)); };
    MatchCandidates c;
    c.single = {clampInt(width), clampInt(height)};
    c.turned = {c.single.height, c.single.width};
    if (strip) {
        const bool landscape = double(width) / double(height) > 1;
        c.doubled = landscape ? MatchSize{clampInt(width), twice(height)} : MatchSize{twice(width), clampInt(height)};
        c.doubledTurned = MatchSize{c.doubled->height, c.doubled->width};
    }
    return c;
}

// A paper size in pixels at a resolution: round(mm / 25.4 x dpi) each way.
inline int mmToPixelsAt(double mm, int dpi) {
    const double value = mm / 25.4 * dpi;
    if (!std::isfinite(value))
        return 0;
    return int(std::lround(std::clamp(value, -1e9, 1e9)));
}

// A photo's width and height as its pixels are seen once decoded: a file whose EXIF
// orientation turns it a quarter is read upright, so a record holding the stored
// (sideways) size is answered turned. A record that already holds the upright size, a
// square, or a file that cannot be read keeps its values. Reads only the file's header.
std::pair<qint64, qint64> uprightDimensions(const QString &path, qint64 width, qint64 height);
