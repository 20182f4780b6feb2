#pragma once

// The station's cloud login and the logged-in account.

#include "models/model_json.h"

#include <QString>
#include <QStringList>

#include <optional>

struct AuthState {
    std::optional<QString> accessToken; // bearer of every authenticated request; never logged
    QStringList scopes;
    std::optional<qint64> expiresAt; // microseconds since the epoch; kept, not checked

    // The login reply or the stored record. "access_token" a text or null, "scopes" a list
    // of texts (empty when missing), "expires_at" a lenient ISO-8601 text (null when it does
    // not parse). Raises ModelTypeError for another type.
    static AuthState fromJson(const ordered_json &map);
    // {"access_token", "scopes", "expires_at": ISO-8601 or null}. The token is given as it is:
    // the controller seals it before the record is stored.
    ordered_json toMap() const;

    bool hasToken() const { return accessToken.has_value(); }
};

// The account of the current-user reply's "user" object. The reader checks the types of the
// other keys the account carries (a wrong one fails the read) and keeps three of them.
struct User {
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<QString> email;

    static User fromJson(const ordered_json &map);
    bool operator==(const User &) const = default;
};
