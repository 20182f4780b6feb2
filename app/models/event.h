#pragma once

#include "models/model_json.h"

#include <QDateTime>
#include <QString>

// One local event: a record of the "events" store, keyed by its code.
struct Event {
    QString eventcode;
    QString name;
    qint64 photos = 0;
    QDateTime lastPhoto; // local time

    Event() = default;
    // A new event: no photos, last photo now.
    Event(QString eventcode, QString name);

    // {"eventcode", "name", "photos", "lastPhoto": ms since the epoch}.
    ordered_json toMap() const;
    // A stored record; raises ModelTypeError for a value of the wrong type ("lastPhoto"
    // is required).
    static Event fromMap(const ordered_json &map);
    // An item of the cloud's event search: "photos_count" and "end_date" (ISO-8601) are
    // optional; an unparsable "end_date" raises ModelFormatError.
    static Event fromCloudMap(const ordered_json &map);

    bool operator==(const Event &) const = default;
};

// The station's own event of the photos phones print to it (its folder is "airprint").
inline const QString kPhoneEventcode = QStringLiteral("airprint");

// Event codes name folders under the data folder, so a code is used only when it is a
// plain name: a letter or digit, then up to 63 letters, digits, "_", "." or "-" (never "."
// or "..", never a separator), that names nothing else the station keeps there: never its
// log folder "logs", nor the phone prints' folder in another spelling than the station's own
// event, compared without case.
bool isValidEventcode(const QString &code);
// The same check, with one log line naming where the code came from when it fails:
// "[events] Refused event code "<code>" from <origin>".
bool acceptEventcode(const QString &code, const QString &origin);
// A code that a capture device, the cloud or a badge queue gives: as above, and never the
// station's own phone event, whose folder only phones fill.
bool isValidSourceEventcode(const QString &code);
bool acceptSourceEventcode(const QString &code, const QString &origin);
// A code as it may appear in a log line: control characters escaped, cut to 80 characters.
QString eventcodeForLog(const QString &code);

// The "data" object of the cloud's single-event reply ("created_at" is checked, then dropped).
struct CloudEventResponse {
    QString name;
    QString eventcode;
    static CloudEventResponse fromMap(const ordered_json &map);
};

// A capture device's answer to "event" ("timestamp" is checked, then dropped).
struct DeviceEventResponse {
    QString name;
    QString code;
    static DeviceEventResponse fromMap(const ordered_json &map);
};
