#include "models/collection.h"

#include "models/iso_time.h"

#include <initializer_list>

using namespace model_json;

namespace {

// The first of the keys that is present and not null; null when none is.
const ordered_json &firstOf(const ordered_json &map, std::initializer_list<const char *> keys, const char **found) {
    static const ordered_json null;
    for (const char *key : keys) {
        const auto it = map.find(key);
        if (it != map.end() && !it->is_null()) {
            *found = key;
            return *it;
        }
    }
    *found = *keys.begin();
    return null;
}

std::optional<QString> textOfKeys(const ordered_json &map, std::initializer_list<const char *> keys) {
    const char *key = nullptr;
    const ordered_json &value = firstOf(map, keys, &key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        throw ModelTypeError("\"" + std::string(key) + "\": expected string, got " + kindOf(value));
    return fromJsonText(value);
}

} // namespace

Collection Collection::fromJson(const ordered_json &map) {
    if (!map.is_object())
        throw ModelTypeError("collection: expected a map, got " + kindOf(map));
    Collection c;
    const auto it = map.find("id");
    c.id = it == map.end() || it->is_null() ? QString() : textOf(*it);
    const auto code = map.find("eventcode");
    c.eventcode = code == map.end() || code->is_null() ? QString() : textOf(*code);
    c.name = textOfKeys(map, {"name"});
    c.thumbUrl = textOfKeys(map, {"thumbUrl", "thumb_url"});
    textOfKeys(map, {"thumbPath", "thumb_path"});
    textOfKeys(map, {"type"});
    {
        const char *key = nullptr;
        const ordered_json &count = firstOf(map, {"photoCount", "photo_count"}, &key);
        if (!count.is_null()) {
            const auto value = count.is_number_integer() ? integerValue(count) : std::nullopt;
            if (!value)
                throw ModelTypeError("\"" + std::string(key) + "\": expected int, got " + kindOf(count));
            c.photoCount = value;
        }
    }
    c.contactEmail = textOfKeys(map, {"contactEmail", "contact_email", "email"});
    c.contactPhone = textOfKeys(map, {"contactPhone", "contact_phone", "phone"});
    {
        const char *key = nullptr;
        const ordered_json &created = firstOf(map, {"createdAt", "created_at"}, &key);
        if (created.is_string())
            c.createdAt = iso_time::parseMicros(fromJsonText(created));
    }
    return c;
}
