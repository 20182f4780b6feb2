#include "ui/events/event_photos_backend.h"

#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "ui/events/event_dialogs.h"
#include "ui/events/photo_info.h"
#include "ui/thumbnail_provider.h"

#include <QDir>
#include <QTimer>
#include <QQmlEngine>

#include <algorithm>

// ---- PhotoGridModel ----

QHash<int, QByteArray> PhotoGridModel::roleNames() const {
    return {{FileIdRole, "fileId"},   {ThumbnailRole, "thumbnail"}, {SourceRole, "source"},
            {SelectedRole, "selected"}, {PhonesRole, "phones"},       {EmailsRole, "emails"},
            {HasContactRole, "hasContact"}};
}

void PhotoGridModel::setRows(std::vector<Photo> rows, std::vector<bool> selected) {
    selected.resize(rows.size(), false);
    // The same photos in the same order keep their tiles (and their decoded thumbnails).
    const bool same = rows.size() == _rows.size() &&
                      std::equal(rows.begin(), rows.end(), _rows.begin(), [](const Photo &a, const Photo &b) {
                          return a.id == b.id && a.fileId == b.fileId && a.path == b.path;
                      });
    if (same) {
        _rows = std::move(rows);
        setSelected(std::move(selected));
        return;
    }
    // Another page: the tiles already made show the new photos (making a tile costs far
    // more than changing what it shows); only the difference in count is made or let go.
    const size_t before = _rows.size(), after = rows.size(), kept = std::min(before, after);
    if (after < before) {
        beginRemoveRows(QModelIndex(), int(after), int(before) - 1);
        _rows.resize(after);
        _selected.resize(after);
        endRemoveRows();
    }
    for (size_t i = 0; i < kept; ++i)
        _rows[i] = std::move(rows[i]);
    _selected = std::move(selected); // rows to come included
    if (kept > 0)
        emit dataChanged(index(0), index(int(kept) - 1));
    if (after > before) {
        beginInsertRows(QModelIndex(), int(before), int(after) - 1);
        _rows.insert(_rows.end(), std::make_move_iterator(rows.begin() + qsizetype(before)),
                     std::make_move_iterator(rows.end()));
        endInsertRows();
    }
    if (before != after)
        emit countChanged();
}

void PhotoGridModel::setSelected(std::vector<bool> selected) {
    selected.resize(_rows.size(), false);
    std::vector<int> changed;
    for (size_t i = 0; i < _rows.size(); ++i)
        if ((i < _selected.size() && _selected[i]) != selected[i])
            changed.push_back(int(i));
    _selected = std::move(selected);
    for (int row : changed) {
        const QModelIndex at = index(row);
        emit dataChanged(at, at, {SelectedRole});
    }
}

QVariant PhotoGridModel::value(const Photo &photo, int role) const {
    switch (role) {
    case FileIdRole: return photo.fileId;
    case ThumbnailRole: return photo.path ? ThumbnailProvider::url(*photo.path) : QString();
    case SourceRole: return photoSourceName(photo.source);
    case SelectedRole: {
        const int row = rowOf(&photo);
        return row >= 0 && row < int(_selected.size()) && _selected[size_t(row)];
    }
    case PhonesRole: return photo.phones;
    case EmailsRole: return photo.emails;
    case HasContactRole: return photo.hasContact();
    default: return {};
    }
}

// ---- EventPhotosBackend ----

EventPhotosBackend::EventPhotosBackend(QObject *parent) : ScopeBackend(parent) {
    connect(this, &ScopeBackend::scopeChanged, this, [this] {
        _photoPass = PhotoPassIssuer(scope(), [view = QPointer<EventPhotosBackend>(this)] { return !view.isNull(); });
    });
}

EventPhotosBackend::~EventPhotosBackend() {
    for (const auto &connection : _connections)
        QObject::disconnect(connection);
    if (const auto decoder = _thumbnails.lock())
        decoder->forget(this);
}


void EventPhotosBackend::setEvent(const QVariantMap &event) {
    if (_event == event)
        return;
    const bool sameCode = !_event.isEmpty() &&
                          event.value(QStringLiteral("eventcode")) == _event.value(QStringLiteral("eventcode"));
    _event = event;
    emit eventChanged();
    // A newer record of the same event only changes the header.
    if (!sameCode && attached())
        _load();
    _readState();
}

void EventPhotosBackend::classBegin() {
    // Before any tile asks for a thumbnail.
    ThumbnailProvider::install(qmlEngine(this));
}

void EventPhotosBackend::componentComplete() {
    ThumbnailProvider::install(qmlEngine(this));
    _thumbnails = ThumbnailProvider::decoderOf(qmlEngine(this));
    ScopeBackend::componentComplete();
}

PhotoController *EventPhotosBackend::_photoController() const {
    return scope() ? qobject_cast<PhotoController *>(scope()->photoController()) : nullptr;
}
PrintController *EventPhotosBackend::_printController() const { return scope() ? scope()->printController() : nullptr; }
QuillonApiController *EventPhotosBackend::_api() const {
    return scope() ? qobject_cast<QuillonApiController *>(scope()->quillonApiController()) : nullptr;
}

void EventPhotosBackend::attach() {
    PhotoController *photos = _photoController();
    PrintController *print = _printController();
    QuillonApiController *api = _api();
    if (!photos || !print || !api)
        return;
    _connections.push_back(connect(&photos->photos, &ReactiveBase::changed, this, &EventPhotosBackend::_readPage));
    _connections.push_back(connect(&photos->photosCount(), &ReactiveBase::changed, this, &EventPhotosBackend::_readPage));
    _connections.push_back(connect(&print->debugMode, &ReactiveBase::changed, this, &EventPhotosBackend::_readState));
    _connections.push_back(
        connect(&api->watchingEventcodes(), &ReactiveBase::changed, this, &EventPhotosBackend::_readState));
    _connections.push_back(connect(&api->isAuthenticated, &ReactiveBase::changed, this, &EventPhotosBackend::_readState));
    _readState();
    _load();
}

void EventPhotosBackend::_load() {
    PhotoController *photos = _photoController();
    if (!photos || eventcode().isEmpty())
        return;
    photos->get(eventcode(), _pageSize, _page);
    _readPage();
}

void EventPhotosBackend::_readPage() {
    PhotoController *photos = _photoController();
    if (!photos)
        return;
    // Only the page of this view's event counts (the controller's finder may still hold
    // another event's page for a moment).
    const std::optional<std::vector<Photo>> &page = photos->photos.value();
    if (page && std::all_of(page->begin(), page->end(), [&](const Photo &p) { return p.eventcode == eventcode(); }))
        _pagePhotos = *page;
    else if (!page)
        _pagePhotos.reset();
    _photosCount = photos->photosCount().value();
    _updateGrid();
    emit pageChanged();
}

void EventPhotosBackend::_readState() {
    PrintController *print = _printController();
    QuillonApiController *api = _api();
    if (!print || !api)
        return;
    const bool debug = print->debugMode.value();
    const bool watched = api->isWatching(eventcode());
    if (debug == _debugMode && watched == _watched)
        return;
    const bool debugChanged = debug != _debugMode;
    _debugMode = debug;
    _watched = watched;
    emit stateChanged();
    // Without the search field there is no search.
    if (debugChanged && !debug && !_searchQuery.isEmpty())
        clearSearch();
}

void EventPhotosBackend::_updateGrid() {
    std::vector<Photo> shown = filterPhotos(_pagePhotos.value_or(std::vector<Photo>{}), _searchQuery);
    std::vector<bool> selected;
    selected.reserve(shown.size());
    for (const Photo &photo : shown)
        selected.push_back(std::find(_selected.begin(), _selected.end(), photo) != _selected.end());
    _prefetch(shown);
    _grid.setRows(std::move(shown), std::move(selected));
}

namespace {

QStringList pathsOf(const std::vector<Photo> &photos) {
    QStringList paths;
    for (const Photo &photo : photos)
        if (photo.path)
            paths << *photo.path;
    return paths;
}

} // namespace

void EventPhotosBackend::prefetchFirstPage(QQmlEngine *engine, AppScope *scope, const QString &eventcode,
                                           const void *owner) {
    ThumbnailProvider::install(engine);
    const auto decoder = ThumbnailProvider::decoderOf(engine).lock();
    auto *photos = scope ? qobject_cast<PhotoController *>(scope->photoController()) : nullptr;
    if (decoder && photos && !eventcode.isEmpty())
        decoder->prefetch(owner, pathsOf(photos->pageOf(eventcode, firstPageSize, 0)), {},
                          ThumbnailProvider::tileWidth());
}

void EventPhotosBackend::_prefetch(const std::vector<Photo> &shown) {
    const auto decoder = _thumbnails.lock();
    if (!decoder)
        return;
    const QStringList paths = pathsOf(shown);
    // A selection or a count changes no tile.
    if (paths == _prefetched)
        return;
    _prefetched = paths;
    // The page's thumbnails decode while its tiles are being made, ...
    decoder->prefetch(this, paths, {}, ThumbnailProvider::tileWidth());
    // ... and the next page's after them, once this page is made.
    const int turn = ++_prefetchTurn;
    QTimer::singleShot(0, this, [this, turn, paths] {
        PhotoController *photos = _photoController();
        const auto decoder = _thumbnails.lock();
        if (turn != _prefetchTurn || !photos || !decoder || !_pagePhotos ||
            (_page + 1) * qint64(_pageSize) >= _photosCount)
            return;
        const std::vector<Photo> next = photos->pageOf(eventcode(), _pageSize, _page + 1);
        decoder->prefetch(this, paths, pathsOf(filterPhotos(next, _searchQuery)), ThumbnailProvider::tileWidth());
    });
}

QString EventPhotosBackend::noMatchText() const {
    if (_searchQuery.isEmpty() || !_pagePhotos || _grid.rowCount() > 0)
        return {};
    return QStringLiteral("No photos match \"%1\"").arg(_searchQuery);
}

std::vector<Photo> EventPhotosBackend::filterPhotos(const std::vector<Photo> &photos, const QString &query) {
    if (query.isEmpty())
        return photos;
    std::vector<Photo> kept;
    for (const Photo &photo : photos) {
        const auto matches = [&](const QStringList &values) {
            return std::any_of(values.begin(), values.end(),
                               [&](const QString &value) { return value.toLower().contains(query); });
        };
        if (matches(photo.phones) || matches(photo.emails))
            kept.push_back(photo);
    }
    return kept;
}

void EventPhotosBackend::changePage(int page, int pageSize) {
    _page = std::max(0, page);
    _pageSize = std::max(1, pageSize);
    emit pagingChanged();
    _load();
}

void EventPhotosBackend::setSearchText(const QString &text) {
    QPointer<EventPhotosBackend> self(this);
    _searchDelay.run(std::function<void()>([self, text] {
        if (self)
            self->applySearch(text);
    }));
}

void EventPhotosBackend::clearSearch() {
    _searchDelay.dispose();
    applySearch(QString());
}

void EventPhotosBackend::applySearch(const QString &text) {
    const QString query = text.trimmed().toLower();
    if (query == _searchQuery)
        return;
    _searchQuery = query;
    emit searchQueryChanged();
    _updateGrid();
    emit pageChanged();
}

// ---- Selection ----

void EventPhotosBackend::_setSelection(std::vector<Photo> selection) {
    _selected = std::move(selection);
    _updateGrid();
    emit selectionChanged();
}

std::optional<Photo> EventPhotosBackend::_pagePhoto(const QString &fileId) const {
    if (_pagePhotos)
        for (const Photo &photo : *_pagePhotos)
            if (photo.fileId == fileId)
                return photo;
    return std::nullopt;
}

bool EventPhotosBackend::_onPage(const Photo &photo) const {
    return _pagePhotos && std::find(_pagePhotos->begin(), _pagePhotos->end(), photo) != _pagePhotos->end();
}

void EventPhotosBackend::toggle(const QString &fileId) {
    const std::optional<Photo> photo = _pagePhoto(fileId);
    if (!photo)
        return;
    std::vector<Photo> next = _selected;
    if (std::find(next.begin(), next.end(), *photo) != next.end())
        std::erase(next, *photo);
    else
        next.push_back(*photo);
    _setSelection(std::move(next));
}

void EventPhotosBackend::selectPage() {
    // Before the first page arrives there is nothing to select.
    if (_pagePhotos)
        _setSelection(*_pagePhotos);
}

void EventPhotosBackend::deselectPage() {
    if (!_pagePhotos)
        return;
    std::vector<Photo> next;
    for (const Photo &photo : _selected)
        if (!_onPage(photo))
            next.push_back(photo);
    _setSelection(std::move(next));
}

void EventPhotosBackend::deselectAll() { _setSelection({}); }

// ---- Print ----

void EventPhotosBackend::printPhoto(const QString &fileId) {
    if (const std::optional<Photo> photo = _pagePhoto(fileId))
        printFlow(*photo);
}

void EventPhotosBackend::printSelection() {
    if (!_selected.empty())
        printFlow(std::nullopt);
}

QCoro::Task<void> EventPhotosBackend::printFlow(std::optional<Photo> tilePhoto) {
    QPointer<EventPhotosBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const QString code = eventcode();
    const std::optional<int> copies = co_await event_dialogs::showCopiesDialog(*scope->dialogs());
    // The asking tile has gone when its photo left the page.
    const auto shown = [&] { return self && scope && (!tilePhoto || self->_onPage(*tilePhoto)); };
    if (!copies || !shown())
        co_return;
    PrintController *print = _printController();
    if (!print)
        co_return;
    const event_dialogs::QrManualResolution qr = co_await event_dialogs::resolveManualQrPrint(*scope->dialogs(), *print);
    if (!shown())
        co_return;
    PhotoController *photos = _photoController();
    print = _printController();
    if (!photos || !print)
        co_return;
    PrintRoadOptions options;
    options.manual = true;
    options.includeQr = qr.includeQr;
    options.sizeOverrides = photos->getSizeOverrides(code);
    const std::vector<Photo> toPrint = tilePhoto ? std::vector<Photo>{*tilePhoto} : _selected;
    if (!toPrint.empty()) {
        const int count = *copies;
        // The print road reports what it sent and what failed through its own notices.
        co_await print->print(toPrint, count, options);
    }
    if (self && !tilePhoto)
        self->deselectAll();
}

// ---- Delete ----

void EventPhotosBackend::deletePhoto(const QString &fileId) {
    if (const std::optional<Photo> photo = _pagePhoto(fileId))
        deleteFlow(*photo);
}

void EventPhotosBackend::deleteSelection() {
    if (!_selected.empty())
        deleteFlow(std::nullopt);
}

QCoro::Task<void> EventPhotosBackend::deleteFlow(std::optional<Photo> tilePhoto) {
    QPointer<EventPhotosBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const bool yes = co_await scope->dialogs()->showConfirmDeleteDialog();
    if (!yes || !self || !scope)
        co_return;
    PhotoController *photos = _photoController();
    if (!photos)
        co_return;
    const std::vector<Photo> doomed = tilePhoto ? std::vector<Photo>{*tilePhoto} : _selected;
    for (const Photo &photo : doomed) {
        try {
            photos->deletePhoto(photo);
        } catch (const std::exception &error) {
            devLogError(QStringLiteral("view_screen@delete"), QStringLiteral("Could not delete a photo"), error);
        }
    }
    if (!self)
        co_return;
    // A deleted photo never stays selected (it would still count and be printed later).
    if (tilePhoto) {
        std::vector<Photo> next = _selected;
        std::erase(next, *tilePhoto);
        _setSelection(std::move(next));
    } else {
        deselectAll();
    }
}

// ---- Toolbar and header ----

void EventPhotosBackend::refresh() {
    if (!scope())
        return;
    const QVariantMap none;
    // Shown without waiting; "Continue" only closes it.
    [](QPointer<DialogService> dialogs, QVariantMap arguments) -> QCoro::Task<void> {
        if (dialogs)
            co_await dialogs->open(event_dialogs::refreshing, arguments);
    }(scope()->dialogs(), none);
    if (PhotoController *photos = _photoController())
        photos->eventSetQueryTimestamp(eventcode(), clock_now::nowUs() - 1800LL * 1000 * 1000, false);
}

void EventPhotosBackend::showSizeOverrides() {
    if (scope())
        event_dialogs::showSizeOverrideDialog(*scope()->dialogs(), eventcode());
}

void EventPhotosBackend::showAutoprintTypes() {
    if (scope())
        event_dialogs::showCloudAutoprintDialog(*scope()->dialogs(), eventcode());
}

void EventPhotosBackend::showPhotoPass() {
    if (scope())
        photoPassFlow();
}

void EventPhotosBackend::openSlideshow() {
    if (scope() && !scope()->openUrl(slideshowLoginUrl))
        scope()->notices()->showSnackBar(QStringLiteral("Could not open slideshow"));
}

QString EventPhotosBackend::galleryUrl(const QString &apiUrl, const QString &eventcode) {
    return apiUrl + QStringLiteral("/events/") + QString::fromLatin1(QUrl::toPercentEncoding(eventcode)) +
           QStringLiteral("/gallery");
}

void EventPhotosBackend::openGallery() {
    QuillonApiController *api = _api();
    if (!scope() || !api)
        return;
    const QString base = api->apiUrl.value().value_or(api->getApiUrl());
    if (!scope()->openUrl(galleryUrl(base, eventcode())))
        scope()->notices()->showSnackBar(QStringLiteral("Could not open gallery"));
}

void EventPhotosBackend::openFolder() {
    // Only a code that names a folder inside the data folder is opened.
    if (scope() && isValidEventcode(eventcode()))
        scope()->openFile(QDir(scope()->directory()).filePath(eventcode()));
}

// ---- Per-photo dialogs ----

void EventPhotosBackend::showPhotoInfo(const QString &fileId) {
    const std::optional<Photo> photo = _pagePhoto(fileId);
    if (!photo || !scope())
        return;
    const QVariantMap arguments{
        {QStringLiteral("rows"), photo_info::photoInfoRows(*photo, _debugMode, clock_now::now())}};
    [](QPointer<DialogService> dialogs, QVariantMap arguments) -> QCoro::Task<void> {
        if (dialogs)
            co_await dialogs->open(event_dialogs::photoInfo, arguments);
    }(scope()->dialogs(), arguments);
}

void EventPhotosBackend::showDebugPrintInfo(const QString &fileId) {
    if (const std::optional<Photo> photo = _pagePhoto(fileId))
        debugPrintInfoFlow(*photo);
}

QCoro::Task<void> EventPhotosBackend::debugPrintInfoFlow(Photo photo) {
    QPointer<EventPhotosBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    struct Gathered {
        Photo photo;
        nlohmann::ordered_json analysis;
    };
    auto gather = [](QPointer<AppScope> scope, Photo tilePhoto) -> QCoro::Task<Gathered> {
        auto *photos = scope ? qobject_cast<PhotoController *>(scope->photoController()) : nullptr;
        PrintController *print = scope ? scope->printController() : nullptr;
        if (!photos || !print)
            throw AppError(QStringLiteral("The station is closing"));
        // Read again for the current last-print facts; a photo gone from the store keeps
        // the tile's own.
        Photo current = photos->getPhoto(tilePhoto.fileId).value_or(tilePhoto);
        const QMap<QString, QString> overrides = photos->getSizeOverrides(current.eventcode);
        nlohmann::ordered_json analysis = co_await print->getDebugPrintInfo(current, overrides);
        co_return Gathered{std::move(current), std::move(analysis)};
    };
    try {
        QCoro::Task<Gathered> gathering = gather(scope, photo);
        QString analyzing = QStringLiteral("Analyzing print matching...");
        const Gathered gathered = co_await scope->dialogs()->showLoading(std::move(gathering), std::move(analyzing));
        if (!self || !scope || !self->_onPage(photo))
            co_return;
        const QVariantMap arguments{{QStringLiteral("rows"), photo_info::debugPrintRows(gathered.analysis, gathered.photo,
                                                                                       clock_now::now())}};
        co_await scope->dialogs()->open(event_dialogs::debugPrintInfo, arguments);
    } catch (const std::exception &error) {
        if (self && scope && self->_onPage(photo))
            scope->notices()->showSnackBar(QStringLiteral("Error getting debug info: ") + errorMessage(error), true);
    }
}
