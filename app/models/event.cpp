/*
 * Converts Event records between the stored map form and the cloud search form, and checks event
 * codes before they are used as folder names. isValidEventcode holds the rules. The accept helpers
 * wrap a check with a log line naming where a refused code came from, and eventcodeForLog makes
 * that code printable. The two response readers only check shape: they keep name and code and
 * discard the fields they verify.
 */
#include "models/event.h"

#include "models/iso_time.h"
#include "platform/clock.h"
#include "platform/log.h"

#include <QRegularExpression>

using namespace model_json;

Event::Event(QString code, QString eventName)
    : eventcode(std::move(code)), name(std::move(eventName)), photos(0),
      lastPhoto(QDateTime::fromMSecsSinceEpoch(clock_now::nowMs(), Qt::LocalTime)) {}

ordered_json Event::toMap() const {
    ordered_json m = ordered_json::object();
    m["eventcode"] = toJson(eventcode);
    m["name"] = toJson(name);
    m["photos"] = photos;
    // Written as epoch milliseconds; fromMap reads it back as local time.
    m["lastPhoto"] = lastPhoto.toMSecsSinceEpoch();
    return m;
}

Event Event::fromMap(const ordered_json &map) {
    Event e;
    e.eventcode = requireText(map, "eventcode");
    e.name = requireText(map, "name");
    // A missing photos count reads as 0, but lastPhoto below has no default.
    e.photos = optionalInt(map, "photos").value_or(0);
    const auto last = optionalInt(map, "lastPhoto");
    if (!last)
        wrongKind("lastPhoto", valueAt(map, "lastPhoto"), "int");
    e.lastPhoto = QDateTime::fromMSecsSinceEpoch(*last, Qt::LocalTime);
    return e;
}

Event Event::fromCloudMap(const ordered_json &map) {
    Event e;
    e.eventcode = requireText(map, "eventcode");
    e.name = requireText(map, "name");
    e.photos = optionalInt(map, "photos_count").value_or(0);
    // Without end_date the event counts as last used now; with one, it must parse or the whole
    // item is refused.
    if (const auto end = optionalText(map, "end_date")) {
        const auto micros = iso_time::parseMicros(*end);
        if (!micros)
            throw ModelFormatError("\"end_date\": not a date: " + end->toStdString());
        // The microseconds are cut to milliseconds for the local QDateTime.
        e.lastPhoto = iso_time::localFromMicros(*micros);
    } else {
        e.lastPhoto = QDateTime::fromMSecsSinceEpoch(clock_now::nowMs(), Qt::LocalTime);
    }
    return e;
}

bool isValidEventcode(const QString &code) {
    // Anchored as a whole: "$" alone would also match before a final line break.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9_.-]{0,63}")));
    // Example: "a.b-c" passes, ".hidden" fails the first character class, and a 65-character code
    // exceeds the length limit.
    if (code == QLatin1String(".") || code == QLatin1String("..") || !pattern.match(code).hasMatch())
        return false;
    // Names the station's own entries of the data folder take (names that begin with "."
    // never match the pattern).
    if (code.compare(QLatin1String("logs"), Qt::CaseInsensitive) == 0)
        return false;
    // A spelling of the phone code that differs only in case is refused, while the exact spelling
    // passes: "AirPrint" gives false, "airprint" gives true.
    return code.compare(kPhoneEventcode, Qt::CaseInsensitive) != 0 || code == kPhoneEventcode;
}

// Refuses the exact phone code that isValidEventcode accepts, so no spelling of it passes here.
bool isValidSourceEventcode(const QString &code) { return code != kPhoneEventcode && isValidEventcode(code); }

QString eventcodeForLog(const QString &code) {
    QString out;
    // Only the first 80 characters are kept; a control character such as a tab becomes "\x09".
    for (const QChar c : code.left(80)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    // The ellipsis marks a cut, so a code of exactly 80 characters shows without it.
    return code.size() > 80 ? out + QStringLiteral("...") : out;
}

namespace {

// Returns `valid` unchanged so callers can use it as their check; only refusals are logged.
bool acceptIf(bool valid, const QString &code, const QString &origin) {
    if (!valid)
        devLog(QStringLiteral("[events] Refused event code \"%1\" from %2").arg(eventcodeForLog(code), origin));
    return valid;
}

} // namespace

bool acceptEventcode(const QString &code, const QString &origin) { return acceptIf(isValidEventcode(code), code, origin); }

bool acceptSourceEventcode(const QString &code, const QString &origin) {
    return acceptIf(isValidSourceEventcode(code), code, origin);
}

CloudEventResponse CloudEventResponse::fromMap(const ordered_json &map) {
    CloudEventResponse r;
    r.name = requireText(map, "name");
    r.eventcode = requireText(map, "eventcode");
    // Called only for its check: it raises when created_at is missing or not text, and its value
    // is not kept.
    requireText(map, "created_at");
    return r;
}

DeviceEventResponse DeviceEventResponse::fromMap(const ordered_json &map) {
    DeviceEventResponse r;
    r.name = requireText(map, "name");
    r.code = requireText(map, "code");
    // The timestamp only has to be an integer; its value is dropped.
    if (!optionalInt(map, "timestamp"))
        wrongKind("timestamp", valueAt(map, "timestamp"), "int");
    return r;
}
