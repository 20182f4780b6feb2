#pragma once

// Per-event and app-wide settings of the photo store.

#include "models/model_json.h"
#include "platform/print_limits.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// Which image types the cloud and device importers print automatically for an event, and
// how many copies they add to a new photo's own.
struct CloudAutoprintConfig {
    static const QStringList knownTypes; // "photo", "ai-photo", "layout"
    // No print asks for more copies; a stored value above it is read as this.
    static constexpr qint64 maxAdditionalCopies = kMaxPrintCopies;

    QSet<QString> enabledTypes = QSet<QString>(knownTypes.begin(), knownTypes.end());
    qint64 additionalCopies = 0;

    CloudAutoprintConfig() = default;
    CloudAutoprintConfig(QSet<QString> types, qint64 copies);

    // A missing record gives the default; "enabledTypes" keeps its known text members (a
    // list that is not a list gives all three); "additionalCopies", else the older "copies",
    // truncated to an integer; anything else 0; never negative, never above
    // maxAdditionalCopies.
    static CloudAutoprintConfig fromMap(const std::optional<ordered_json> &map);
    // {"enabledTypes": the types in their known order, "additionalCopies"}.
    ordered_json toMap() const;
    QString toString() const;

    bool operator==(const CloudAutoprintConfig &) const = default;
};
size_t qHash(const CloudAutoprintConfig &config, size_t seed = 0);

// How many copies an automatic print sends, the same for every source (cloud, capture
// devices, badge queues): the photo's own copies (none below 0) plus the event's additional
// copies, at most kMaxPrintCopies. Fewer than 1 prints nothing. A photo record keeps its own
// copies as autoPrintCopies(own).copies.
struct AutoPrintCopies {
    qint64 asked = 0; // own plus additional, before the bound
    int copies = 0;   // what prints
    bool prints() const { return copies >= 1; }
    bool capped() const { return asked > copies; }
};
AutoPrintCopies autoPrintCopies(qint64 own, qint64 additional = 0);

// How old a photo may grow before the hourly auto-delete removes it; stored by name.
enum class AutoDeleteInterval { never, oneDay, threeDays, oneWeek, oneMonth };
inline constexpr std::array<AutoDeleteInterval, 5> kAutoDeleteIntervals{
    AutoDeleteInterval::never, AutoDeleteInterval::oneDay, AutoDeleteInterval::threeDays,
    AutoDeleteInterval::oneWeek, AutoDeleteInterval::oneMonth};
QString autoDeleteIntervalName(AutoDeleteInterval interval);
// "Never", "1 Day", "3 Days", "1 Week", "1 Month".
QString autoDeleteIntervalDisplayName(AutoDeleteInterval interval);
// Age in seconds; 0 for never.
qint64 autoDeleteIntervalSeconds(AutoDeleteInterval interval);
// oneWeek for a name that matches no value.
AutoDeleteInterval autoDeleteIntervalFromName(const QString &name);
QString toString(AutoDeleteInterval interval); // "AutoDeleteInterval.oneWeek"

enum class CloudSyncMode { allImages, aiOnly };
QString toString(CloudSyncMode mode); // "CloudSyncMode.allImages"
