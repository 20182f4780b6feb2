#include "ui/collections/collection_dialogs.h"

#include "controllers/photo_controller.h"
#include "controllers/quillon_api_controller.h"
#include "models/model_json.h"
#include "platform/app_error.h"
#include "providers.h"

#include <QPointer>

namespace collection_dialogs {

namespace {
const QString kId = QStringLiteral("id");
const QString kEventcode = QStringLiteral("eventcode");
const QString kName = QStringLiteral("name");
const QString kThumbUrl = QStringLiteral("thumbUrl");
const QString kPhotoCount = QStringLiteral("photoCount");
const QString kEmail = QStringLiteral("contactEmail");
const QString kPhone = QStringLiteral("contactPhone");
const QString kCreatedAt = QStringLiteral("createdAt");

template <typename T>
void putIf(QVariantMap &map, const QString &key, const std::optional<T> &value) {
    if (value)
        map.insert(key, QVariant::fromValue(*value));
}
std::optional<QString> textAt(const QVariantMap &map, const QString &key) {
    const QVariant value = map.value(key);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}
std::optional<qint64> numberAt(const QVariantMap &map, const QString &key) {
    const QVariant value = map.value(key);
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (!value.isValid() || value.isNull() || !ok)
        return std::nullopt;
    return number;
}
} // namespace

QPointer<QuillonApiController> apiOf(const QPointer<AppScope> &scope) {
    return scope ? qobject_cast<QuillonApiController *>(scope->quillonApiController()) : nullptr;
}
QPointer<PhotoController> photosOf(const QPointer<AppScope> &scope) {
    return scope ? qobject_cast<PhotoController *>(scope->photoController()) : nullptr;
}

QVariantMap toVariant(const Collection &collection) {
    QVariantMap map{{kId, collection.id}, {kEventcode, collection.eventcode}};
    putIf(map, kName, collection.name);
    putIf(map, kThumbUrl, collection.thumbUrl);
    putIf(map, kPhotoCount, collection.photoCount);
    putIf(map, kEmail, collection.contactEmail);
    putIf(map, kPhone, collection.contactPhone);
    putIf(map, kCreatedAt, collection.createdAt);
    return map;
}

Collection fromVariant(const QVariantMap &map) {
    Collection collection;
    collection.id = map.value(kId).toString();
    collection.eventcode = map.value(kEventcode).toString();
    collection.name = textAt(map, kName);
    collection.thumbUrl = textAt(map, kThumbUrl);
    collection.photoCount = numberAt(map, kPhotoCount);
    collection.contactEmail = textAt(map, kEmail);
    collection.contactPhone = textAt(map, kPhone);
    collection.createdAt = numberAt(map, kCreatedAt);
    return collection;
}

QString displayName(const Collection &collection) {
    if (!collection.name || collection.name->trimmed().isEmpty())
        return QStringLiteral("Untitled Collection");
    return *collection.name;
}

QCoro::Task<bool> confirmAndDelete(const QPointer<AppScope> &scopeRef, const QPointer<QObject> &callerRef,
                                   const QString &eventcodeRef, const QString &idRef) {
    const QPointer<AppScope> scope = scopeRef;
    const QPointer<QObject> caller = callerRef;
    const QString eventcode = eventcodeRef;
    const QString id = idRef;
    if (!scope)
        co_return false;
    const bool yes = co_await scope->dialogs()->showConfirmDeleteDialog();
    QPointer<QuillonApiController> api = apiOf(scope);
    if (!yes || !api)
        co_return false;
    try {
        co_await api->deleteCollection(eventcode, id);
    } catch (const std::exception &error) {
        if (caller && scope)
            scope->notices()->showSnackBar(QStringLiteral("Delete failed: ") + failureText(error), true);
        co_return false;
    }
    if (api) {
        Reactive<std::vector<Collection>> &cache = api->collectionsFor(eventcode);
        std::vector<Collection> kept = cache.value();
        if (std::erase_if(kept, [&](const Collection &c) { return c.id == id; }) > 0)
            cache.set(std::move(kept));
    }
    co_return true;
}

QCoro::Task<void> syncMembership(const QPointer<QuillonApiController> &apiRef, const QPointer<PhotoController> &photosRef,
                                 const QString &eventcodeRef, const QString &collectionIdRef) {
    const QPointer<QuillonApiController> api = apiRef;
    const QPointer<PhotoController> photos = photosRef;
    const QString eventcode = eventcodeRef;
    const QString collectionId = collectionIdRef;
    if (!api)
        co_return;
    const std::vector<nlohmann::ordered_json> items = co_await api->listCollectionPhotos(eventcode, collectionId);
    QStringList ids;
    for (const nlohmann::ordered_json &item : items) {
        const auto id = item.is_object() ? item.find("id") : item.end();
        const QString text = item.is_object() && id != item.end() && !id->is_null() ? model_json::textOf(*id) : QString();
        if (!text.isEmpty())
            ids << text;
    }
    if (!ids.isEmpty() && photos)
        photos->syncCollectionMembership(eventcode, collectionId, ids);
}

QCoro::Task<void> showCollectionDetailDialog(DialogService &dialogs, QVariantMap event, Collection collection,
                                             QObject *changed) {
    QVariantMap arguments{{QStringLiteral("event"), event}, {QStringLiteral("collection"), toVariant(collection)}};
    if (changed)
        arguments.insert(QStringLiteral("changed"), QVariant::fromValue(changed));
    co_await dialogs.open(detail, arguments);
}

QCoro::Task<void> showCollectionShareDialog(DialogService &dialogs, QVariantMap event, Collection collection) {
    const QVariantMap arguments{{QStringLiteral("event"), event}, {QStringLiteral("collection"), toVariant(collection)}};
    co_await dialogs.open(share, arguments);
}

} // namespace collection_dialogs
