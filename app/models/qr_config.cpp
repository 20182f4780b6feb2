/*
 * Reads and writes the QR-on-prints settings and works out where the square goes on a print.
 * QrConfig::fromMap builds each stored placement through QrPlacement::fromMap. placementFor and
 * placementForPrint look placements up by a whole-inch size key and fall back to the shared static
 * defaults. qrSquareTopLeft then turns a placement into a corner position. The copyWith and
 * placementsWith methods return changed copies and leave the value they are called on as it was.
 */
#include "models/qr_config.h"

#include <algorithm>
#include <cmath>

using namespace model_json;

QString qrModeName(QrMode mode) { return mode == QrMode::ask ? QStringLiteral("ask") : QStringLiteral("always"); }

std::optional<QrMode> qrModeFromName(const QString &name) {
    // Only an exact "always" or "ask" matches; other text gives no mode, which fromMap turns into
    // always.
    for (QrMode mode : {QrMode::always, QrMode::ask})
        if (qrModeName(mode) == name)
            return mode;
    return std::nullopt;
}

QString qrLinkTypeName(QrLinkType type) {
    return type == QrLinkType::eventGallery ? QStringLiteral("eventGallery") : QStringLiteral("photoUrl");
}

std::optional<QrLinkType> qrLinkTypeFromName(const QString &name) {
    for (QrLinkType type : {QrLinkType::photoUrl, QrLinkType::eventGallery})
        if (qrLinkTypeName(type) == name)
            return type;
    return std::nullopt;
}

QrPlacement QrPlacement::fromMap(const ordered_json &map) {
    QrPlacement p;
    // Missing keys take the same values as the class field defaults.
    p.anchor = optionalText(map, "anchor").value_or(QStringLiteral("bottomRight"));
    p.sizeFraction = optionalReal(map, "sizeFraction").value_or(0.13);
    p.marginFraction = optionalReal(map, "marginFraction").value_or(0.03);
    p.x = optionalReal(map, "x");
    p.y = optionalReal(map, "y");
    return p;
}

ordered_json QrPlacement::toMap() const {
    ordered_json m = ordered_json::object();
    m["anchor"] = toJson(anchor);
    m["sizeFraction"] = sizeFraction;
    m["marginFraction"] = marginFraction;
    if (x)
        m["x"] = *x;
    if (y)
        m["y"] = *y;
    return m;
}

QrPlacement QrPlacement::copyWith(const Changes &ch) const {
    QrPlacement p = *this;
    p.anchor = ch.anchor.value_or(anchor);
    p.sizeFraction = ch.sizeFraction.value_or(sizeFraction);
    // A left-out x or y keeps the current one, so copyWith cannot clear a free position;
    // clearFreeform does that.
    if (ch.x)
        p.x = ch.x;
    if (ch.y)
        p.y = ch.y;
    return p;
}

QrPlacement QrPlacement::clearFreeform() const {
    QrPlacement p = *this;
    p.x.reset();
    p.y.reset();
    return p;
}

const QrPlacement &QrPlacement::defaults() {
    // A function-local static, so the reference that placementFor and placementForPrint return for
    // an unstored size never dangles.
    static const QrPlacement value;
    return value;
}

QrSquareOrigin qrSquareTopLeft(double width, double height, double side, double margin, const QString &anchor,
                               std::optional<double> freeX, std::optional<double> freeY) {
    // A free position needs both x and y; with only one set, the anchor decides. For example, with
    // width 100, side 20 and x 0.9, the square starts at 90, which is held back to 80.
    if (freeX && freeY) {
        // A stored position may lie off the print for this size (the code grew, or the
        // position was made for another shape): the square stops at the edges.
        return {std::clamp(*freeX * width, 0.0, std::max(0.0, width - side)),
                std::clamp(*freeY * height, 0.0, std::max(0.0, height - side))};
    }
    if (anchor == QLatin1String("topLeft"))
        return {margin, margin};
    if (anchor == QLatin1String("topRight"))
        return {width - side - margin, margin};
    if (anchor == QLatin1String("bottomLeft"))
        return {margin, height - side - margin};
    // bottomRight, and any anchor text not matched above, takes the bottom-right corner.
    return {width - side - margin, height - side - margin};
}

const QrConfig &QrConfig::defaults() {
    static const QrConfig value;
    return value;
}

QString QrConfig::placementKey(double widthMm, double heightMm) {
    // Rounds to the nearest inch: 101.6 x 152.4 mm gives "4x6", and 89 mm (3.50 in) counts as 4.
    auto inches = [](double mm) { return QString::number(qint64(std::round(mm / 25.4))); };
    return inches(widthMm) + QLatin1Char('x') + inches(heightMm);
}

const QrPlacement &QrConfig::placementFor(const QString &key) const {
    // The first entry with the key wins.
    for (const auto &[k, placement] : placements)
        if (k == key)
            return placement;
    return QrPlacement::defaults();
}

const QrPlacement &QrConfig::placementForPrint(const PrintSize &paper, bool landscape) const {
    const double longMm = std::max(paper.widthMm(), paper.heightMm());
    const double shortMm = std::min(paper.widthMm(), paper.heightMm());
    // For 101.6 x 152.4 mm paper printed landscape, "6x4" is tried first and then the paper's own
    // "4x6". Printed portrait, both keys are "4x6".
    const QString composed = landscape ? placementKey(longMm, shortMm) : placementKey(shortMm, longMm);
    for (const QString &key : {composed, placementKey(paper)})
        for (const auto &[k, placement] : placements)
            if (k == key)
                return placement;
    return QrPlacement::defaults();
}

QrPlacements QrConfig::placementsWith(const QString &key, const QrPlacement &placement) const {
    QrPlacements result = placements;
    // Replaces only the first matching entry and keeps its position; a new key goes at the end.
    for (auto &[k, p] : result) {
        if (k == key) {
            p = placement;
            return result;
        }
    }
    result.emplace_back(key, placement);
    return result;
}

QrConfig QrConfig::fromMap(const ordered_json &map) {
    if (!map.is_object())
        throw ModelTypeError("qr config: expected a map, got " + kindOf(map));
    QrConfig c;
    // A "placements" value that is not an object is ignored, leaving no placements.
    if (const auto it = map.find("placements"); it != map.end() && it->is_object()) {
        for (const auto &[key, value] : it->items())
            if (value.is_object())
                c.placements.emplace_back(QString::fromStdString(key), QrPlacement::fromMap(value));
    }
    c.enabled = optionalBool(map, "enabled").value_or(false);
    // A name that is not text or names nothing falls back, as an unknown name does.
    auto name = [&](const char *key) {
        const auto it = map.find(key);
        return it != map.end() && it->is_string() ? fromJsonText(*it) : QString();
    };
    c.linkType = qrLinkTypeFromName(name("linkType")).value_or(QrLinkType::photoUrl);
    c.mode = qrModeFromName(name("mode")).value_or(QrMode::always);
    return c;
}

ordered_json QrConfig::toMap() const {
    ordered_json m = ordered_json::object();
    m["enabled"] = enabled;
    m["linkType"] = toJson(qrLinkTypeName(linkType));
    m["mode"] = toJson(qrModeName(mode));
    ordered_json placementMap = ordered_json::object();
    // Keys keep the vector's order in the ordered map; if a key repeats, the later placement
    // overwrites the earlier.
    for (const auto &[key, placement] : placements)
        placementMap[key.toStdString()] = placement.toMap();
    m["placements"] = std::move(placementMap);
    return m;
}

QrConfig QrConfig::copyWith(const Changes &ch) const {
    QrConfig c = *this;
    // Placements are replaced whole when given; placementsWith builds the list to pass in.
    c.enabled = ch.enabled.value_or(enabled);
    c.linkType = ch.linkType.value_or(linkType);
    c.mode = ch.mode.value_or(mode);
    if (ch.placements)
        c.placements = *ch.placements;
    return c;
}
