#include "ui/collections/collection_detail_backend.h"

#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/app_error.h"
#include "platform/log.h"
#include "ui/collections/collection_dialogs.h"
#include "ui/collections/collections_page_backend.h"
#include "ui/events/event_dialogs.h"
#include "ui/thumbnail_provider.h"

#include <QFileInfo>
#include <QQmlEngine>

using collection_dialogs::apiOf;
using collection_dialogs::photosOf;

namespace {

QString photosText(qint64 count) {
    return QStringLiteral("%1 photo%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

QVariantMap metaItem(const QString &icon, const QString &text) {
    return {{QStringLiteral("icon"), icon}, {QStringLiteral("text"), text}};
}

} // namespace

CollectionDetailBackend::CollectionDetailBackend(QObject *parent) : ScopeBackend(parent) {}

CollectionDetailBackend::~CollectionDetailBackend() {
    for (const auto &connection : _connections)
        QObject::disconnect(connection);
}

void CollectionDetailBackend::classBegin() {
    // Before any photo card asks for its picture.
    ThumbnailProvider::install(qmlEngine(this));
}

void CollectionDetailBackend::setEvent(const QVariantMap &event) {
    if (_event == event)
        return;
    _event = event;
    emit eventChanged();
}

QVariantMap CollectionDetailBackend::collection() const { return collection_dialogs::toVariant(_collection); }

void CollectionDetailBackend::setCollection(const QVariantMap &collection) {
    Collection next = collection_dialogs::fromVariant(collection);
    if (next == _collection)
        return;
    _collection = std::move(next);
    emit collectionChanged();
    emit stateChanged();
}

void CollectionDetailBackend::setChangeTarget(QObject *target) {
    if (_changeTarget == target)
        return;
    _changeTarget = target;
    emit changeTargetChanged();
}

QString CollectionDetailBackend::title() const { return collection_dialogs::displayName(_collection); }

void CollectionDetailBackend::attach() {
    if (PrintController *print = scope()->printController()) {
        _debugMode = print->debugMode.value();
        _connections.push_back(connect(&print->debugMode, &ReactiveBase::changed, this, [this, print] {
            _debugMode = print->debugMode.value();
            emit stateChanged();
        }));
    }
    // Side by side; each applies its own result.
    refreshCollection();
    loadPhotos();
}

// ---- What the dialog shows ----

QString CollectionDetailBackend::photoArea() const {
    if (_loading)
        return QStringLiteral("loading");
    if (_errorText)
        return QStringLiteral("error");
    if (!_photos || _photos->empty())
        return QStringLiteral("empty");
    return QStringLiteral("grid");
}

QString CollectionDetailBackend::emptyText() const {
    if (!_total || *_total == 0)
        return QStringLiteral("No photos in this collection");
    return QStringLiteral("No locally-cached photos for this collection");
}

QString CollectionDetailBackend::emptyDetail() const {
    if (!_total || *_total == 0)
        return {};
    return photosText(*_total) + QStringLiteral(" in the cloud \u2014 sync them via the Photos tab");
}

QVariantList CollectionDetailBackend::photoTiles() const {
    QVariantList tiles;
    for (const Photo &photo : _photos.value_or(std::vector<Photo>{}))
        tiles << QVariantMap{{QStringLiteral("fileId"), photo.fileId},
                             {QStringLiteral("thumbnail"), photo.path ? ThumbnailProvider::url(*photo.path) : QString()}};
    return tiles;
}

QVariantList CollectionDetailBackend::metaItems() const {
    return metaItemsFor(_photos ? std::optional<qint64>(qint64(_photos->size())) : std::nullopt, _total, _collection,
                        _debugMode);
}

QVariantList CollectionDetailBackend::metaItemsFor(const std::optional<qint64> &onDisk,
                                                   const std::optional<qint64> &total, const Collection &collection,
                                                   bool debugMode) {
    const bool showContacts = debugMode && (collection.contactEmail || collection.contactPhone);
    QVariantList items;
    if (onDisk) {
        if (!total || *onDisk >= *total)
            items << metaItem(QStringLiteral("photo_library"), photosText(*onDisk));
        else
            items << metaItem(QStringLiteral("photo_library"),
                              QStringLiteral("%1 of %2 photos available locally").arg(*onDisk).arg(*total));
    }
    if (showContacts && collection.contactEmail)
        items << metaItem(QStringLiteral("mail"), *collection.contactEmail);
    if (showContacts && collection.contactPhone)
        items << metaItem(QStringLiteral("phone"), *collection.contactPhone);
    return items;
}

// ---- Loading ----

void CollectionDetailBackend::refreshPhotos() {
    if (!_loading)
        loadPhotos();
}

QCoro::Task<void> CollectionDetailBackend::refreshCollection() {
    QPointer<CollectionDetailBackend> self(this);
    QPointer<QuillonApiController> api = apiOf(scope());
    if (!api)
        co_return;
    const QString code = _collection.eventcode;
    const QString id = _collection.id;
    try {
        const std::optional<Collection> fresh = co_await api->getCollection(code, id);
        if (fresh && self) {
            self->_collection = *fresh;
            emit self->collectionChanged();
            emit self->stateChanged();
        }
    } catch (const std::exception &error) {
        devLog(QStringLiteral("[collection-detail] detail refresh failed: ") + errorMessage(error));
    }
}

QCoro::Task<void> CollectionDetailBackend::loadPhotos() {
    QPointer<CollectionDetailBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const QString code = eventcode();
    const QString id = _collection.id;
    _loading = true;
    _errorText.reset();
    emit stateChanged();
    QPointer<QuillonApiController> syncApi = apiOf(scope);
    QPointer<PhotoController> syncPhotos = photosOf(scope);
    try {
        co_await collection_dialogs::syncMembership(syncApi, syncPhotos, code, id);
    } catch (const std::exception &error) {
        devLog(QStringLiteral("[collection-detail] membership sync failed: ") + errorMessage(error));
    }
    QPointer<PhotoController> photos = photosOf(scope);
    if (!self || !photos)
        co_return;
    try {
        const std::vector<Photo> stored = photos->getPhotosForCollection(code, id);
        std::vector<Photo> onDisk;
        // Newest first, one file at a time.
        for (const Photo &photo : stored)
            if (photo.path && QFileInfo::exists(*photo.path))
                onDisk.push_back(photo);
        _photos = std::move(onDisk);
        _total = qint64(stored.size());
        _loading = false;
    } catch (const std::exception &error) {
        _errorText = failureText(error);
        _loading = false;
    }
    emit stateChanged();
}

// ---- Printing ----

void CollectionDetailBackend::printPhoto(const QString &fileId) {
    if (_printing || !_photos)
        return;
    for (const Photo &photo : *_photos)
        if (photo.fileId == fileId) {
            printFlow(photo);
            return;
        }
}

void CollectionDetailBackend::printAll() {
    if (!_printing)
        printFlow(std::nullopt);
}

QCoro::Task<void> CollectionDetailBackend::printFlow(std::optional<Photo> photo) {
    QPointer<CollectionDetailBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const std::vector<Photo> toPrint = photo ? std::vector<Photo>{*photo} : _photos.value_or(std::vector<Photo>{});
    if (toPrint.empty())
        co_return;
    PrintController *print = scope->printController();
    if (!print)
        co_return;
    if (!print->selectedPrinter.value()) {
        scope->notices()->showSnackBar(QStringLiteral("No printer selected. Choose one in Printers."));
        co_return;
    }
    const std::optional<int> copies = co_await event_dialogs::showCopiesDialog(*scope->dialogs());
    if (!copies || !self || !scope || !(print = scope->printController()))
        co_return;
    const event_dialogs::QrManualResolution qr = co_await event_dialogs::resolveManualQrPrint(*scope->dialogs(), *print);
    if (!self || !scope || !(print = scope->printController()))
        co_return;
    self->_printing = true;
    emit self->stateChanged();
    PrintRoadOptions options;
    options.manual = true;
    options.includeQr = qr.includeQr;
    const int count = *copies;
    try {
        // The road reports every failure itself and never throws; only photos it sent count.
        const PrintRoadResult result = co_await print->print(toPrint, count, options);
        if (self && scope && result.sent > 0) {
            const QString text =
                photo ? QStringLiteral("Sent to printer (%1 cop%2)").arg(count).arg(count == 1 ? QLatin1String("y") : QLatin1String("ies"))
                      : QStringLiteral("Sent %1 to printer").arg(photosText(result.sent));
            scope->notices()->showSnackBar(text);
        }
    } catch (const std::exception &error) {
        if (self && scope)
            scope->notices()->showSnackBar(QStringLiteral("Print failed: ") + failureText(error), true);
    }
    if (self) {
        self->_printing = false;
        emit self->stateChanged();
    }
}

// ---- Send and delete ----

void CollectionDetailBackend::share() {
    if (!_printing && scope())
        // Nothing follows its close.
        collection_dialogs::showCollectionShareDialog(*scope()->dialogs(), _event, _collection);
}

void CollectionDetailBackend::deleteCollection() {
    if (!_printing)
        deleteFlow();
}

QCoro::Task<void> CollectionDetailBackend::deleteFlow() {
    QPointer<CollectionDetailBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const QString code = eventcode();
    const QString id = _collection.id;
    // Whether or not the dialog is still shown, a deleted collection is gone from the cache.
    const QPointer<QObject> caller(this);
    const bool deleted = co_await collection_dialogs::confirmAndDelete(scope, caller, code, id);
    if (!deleted || !self || !scope)
        co_return;
    const QPointer<QObject> target = self->_changeTarget;
    emit self->closeRequested();
    if (auto *page = qobject_cast<CollectionsPageBackend *>(target.data()))
        page->collectionChanged();
    scope->notices()->showSnackBar(QStringLiteral("Collection deleted"));
}
