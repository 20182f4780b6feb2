#include "ui/collections/collections_page_backend.h"

#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "ui/collections/collection_dialogs.h"
#include "ui/collections/remote_image_provider.h"
#include "ui/formatting.h"
#include "ui/thumbnail_provider.h"

#include <QFileInfo>
#include <QQmlEngine>

#include <algorithm>
#include <map>

using collection_dialogs::apiOf;
using collection_dialogs::photosOf;

namespace {

QStringList oneOrNone(const std::optional<QString> &value) {
    return value ? QStringList{*value} : QStringList{};
}

} // namespace

// ---- CollectionCardsModel ----

QHash<int, QByteArray> CollectionCardsModel::roleNames() const {
    return {{IdRole, "collectionId"}, {NameRole, "name"},     {CoverRole, "cover"},
            {ThumbUrlRole, "thumbUrl"}, {CountRole, "count"}, {AgeRole, "ageText"},
            {DateRole, "dateText"},     {PhonesRole, "phones"}, {EmailsRole, "emails"}};
}

void CollectionCardsModel::setRows(std::vector<CollectionRow> rows, QDateTime now) {
    const int before = int(_rows.size());
    beginResetModel();
    _rows = std::move(rows);
    _now = std::move(now);
    endResetModel();
    if (before != int(_rows.size()))
        emit countChanged();
}

QVariant CollectionCardsModel::value(const CollectionRow &row, int role) const {
    const Collection &c = row.collection;
    const std::optional<QDateTime> created =
        c.createdAt ? std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(*c.createdAt / 1000, Qt::UTC))
                    : std::nullopt;
    switch (role) {
    case IdRole: return c.id;
    case NameRole: return collection_dialogs::displayName(c);
    case CoverRole: return row.cover && row.cover->path ? ThumbnailProvider::url(*row.cover->path) : QString();
    case ThumbUrlRole:
        return c.thumbUrl && AppScope::isWebAddress(*c.thumbUrl) ? RemoteImageProvider::url(*c.thumbUrl) : QString();
    case CountRole: return row.count;
    case AgeRole: return Formatting::relativeTime(created, _now);
    case DateRole: return created ? Formatting::shortDateTime(*created) : QString();
    case PhonesRole: return oneOrNone(c.contactPhone);
    case EmailsRole: return oneOrNone(c.contactEmail);
    default: return {};
    }
}

// ---- CollectionsPageBackend ----

CollectionsPageBackend::CollectionsPageBackend(QObject *parent) : ScopeBackend(parent) {}

CollectionsPageBackend::~CollectionsPageBackend() {
    for (const auto &connection : _connections)
        QObject::disconnect(connection);
}

QuillonApiController *CollectionsPageBackend::_api() const { return apiOf(scope()); }
PhotoController *CollectionsPageBackend::_photoController() const { return photosOf(scope()); }

void CollectionsPageBackend::setEvent(const QVariantMap &event) {
    if (_event == event)
        return;
    _event = event;
    emit eventChanged();
}

void CollectionsPageBackend::attach() {
    // The cards' covers and cloud thumbnails come from the engine's image providers.
    if (QQmlEngine *engine = qmlEngine(this)) {
        ThumbnailProvider::install(engine);
        RemoteImageProvider::install(engine);
    }
    if (PrintController *print = scope()->printController())
        _connections.push_back(
            connect(&print->debugMode, &ReactiveBase::changed, this, &CollectionsPageBackend::_readDebugMode));
    _readDebugMode();
    buildFromCache();
}

void CollectionsPageBackend::_readDebugMode() {
    PrintController *print = scope() ? scope()->printController() : nullptr;
    const bool debug = print && print->debugMode.value();
    if (debug == _debugMode)
        return;
    _debugMode = debug;
    emit debugModeChanged();
    // Without the search field there is no search.
    if (!debug && !_searchText.isEmpty())
        clearSearch();
}

QString CollectionsPageBackend::bodyState() const {
    if (_loading)
        return QStringLiteral("loading");
    if (_errorText)
        return QStringLiteral("error");
    if (_rows.empty())
        return QStringLiteral("empty");
    if (_matches.empty())
        return QStringLiteral("noMatch");
    return QStringLiteral("grid");
}

int CollectionsPageBackend::pageCount() const {
    return _pageSize > 0 ? (matchCount() + _pageSize - 1) / _pageSize : 0;
}

QString CollectionsPageBackend::pageText() const {
    return QStringLiteral("Page %1 of %2").arg(_page + 1).arg(pageCount());
}

QString CollectionsPageBackend::noMatchText() const {
    return QStringLiteral("No collections match \"%1\"").arg(_searchText);
}

int CollectionsPageBackend::columnsFor(qreal width) {
    return std::clamp(int(std::floor(width / cellWidth)), 1, 6);
}

// ---- Rows ----

std::vector<Collection> CollectionsPageBackend::mergeCollections(std::vector<Collection> cached,
                                                                 const std::vector<Collection> &fetched) {
    std::map<QString, size_t> at;
    for (size_t i = 0; i < cached.size(); ++i)
        at.emplace(cached[i].id, i);
    for (const Collection &collection : fetched) {
        if (const auto it = at.find(collection.id); it != at.end()) {
            cached[it->second] = collection;
        } else {
            at.emplace(collection.id, cached.size());
            cached.push_back(collection);
        }
    }
    std::stable_sort(cached.begin(), cached.end(), Collection::newerFirst);
    return cached;
}

std::vector<CollectionRow> CollectionsPageBackend::buildRows(const PhotoController &photos, const QString &eventcode,
                                                             const std::vector<Collection> &collections) {
    std::vector<CollectionRow> rows;
    rows.reserve(collections.size());
    for (const Collection &collection : collections) {
        const std::vector<Photo> stored = photos.getPhotosForCollection(eventcode, collection.id);
        CollectionRow row{collection, std::nullopt, 0};
        // Newest first; only the first photo whose file is on disk is looked for.
        for (const Photo &photo : stored)
            if (photo.path && QFileInfo::exists(*photo.path)) {
                row.cover = photo;
                break;
            }
        row.count = collection.photoCount ? *collection.photoCount : qint64(stored.size());
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<CollectionRow> CollectionsPageBackend::filterRows(const std::vector<CollectionRow> &rows,
                                                              const QString &search) {
    if (search.isEmpty())
        return rows;
    std::vector<CollectionRow> kept;
    for (const CollectionRow &row : rows) {
        const QString phone = row.collection.contactPhone.value_or(QString()).toLower();
        const QString email = row.collection.contactEmail.value_or(QString()).toLower();
        if (phone.contains(search) || email.contains(search))
            kept.push_back(row);
    }
    return kept;
}

void CollectionsPageBackend::_setRows(std::vector<CollectionRow> rows) {
    // A cloud thumbnail address that is not a web address counts as absent.
    for (const CollectionRow &row : rows)
        if (row.collection.thumbUrl && !row.collection.thumbUrl->isEmpty() &&
            !AppScope::isWebAddress(*row.collection.thumbUrl))
            devLog(QStringLiteral("[collections] Ignoring the thumbnail of collection %1: not a web address")
                       .arg(row.collection.id));
    _rows = std::move(rows);
    _updateCards();
}

void CollectionsPageBackend::_updateCards() {
    _matches = filterRows(_rows, _searchText);
    // A page that lost its last cards (a delete, a refresh) gives way to the last page that
    // has some, so the grid never stands empty with its chevrons gone.
    if (_page > 0 && _page * _pageSize >= int(_matches.size()))
        _page = std::max(0, pageCount() - 1);
    const int first = _page * _pageSize;
    std::vector<CollectionRow> shown;
    if (first < int(_matches.size()))
        shown.assign(_matches.begin() + first, _matches.begin() + std::min<int>(first + _pageSize, int(_matches.size())));
    _cards.setRows(std::move(shown), clock_now::now());
    emit rowsChanged();
    emit stateChanged();
}

std::optional<Collection> CollectionsPageBackend::_collection(const QString &id) const {
    for (const CollectionRow &row : _rows)
        if (row.collection.id == id)
            return row.collection;
    return std::nullopt;
}

// ---- Paging and search ----

void CollectionsPageBackend::setPageSize(int size) {
    if (!pageSizes().contains(size))
        return;
    _pageSize = size;
    _page = 0;
    _updateCards();
}

void CollectionsPageBackend::previousPage() {
    if (!canGoBack())
        return;
    --_page;
    _updateCards();
}

void CollectionsPageBackend::nextPage() {
    if (!canGoForward())
        return;
    ++_page;
    _updateCards();
}

void CollectionsPageBackend::setSearchText(const QString &text) {
    QPointer<CollectionsPageBackend> self(this);
    _searchDelay.run(std::function<void()>([self, text] {
        if (self)
            self->applySearch(text);
    }));
}

void CollectionsPageBackend::clearSearch() {
    _searchDelay.dispose();
    applySearch(QString());
}

void CollectionsPageBackend::applySearch(const QString &text) {
    _searchText = text.trimmed().toLower();
    _page = 0;
    _updateCards();
}

// ---- Loading ----

void CollectionsPageBackend::refresh() {
    if (!_loading && !_refreshing)
        refreshFlow(false);
}

void CollectionsPageBackend::collectionChanged() { refreshFlow(false); }

QCoro::Task<void> CollectionsPageBackend::buildFromCache() {
    QuillonApiController *api = _api();
    PhotoController *photos = _photoController();
    if (!api || !photos)
        co_return;
    const std::vector<Collection> cached = api->collectionsFor(eventcode()).value();
    if (cached.empty()) {
        co_await refreshFlow(true);
        co_return;
    }
    // What the cache holds, in its own order, without asking the cloud.
    _setRows(buildRows(*photos, eventcode(), cached));
    _loading = false;
    emit stateChanged();
}

QCoro::Task<void> CollectionsPageBackend::refreshFlow(bool fullLoad) {
    QPointer<CollectionsPageBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    QPointer<QuillonApiController> api = apiOf(scope);
    if (!api)
        co_return;
    const QString code = eventcode();
    _errorText.reset();
    if (!_loading)
        _refreshing = true;
    emit stateChanged();
    try {
        std::optional<qint64> since;
        if (!fullLoad)
            since = clock_now::nowUs() - recentSeconds * 1'000'000;
        std::vector<Collection> fetched = co_await api->listCollections(code, since);
        if (!api)
            co_return;
        // A collection deleted while the listing was on its way stays gone.
        std::erase_if(fetched, [&](const Collection &c) { return api->isDeletedCollection(code, c.id); });
        Reactive<std::vector<Collection>> &cache = api->collectionsFor(code);
        const std::vector<Collection> merged = mergeCollections(cache.value(), fetched);
        cache.set(merged);
        // One collection's failure is only logged; the others still get their membership.
        for (const Collection &collection : fetched) {
            QPointer<QuillonApiController> syncApi = apiOf(scope);
            QPointer<PhotoController> syncPhotos = photosOf(scope);
            const QString id = collection.id;
            try {
                co_await collection_dialogs::syncMembership(syncApi, syncPhotos, code, id);
            } catch (const std::exception &error) {
                devLog(QStringLiteral("[collections] membership sync failed for %1: %2")
                           .arg(collection.id, errorMessage(error)));
            }
        }
        QPointer<PhotoController> photos = photosOf(scope);
        if (!photos || !self)
            co_return;
        std::vector<CollectionRow> rows = buildRows(*photos, code, merged);
        self->_loading = false;
        self->_refreshing = false;
        self->_setRows(std::move(rows));
    } catch (const std::exception &error) {
        if (!self || !scope)
            co_return;
        const QString text = failureText(error);
        self->_refreshing = false;
        if (self->_rows.empty()) {
            self->_loading = false;
            self->_errorText = text;
            emit self->stateChanged();
        } else {
            emit self->stateChanged();
            scope->notices()->showSnackBar(QStringLiteral("Refresh failed: ") + text, true);
        }
    }
}

// ---- Card actions ----

void CollectionsPageBackend::view(const QString &id) {
    const std::optional<Collection> collection = _collection(id);
    if (collection && scope())
        // Not awaited: the page goes on while the dialog is open.
        collection_dialogs::showCollectionDetailDialog(*scope()->dialogs(), _event, *collection, this);
}

void CollectionsPageBackend::share(const QString &id) {
    const std::optional<Collection> collection = _collection(id);
    if (collection && scope())
        collection_dialogs::showCollectionShareDialog(*scope()->dialogs(), _event, *collection);
}

void CollectionsPageBackend::deleteCollection(const QString &id) {
    if (const std::optional<Collection> collection = _collection(id))
        deleteFlow(*collection);
}

QCoro::Task<void> CollectionsPageBackend::deleteFlow(Collection collection) {
    QPointer<CollectionsPageBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const QString code = eventcode();
    const QString id = collection.id;
    const QPointer<QObject> caller(this);
    const bool deleted = co_await collection_dialogs::confirmAndDelete(scope, caller, code, id);
    if (!deleted || !self || !scope)
        co_return;
    std::vector<CollectionRow> rows = self->_rows;
    std::erase_if(rows, [&](const CollectionRow &row) { return row.collection.id == id; });
    self->_setRows(std::move(rows));
    scope->notices()->showSnackBar(QStringLiteral("Collection deleted"));
    self->refreshFlow(false);
}
