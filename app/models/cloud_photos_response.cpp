#include "models/cloud_photos_response.h"

using namespace model_json;

std::optional<QStringList> CloudPhoto::_parseCollectionIds(const ordered_json &map) {
    for (const char *key : {"photoCollectionId", "photo_collection_id", "collection_ids", "collectionIds", "collections"}) {
        const ordered_json &value = valueAt(map, key);
        if (value.is_array()) {
            QStringList ids;
            for (const ordered_json &item : value) {
                if (item.is_object() && item.contains("id") && !item["id"].is_null())
                    ids.append(textOf(item["id"]));
                else
                    ids.append(textOf(item));
            }
            return ids;
        }
        if (value.is_string() && !value.get_ref<const std::string &>().empty())
            return QStringList{fromJsonText(value)};
        if (value.is_number())
            return QStringList{textOf(value)};
    }
    return std::nullopt;
}

CloudPhoto CloudPhoto::fromJson(const ordered_json &map) {
    if (!map.is_object())
        throw ModelTypeError("photo: expected a map, got " + kindOf(map));
    CloudPhoto p;
    const ordered_json &id = valueAt(map, "id");
    const auto idValue = id.is_number_integer() ? integerValue(id) : std::nullopt;
    if (!idValue)
        wrongKind("id", id, "int");
    p.id = *idValue;
    p.thumbUrl = requireText(map, "thumbUrl");
    p.imageUrl = requireText(map, "imageUrl");
    p.fileId = optionalText(map, "file_id").value_or(QString::number(p.id));
    if (auto type = optionalText(map, "image_type"))
        p.imageType = *type;
    else
        p.imageType = optionalText(map, "imagetype").value_or(QString());
    p.updatedAt = requireText(map, "updated_at");
    if (const ordered_json &metadata = valueAt(map, "metadata"); !metadata.is_null()) {
        if (!metadata.is_object())
            wrongKind("metadata", metadata, "map");
        for (auto it = metadata.begin(); it != metadata.end(); ++it) {
            const std::string key = "metadata." + it.key();
            if (!it->is_array())
                wrongKind(key, *it, "list");
            QStringList values;
            for (const ordered_json &v : *it) {
                if (!v.is_string())
                    wrongKind(key + "[]", v, "string");
                values.append(fromJsonText(v));
            }
            p.metadata.insert(QString::fromStdString(it.key()), values);
        }
    }
    p.collectionIds = _parseCollectionIds(map);
    return p;
}

std::optional<QString> CloudPhoto::lastValue(const QString &key) const {
    const auto it = metadata.find(key);
    if (it == metadata.end() || it->isEmpty())
        return std::nullopt;
    return it->last();
}

std::optional<QString> CloudPhoto::firstValue(const QString &key) const {
    const auto it = metadata.find(key);
    if (it == metadata.end() || it->isEmpty())
        return std::nullopt;
    return it->first();
}

CloudPhotosReponse CloudPhotosReponse::fromJson(const ordered_json &map) {
    if (!map.is_object())
        throw ModelTypeError("listing: expected a map, got " + kindOf(map));
    CloudPhotosReponse response;
    if (const ordered_json &meta = valueAt(map, "meta"); !meta.is_null()) {
        if (!meta.is_object())
            wrongKind("meta", meta, "map");
        for (const char *key : {"current_page", "from", "last_page", "per_page", "to", "total"})
            optionalInt(meta, key);
        optionalText(meta, "path");
    }
    const ordered_json &data = valueAt(map, "data");
    if (data.is_null())
        return response;
    if (!data.is_array())
        wrongKind("data", data, "list");
    response.data.reserve(data.size());
    for (const ordered_json &item : data)
        response.data.push_back(CloudPhoto::fromJson(item));
    return response;
}
