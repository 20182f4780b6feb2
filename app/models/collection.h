#pragma once

// One cloud collection of an event: the photos matched to one guest.

#include "models/model_json.h"

#include <QString>

#include <optional>

struct Collection {
    QString id;       // any JSON value as text; "" when absent
    QString eventcode; // likewise
    std::optional<QString> name;
    std::optional<QString> thumbUrl;
    std::optional<qint64> photoCount;
    std::optional<QString> contactEmail;
    std::optional<QString> contactPhone;
    std::optional<qint64> createdAt; // microseconds since the epoch

    // Where several keys name one field, the first present and not null is taken
    // ("thumbUrl"/"thumb_url", "photoCount"/"photo_count", "contactEmail"/"contact_email"/
    // "email", "contactPhone"/"contact_phone"/"phone", "createdAt"/"created_at"). A value of
    // the wrong kind raises ModelTypeError; an unparsable creation time gives none.
    static Collection fromJson(const ordered_json &map);

    bool operator==(const Collection &) const = default;

    // The order of every collection list: newest first, collections without a creation
    // time after all others. For std::stable_sort.
    static bool newerFirst(const Collection &a, const Collection &b) {
        if (a.createdAt && b.createdAt)
            return *a.createdAt > *b.createdAt;
        return a.createdAt.has_value() && !b.createdAt.has_value();
    }
};
