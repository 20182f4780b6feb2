/*
 * Converts Photo to and from its JSON map form. fromMap accepts both capture-device requests
 * (counts and strip as texts) and stored records (integers, booleans, source by name or position),
 * raising ModelError subclasses on anything else; toMap always writes the stored shape, with the
 * source by name. The helpers in the anonymous namespace read the fields whose shape varies
 * between the two.
 */
#include "models/photo.h"

#include "platform/clock.h"

using namespace model_json;

QString photoSourceName(PhotoSource source) {
    switch (source) {
    case PhotoSource::cloud: return QStringLiteral("cloud");
    case PhotoSource::external: return QStringLiteral("external");
    // tandemsync falls through to the final return, which also covers any value outside the
    // enumerators.
    case PhotoSource::tandemsync: break;
    }
    return QStringLiteral("tandemsync");
}

QString photoSourceLabel(PhotoSource source) {
    switch (source) {
    case PhotoSource::cloud: return QStringLiteral("Cloud");
    case PhotoSource::external: return QStringLiteral("External");
    case PhotoSource::tandemsync: break;
    }
    return QStringLiteral("Device");
}

namespace {

// Capture devices send counts as texts; stored records hold integers.
qint64 countValue(const ordered_json &map, const char *key) {
    // valueAt turns a missing key into null, so a missing count fails with "got null" rather than
    // using the struct default.
    const ordered_json &value = valueAt(map, key);
    // Text counts are trimmed and parsed as decimal, e.g. " 3 " gives 3, while "three" raises
    // ModelFormatError.
    if (value.is_string()) {
        const auto parsed = parseDecimalInt(fromJsonText(value));
        if (!parsed)
            throw ModelFormatError("\"" + std::string(key) + "\": not an integer: " + value.get<std::string>());
        return *parsed;
    }
    if (!value.is_number_integer())
        wrongKind(key, value, "int");
    const auto result = integerValue(value);
    if (!result)
        throw ModelRangeError("\"" + std::string(key) + "\": integer out of range");
    return *result;
}

bool stripValue(const ordered_json &map) {
    const ordered_json &value = valueAt(map, "strip");
    // Only the exact text "1" means true; any other text, including "true", gives false.
    if (value.is_string())
        return value.get_ref<const std::string &>() == "1";
    if (!value.is_boolean())
        wrongKind("strip", value, "bool");
    return value.get<bool>();
}

PhotoSource sourceValue(const ordered_json &map) {
    const ordered_json &value = valueAt(map, "source");
    // A missing or null source means the photo came from the device.
    if (value.is_null())
        return PhotoSource::tandemsync;
    // An integer is a position in kPhotoSources, e.g. 1 gives cloud; -1, 3 or an unsigned value
    // too big for qint64 raise ModelRangeError.
    if (value.is_number_integer()) {
        const auto index = integerValue(value);
        if (!index || *index < 0 || *index >= qint64(kPhotoSources.size()))
            throw ModelRangeError("\"source\": no source at position " + value.dump());
        return kPhotoSources[size_t(*index)];
    }
    if (!value.is_string())
        wrongKind("source", value, "string");
    const QString name = fromJsonText(value);
    // Matches photoSourceName exactly, so names are case-sensitive.
    for (PhotoSource source : kPhotoSources)
        if (photoSourceName(source) == name)
            return source;
    throw ModelArgumentError("\"source\": unknown source " + name.toStdString());
}

QStringList textList(const ordered_json &value) {
    QStringList list;
    // Elements of any kind are kept as text through textOf, e.g. 5 becomes "5" and a nested list
    // its compact JSON.
    for (const ordered_json &element : value)
        list.append(textOf(element));
    return list;
}

} // namespace

Photo Photo::fromMap(const ordered_json &map) {
    if (!map.is_object())
        throw ModelTypeError("photo: expected a map, got " + kindOf(map));
    Photo p;
    p.id = requireText(map, "id");
    p.fileId = requireText(map, "file_id");
    p.address = requireText(map, "address");
    p.strip = stripValue(map);
    p.copies = countValue(map, "copies");
    p.width = countValue(map, "width");
    p.height = countValue(map, "height");
    p.eventcode = requireText(map, "eventcode");
    // A wrong-kind timestamp still raises here; only a missing or null one is replaced by
    // clock_now::nowUs() below.
    p.timestamp = optionalInt(map, "timestamp").value_or(0);
    if (isAbsent(map, "timestamp"))
        p.timestamp = clock_now::nowUs();
    const auto imageType = optionalText(map, "image_type");
    // A missing, null or empty image_type all become "photo".
    p.imageType = imageType && !imageType->isEmpty() ? *imageType : QStringLiteral("photo");
    p.path = optionalText(map, "path");
    p.source = sourceValue(map);
    // A missing or non-list value is ignored without error, leaving collectionIds unset; phones
    // and emails likewise stay empty.
    if (const ordered_json &ids = valueAt(map, "collection_ids"); ids.is_array())
        p.collectionIds = textList(ids);
    if (const ordered_json &phones = valueAt(map, "phones"); phones.is_array())
        p.phones = textList(phones);
    if (const ordered_json &emails = valueAt(map, "emails"); emails.is_array())
        p.emails = textList(emails);
    p.lastReprintTimestamp = optionalInt(map, "last_reprint_timestamp");
    p.lastReprintCopies = optionalInt(map, "last_reprint_copies");
    p.lastPrintTimestamp = optionalInt(map, "last_print_timestamp");
    p.lastPrintCopies = optionalInt(map, "last_print_copies");
    p.lastPrintSize = optionalText(map, "last_print_size");
    p.lastPrintMode = optionalText(map, "last_print_mode");
    return p;
}

ordered_json Photo::toMap() const {
    auto list = [](const QStringList &items) {
        ordered_json array = ordered_json::array();
        for (const QString &item : items)
            array.push_back(item.toStdString());
        return array;
    };
    ordered_json m = ordered_json::object();
    m["id"] = toJson(id);
    m["file_id"] = toJson(fileId);
    m["address"] = toJson(address);
    m["strip"] = strip;
    m["copies"] = copies;
    m["width"] = width;
    m["height"] = height;
    m["eventcode"] = toJson(eventcode);
    m["timestamp"] = timestamp;
    m["image_type"] = toJson(imageType);
    // The source is written by name, which sourceValue reads back.
    m["source"] = toJson(photoSourceName(source));
    // An unset path is written as null rather than left out.
    m["path"] = toJson(path);
    // Written whenever set, even empty, so [] and absent survive a round trip; empty phones and
    // emails are left out, and read back as empty anyway.
    if (collectionIds)
        m["collection_ids"] = list(*collectionIds);
    if (!phones.isEmpty())
        m["phones"] = list(phones);
    if (!emails.isEmpty())
        m["emails"] = list(emails);
    if (lastReprintTimestamp) m["last_reprint_timestamp"] = *lastReprintTimestamp;
    if (lastReprintCopies) m["last_reprint_copies"] = *lastReprintCopies;
    if (lastPrintTimestamp) m["last_print_timestamp"] = *lastPrintTimestamp;
    if (lastPrintCopies) m["last_print_copies"] = *lastPrintCopies;
    if (lastPrintSize) m["last_print_size"] = toJson(*lastPrintSize);
    if (lastPrintMode) m["last_print_mode"] = toJson(*lastPrintMode);
    return m;
}

std::optional<QFileInfo> Photo::file() const {
    // No check that the file exists; the QFileInfo is built only from the stored path.
    if (!path)
        return std::nullopt;
    return QFileInfo(*path);
}
