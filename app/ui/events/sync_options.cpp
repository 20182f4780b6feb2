/*
 * Maps each SyncLimit to one row of a fixed table holding its QML value name, its texts and how
 * many seconds back syncing starts. choices() turns the table into maps for QML, and valueName and
 * fromName translate between a limit and its name. startTime subtracts a row's seconds from a
 * given moment. answer() chains fromName and startTime at the clock's current time, so QML gets a
 * date, "all" or "cancel" from one call.
 */
#include "ui/events/sync_options.h"

#include "platform/clock.h"

#include <array>

namespace {

struct Choice {
    SyncLimit limit;
    const char *name;
    const char *title;
    const char *subtitle;
    qint64 secondsBack; // -1: the whole history
};

// The table's order is the order choices() lists the rows in. fromName returns the first row whose
// name matches, so each name must be unique.
constexpr std::array<Choice, 7> kChoices{{
    {SyncLimit::now, "now", "Only New", "Start syncing from now, no backfill", 0},
    {SyncLimit::oneHour, "oneHour", "Last Hour", "Download photos from the past hour", 3'600},
    {SyncLimit::threeHours, "threeHours", "Last 3 Hours", "Download photos from the past 3 hours", 10'800},
    {SyncLimit::sixHours, "sixHours", "Last 6 Hours", "Download photos from the past 6 hours", 21'600},
    {SyncLimit::oneDay, "oneDay", "Last 24 Hours", "Download photos from the past day", 86'400},
    {SyncLimit::twoDays, "twoDays", "Last 48 Hours", "Download photos from the past 2 days", 172'800},
    {SyncLimit::all, "all", "All Images", "Download entire event history (may be slow)", -1},
}};

const Choice &choiceOf(SyncLimit limit) {
    for (const Choice &choice : kChoices)
        if (choice.limit == limit)
            return choice;
    // Each of the seven enum values has a row. A value outside the enum falls back to the first
    // row, "now", instead of failing.
    return kChoices.front();
}

} // namespace

QVariantList SyncOptions::choices() {
    QVariantList list;
    for (const Choice &choice : kChoices)
        list << QVariantMap{{QStringLiteral("value"), QString::fromLatin1(choice.name)},
                            {QStringLiteral("title"), QString::fromLatin1(choice.title)},
                            {QStringLiteral("subtitle"), QString::fromLatin1(choice.subtitle)},
                            // The hours above the line, the days below it.
                            {QStringLiteral("dividerBefore"), choice.limit == SyncLimit::oneDay}};
    return list;
}

QString SyncOptions::valueName(SyncLimit limit) { return QString::fromLatin1(choiceOf(limit).name); }

std::optional<SyncLimit> SyncOptions::fromName(const QString &name) {
    for (const Choice &choice : kChoices)
        if (name == QLatin1String(choice.name))
            return choice.limit;
    return std::nullopt;
}

std::optional<QDateTime> SyncOptions::startTime(SyncLimit limit, const QDateTime &now) {
    const qint64 back = choiceOf(limit).secondsBack;
    // Only "all" has a negative count, so it alone gives no start time.
    if (back < 0)
        return std::nullopt;
    // addSecs counts on the time line, not on the wall clock.
    return now.addSecs(-back).toLocalTime();
}

QVariant SyncOptions::answer(const QString &name) {
    const std::optional<SyncLimit> limit = fromName(name);
    if (!limit)
        return QStringLiteral("cancel");
    const std::optional<QDateTime> start = startTime(*limit, clock_now::now());
    // An unknown name has already answered "cancel", so reaching here means a known choice: a
    // date, or "all" when startTime gave none.
    return start ? QVariant(*start) : QVariant(QStringLiteral("all"));
}
