/*
 * Reads, writes and describes the event autoprint settings and the photo-store enums, and works
 * out how many copies an automatic print sends. CloudAutoprintConfig moves between its stored map
 * and its fields through fromMap and toMap. Both the constructor and fromMap bound the additional
 * copies to 0..maxAdditionalCopies, so a config built either way holds no value outside that
 * range. Every AutoDeleteInterval mapping sends oneWeek, and any value outside the enum, to one
 * shared week answer, which autoDeleteIntervalFromName also gives for unknown names.
 */
#include "models/photo_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace model_json;

const QStringList CloudAutoprintConfig::knownTypes{QStringLiteral("photo"), QStringLiteral("ai-photo"),
                                                   QStringLiteral("layout")};

// Clamps like fromMap: -2 becomes 0, and a count above maxAdditionalCopies becomes
// maxAdditionalCopies.
CloudAutoprintConfig::CloudAutoprintConfig(QSet<QString> types, qint64 copies)
    : enabledTypes(std::move(types)), additionalCopies(std::clamp<qint64>(copies, 0, maxAdditionalCopies)) {}

namespace {

qint64 copiesValue(const ordered_json &value) {
    if (value.is_number_integer())
        return integerValue(value).value_or(0);
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d))
            return 0;
        if (d >= double(std::numeric_limits<qint64>::max()))
            return std::numeric_limits<qint64>::max();
        if (d <= double(std::numeric_limits<qint64>::min()))
            return std::numeric_limits<qint64>::min();
        return qint64(std::trunc(d));
    }
    return 0;
}

} // namespace

CloudAutoprintConfig CloudAutoprintConfig::fromMap(const std::optional<ordered_json> &map) {
    CloudAutoprintConfig config;
    // A missing record, or one that is not an object, keeps every default: all known types and 0
    // copies.
    if (!map || !map->is_object())
        return config;
    const auto types = map->find("enabledTypes");
    if (types != map->end() && types->is_array()) {
        // Only a list replaces the default set. An empty list enables no type, unknown or non-text
        // members are dropped, and repeats collapse in the set.
        config.enabledTypes.clear();
        for (const ordered_json &type : *types)
            if (type.is_string() && knownTypes.contains(fromJsonText(type)))
                config.enabledTypes.insert(fromJsonText(type));
    }
    auto copies = map->find("additionalCopies");
    // A null "additionalCopies" counts as missing, so the older key is tried. A present but null
    // "copies" reads as 0, and {"copies": 3.7} gives 3.
    if (copies == map->end() || copies->is_null())
        copies = map->find("copies");
    if (copies != map->end())
        config.additionalCopies = std::clamp<qint64>(copiesValue(*copies), 0, maxAdditionalCopies);
    return config;
}

ordered_json CloudAutoprintConfig::toMap() const {
    ordered_json types = ordered_json::array();
    // Walks knownTypes rather than the set, so the list comes out in a fixed order whatever order
    // the set iterates in.
    for (const QString &type : knownTypes)
        if (enabledTypes.contains(type))
            types.push_back(type.toStdString());
    ordered_json m = ordered_json::object();
    m["enabledTypes"] = std::move(types);
    m["additionalCopies"] = additionalCopies;
    return m;
}

QString CloudAutoprintConfig::toString() const {
    QStringList types;
    for (const QString &type : knownTypes)
        if (enabledTypes.contains(type))
            types << type;
    return QStringLiteral("CloudAutoprintConfig(enabledTypes: {%1}, additionalCopies: %2)")
        .arg(types.join(QStringLiteral(", ")))
        .arg(additionalCopies);
}

size_t qHash(const CloudAutoprintConfig &config, size_t seed) {
    // The commutative range hash gives equal sets the same hash whatever their iteration order,
    // matching the defaulted operator==.
    return qHashMulti(seed, qHashRangeCommutative(config.enabledTypes.begin(), config.enabledTypes.end()),
                      config.additionalCopies);
}

AutoPrintCopies autoPrintCopies(qint64 own, qint64 additional) {
    // Each part is at least 0 before they are added, and the sum stops at the largest count.
    const qint64 a = std::max<qint64>(0, own);
    const qint64 b = std::max<qint64>(0, additional);
    // Tests a > max - b before adding so a + b cannot overflow; both are at least 0 here. For own
    // 3 and additional 2, asked is 5 and copies is min(5, kMaxPrintCopies).
    const qint64 asked = a > std::numeric_limits<qint64>::max() - b ? std::numeric_limits<qint64>::max() : a + b;
    return {asked, int(std::min<qint64>(asked, kMaxPrintCopies))};
}

QString autoDeleteIntervalName(AutoDeleteInterval interval) {
    switch (interval) {
    case AutoDeleteInterval::never: return QStringLiteral("never");
    case AutoDeleteInterval::oneDay: return QStringLiteral("oneDay");
    case AutoDeleteInterval::threeDays: return QStringLiteral("threeDays");
    // oneWeek breaks out to the shared return below, which also answers any value outside the
    // enum.
    case AutoDeleteInterval::oneWeek: break;
    case AutoDeleteInterval::oneMonth: return QStringLiteral("oneMonth");
    }
    return QStringLiteral("oneWeek");
}

QString autoDeleteIntervalDisplayName(AutoDeleteInterval interval) {
    switch (interval) {
    case AutoDeleteInterval::never: return QStringLiteral("Never");
    case AutoDeleteInterval::oneDay: return QStringLiteral("1 Day");
    case AutoDeleteInterval::threeDays: return QStringLiteral("3 Days");
    case AutoDeleteInterval::oneWeek: break;
    case AutoDeleteInterval::oneMonth: return QStringLiteral("1 Month");
    }
    return QStringLiteral("1 Week");
}

qint64 autoDeleteIntervalSeconds(AutoDeleteInterval interval) {
    switch (interval) {
    case AutoDeleteInterval::never: return 0;
    // These are 24 hours, 3 days and 30 days in seconds; the week below is 7 days.
    case AutoDeleteInterval::oneDay: return 86'400;
    case AutoDeleteInterval::threeDays: return 259'200;
    case AutoDeleteInterval::oneWeek: break;
    case AutoDeleteInterval::oneMonth: return 2'592'000;
    }
    return 604'800;
}

AutoDeleteInterval autoDeleteIntervalFromName(const QString &name) {
    // Exact, case-sensitive match against each stored name, so "OneWeek" or an empty text falls to
    // oneWeek.
    for (AutoDeleteInterval interval : kAutoDeleteIntervals)
        if (autoDeleteIntervalName(interval) == name)
            return interval;
    return AutoDeleteInterval::oneWeek;
}

QString toString(AutoDeleteInterval interval) {
    return QStringLiteral("AutoDeleteInterval.") + autoDeleteIntervalName(interval);
}

QString toString(CloudSyncMode mode) {
    // Any value other than aiOnly is named allImages.
    return QStringLiteral("CloudSyncMode.") +
           (mode == CloudSyncMode::aiOnly ? QStringLiteral("aiOnly") : QStringLiteral("allImages"));
}
