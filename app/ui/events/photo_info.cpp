/*
 * Turns a photo's fields and its print analysis JSON into rows for the photo info panel. Each row
 * is a QVariantMap whose "kind" is row, divider, title, note, bullet or error, carrying a label
 * and value or a text, so the panel can lay the rows out from data alone. Timestamps arrive in
 * microseconds and are shown in local time, and now is passed in so the texts depend only on the
 * inputs. The analysis helpers accept any JSON: absent or null keys read as empty or as a
 * fallback, and non-string values show as their JSON text.
 */
#include "ui/events/photo_info.h"

#include "ui/formatting.h"

#include <optional>

using nlohmann::ordered_json;

namespace photo_info {
namespace {

QVariantMap row(const QString &label, const QString &value) {
    return {{QStringLiteral("kind"), QStringLiteral("row")}, {QStringLiteral("label"), label},
            {QStringLiteral("value"), value}};
}
QVariantMap item(const char *kind, const QString &text = {}) {
    return {{QStringLiteral("kind"), QString::fromLatin1(kind)}, {QStringLiteral("text"), text}};
}
QVariantMap bullet(const QString &text, int size) {
    QVariantMap map = item("bullet", QStringLiteral("\u2022 ") + text);
    map.insert(QStringLiteral("size"), size);
    return map;
}

// Integer division drops the sub-millisecond part: 1,500,999 microseconds become 1,500 ms.
QDateTime localTime(qint64 timestampUs) { return QDateTime::fromMSecsSinceEpoch(timestampUs / 1000).toLocalTime(); }

// A value of the analysis as its text; none when absent or null.
std::optional<QString> text(const ordered_json &analysis, const char *key) {
    // A non-object analysis and a null value both count as absent. Numbers, booleans and objects
    // come back dumped, so 300 reads "300" and true reads "true".
    if (!analysis.is_object() || !analysis.contains(key) || analysis.at(key).is_null())
        return std::nullopt;
    const ordered_json &value = analysis.at(key);
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}
QString textOr(const ordered_json &analysis, const char *key, const QString &fallback = {}) {
    return text(analysis, key).value_or(fallback);
}
QStringList list(const ordered_json &analysis, const char *key) {
    QStringList entries;
    // Anything but an array gives an empty list; non-string entries are dumped as JSON.
    if (analysis.is_object() && analysis.contains(key) && analysis.at(key).is_array())
        for (const ordered_json &entry : analysis.at(key))
            entries << (entry.is_string() ? QString::fromStdString(entry.get<std::string>())
                                          : QString::fromStdString(entry.dump()));
    return entries;
}
// A key holding null is not present, so its section is left out.
bool present(const ordered_json &analysis, const char *key) { return text(analysis, key).has_value(); }

} // namespace

QString receivedText(qint64 timestampUs, const QDateTime &now) {
    // A timestamp of zero or below is treated as unknown, and the current time is shown instead.
    const QDateTime when = timestampUs > 0 ? localTime(timestampUs) : now.toLocalTime();
    return Formatting::date(when) + QLatin1Char(' ') + Formatting::time(when);
}

QString formatTimestamp(qint64 timestampUs, const QDateTime &now) {
    const QDateTime when = localTime(timestampUs);
    const QString clock = when.toString(QStringLiteral("HH:mm"));
    // Days are counted in whole 24-hour spans of elapsed time, not calendar days: 23 hours ago
    // across midnight still reads "Today", and 36 hours ago reads "Yesterday". A future time less
    // than a day ahead also truncates to 0 and reads "Today".
    const qint64 days = when.msecsTo(now) / (24LL * 3600 * 1000);
    if (days == 0)
        return QStringLiteral("Today at ") + clock;
    if (days == 1)
        return QStringLiteral("Yesterday at ") + clock;
    // Older times show month/day/year without zero padding, followed by the 24-hour clock.
    return QStringLiteral("%1/%2/%3 at %4").arg(when.date().month()).arg(when.date().day()).arg(when.date().year()).arg(clock);
}

QVariantList photoInfoRows(const Photo &photo, bool debugMode, const QDateTime &now) {
    // A zero or negative width or height shows "Unknown".
    const QString dimensions = photo.width <= 0 || photo.height <= 0
                                   ? QStringLiteral("Unknown")
                                   : QStringLiteral("%1 x %2 px").arg(photo.width).arg(photo.height);
    QVariantList rows{row(QStringLiteral("Dimensions"), dimensions),
                      row(QStringLiteral("Copies"), QString::number(photo.copies)),
                      row(QStringLiteral("Received"), receivedText(photo.timestamp, now)),
                      row(QStringLiteral("Type"), photo.imageType.isEmpty() ? QStringLiteral("photo") : photo.imageType),
                      row(QStringLiteral("Source"), photoSourceLabel(photo.source))};
    if (photo.strip)
        rows << row(QStringLiteral("Strip"), QStringLiteral("Yes"));
    rows << row(QStringLiteral("File ID"), photo.fileId);
    // Phones and emails appear only in debug mode, and only when the photo has contact data.
    if (photo.hasContact() && debugMode) {
        rows << item("divider");
        for (const QString &phone : photo.phones)
            rows << row(QStringLiteral("Phone"), phone);
        for (const QString &email : photo.emails)
            rows << row(QStringLiteral("Email"), email);
    }
    if (photo.lastReprintTimestamp) {
        rows << item("divider") << row(QStringLiteral("Last Reprinted"), receivedText(*photo.lastReprintTimestamp, now))
             << row(QStringLiteral("Reprint Copies"), QString::number(photo.lastReprintCopies.value_or(1)));
    }
    return rows;
}

QVariantList debugPrintRows(const ordered_json &a, const Photo &photo, const QDateTime &now) {
    const QString na = QStringLiteral("N/A");
    QVariantList rows;
    // Values come straight from the analysis with an empty fallback, so a width of 1080 with a
    // missing height reads "1080xpx".
    rows << item("title", QStringLiteral("Photo"))
         << row(QStringLiteral("Dimensions"),
                textOr(a, "photo_width") + QLatin1Char('x') + textOr(a, "photo_height") + QStringLiteral("px"))
         << row(QStringLiteral("Aspect Ratio"), textOr(a, "photo_aspect_ratio"))
         << row(QStringLiteral("Orientation"), textOr(a, "photo_orientation"))
         << row(QStringLiteral("Is Strip"), textOr(a, "is_strip"));

    rows << item("divider") << item("title", QStringLiteral("Size Spoofing"))
         << row(QStringLiteral("Source"), textOr(a, "spoof_source"));
    // Original and Spoofed To appear only when spoof_from is present and not null.
    if (present(a, "spoof_from"))
        rows << row(QStringLiteral("Original"), textOr(a, "spoof_from"))
             << row(QStringLiteral("Spoofed To"), textOr(a, "spoof_to"));

    rows << item("divider") << item("title", QStringLiteral("Last Print Job"));
    if (!photo.lastPrintTimestamp) {
        rows << item("note", QStringLiteral("Not yet printed"));
    } else {
        // Each missing last-print field shows N/A.
        rows << row(QStringLiteral("Printed At"), formatTimestamp(*photo.lastPrintTimestamp, now))
             << row(QStringLiteral("Copies"), photo.lastPrintCopies ? QString::number(*photo.lastPrintCopies) : na)
             << row(QStringLiteral("Size"), photo.lastPrintSize.value_or(na))
             << row(QStringLiteral("Mode"), photo.lastPrintMode.value_or(na));
    }

    rows << item("divider") << item("title", QStringLiteral("Printer")) << row(QStringLiteral("Name"), textOr(a, "printer"));
    // DPI is shown only when dpi_x is present; dpi_y is read without a check and may be empty.
    if (present(a, "dpi_x"))
        rows << row(QStringLiteral("DPI"), textOr(a, "dpi_x") + QLatin1Char('x') + textOr(a, "dpi_y"));
    rows << row(QStringLiteral("Mode"), textOr(a, "print_mode", na));

    // Each optional section, with its divider and title, is added only when its key is present and
    // not null; a candidates value that is not an array gives a title with no bullets.
    if (present(a, "candidates")) {
        rows << item("divider") << item("title", QStringLiteral("Candidates Tried"));
        for (const QString &entry : list(a, "candidates"))
            rows << bullet(entry, 12);
    }
    if (present(a, "matched_size")) {
        rows << item("divider") << item("title", QStringLiteral("Match Result"))
             << row(QStringLiteral("Matched Size"), textOr(a, "matched_size"))
             << row(QStringLiteral("Size (mm)"), textOr(a, "matched_size_mm"))
             << row(QStringLiteral("Size (px)"), textOr(a, "matched_size_px"))
             << row(QStringLiteral("Matched Candidate"), textOr(a, "matched_candidate"))
             << row(QStringLiteral("Score"), textOr(a, "match_score"))
             << row(QStringLiteral("Will Rotate"), textOr(a, "will_rotate"));
    }
    if (present(a, "available_sizes")) {
        rows << item("divider") << item("title", QStringLiteral("Available Sizes"));
        for (const QString &entry : list(a, "available_sizes"))
            rows << bullet(entry, 11);
    }
    // The error line closes the list when the analysis carries one.
    if (present(a, "error"))
        rows << item("divider") << item("error", QStringLiteral("Error: ") + textOr(a, "error"));
    return rows;
}

} // namespace photo_info
