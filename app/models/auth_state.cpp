#include "models/auth_state.h"

#include "models/iso_time.h"

using namespace model_json;

namespace {

void requireMap(const ordered_json &map, const char *what) {
    if (!map.is_object())
        throw ModelTypeError(std::string(what) + ": expected a map, got " + kindOf(map));
}

// A list of texts, or an empty list when the value is absent.
QStringList textList(const ordered_json &map, const char *key) {
    const ordered_json &value = valueAt(map, key);
    QStringList list;
    if (value.is_null())
        return list;
    if (!value.is_array())
        wrongKind(key, value, "list");
    for (const ordered_json &item : value) {
        if (!item.is_string())
            wrongKind(std::string(key) + "[]", item, "string");
        list.append(fromJsonText(item));
    }
    return list;
}

} // namespace

AuthState AuthState::fromJson(const ordered_json &map) {
    requireMap(map, "login");
    AuthState state;
    state.accessToken = optionalText(map, "access_token");
    state.scopes = textList(map, "scopes");
    if (const ordered_json &expires = valueAt(map, "expires_at"); expires.is_string())
        state.expiresAt = iso_time::parseMicros(fromJsonText(expires));
    return state;
}

ordered_json AuthState::toMap() const {
    ordered_json m = ordered_json::object();
    m["access_token"] = toJson(accessToken);
    ordered_json list = ordered_json::array();
    for (const QString &scope : scopes)
        list.push_back(scope.toStdString());
    m["scopes"] = std::move(list);
    m["expires_at"] = expiresAt ? ordered_json(iso_time::formatUtcMicros(*expiresAt).toStdString()) : ordered_json();
    return m;
}

User User::fromJson(const ordered_json &map) {
    requireMap(map, "user");
    static const char *const integers[] = {"id", "type", "client", "sub_user", "vanity", "devices", "designer", "is_beta"};
    static const char *const texts[] = {"name", "email", "photo_url", "country_code", "state_name", "city_name",
                                        "zip_code", "address", "unit", "phone", "company", "website_url",
                                        "short_url", "mfgid", "master_user_id", "default_storage_id",
                                        "created_at", "updated_at"};
    for (const char *key : integers)
        optionalInt(map, key);
    for (const char *key : texts)
        optionalText(map, key);
    optionalBool(map, "isMasterAdmin");
    if (const ordered_json &features = valueAt(map, "features"); !features.is_null()) {
        if (!features.is_array())
            wrongKind("features", features, "list");
        for (const ordered_json &feature : features) {
            requireMap(feature, "features[]");
            requireText(feature, "name");
        }
    }
    textList(map, "roles");
    textList(map, "permissions");
    User user;
    user.id = optionalInt(map, "id");
    user.name = optionalText(map, "name");
    user.email = optionalText(map, "email");
    return user;
}
