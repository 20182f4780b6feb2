#include "controllers/photo_controller.h"

#include "controllers/events_controller.h"
#include "controllers/quillon_api_controller.h"
#include "models/event.h"
#include "models/size_override.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/disk_room.h"
#include "platform/download_names.h"
#include "platform/file_download.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/secret_box.h"
#include "services/remote_config.h"
#include "imaging/image_ops.h"
#include "imaging/thumbnail_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <atomic>

using nlohmann::ordered_json;

namespace {

const QString kMain = QStringLiteral("_main");
const QString kAutoDeleteKey = QStringLiteral("autoDeleteInterval");
// Largest photo accepted from a download.
constexpr qint64 kMaxDownloadBytes = 256LL * 1024 * 1024;

QString mirrorKey(const QString &eventcode) { return eventcode + QStringLiteral("-mirror-path"); }

QString eventFolder(const QString &eventcode) { return QDir(dataFolder()).filePath(eventcode); }

// Deletes a photo's file when it lies inside the data folder (a record's path never sends
// a delete elsewhere).
bool removePhotoFile(const QString &path) {
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    if (!isInsideDataFolder(path)) {
        devLog(QStringLiteral("[photos] Not deleting %1: it is outside the data folder").arg(path));
        return false;
    }
    return QFile::remove(path);
}

// Part files that a run killed mid-download left in the event folders and mirror folders.
void removeLeftoverParts(Database &db) {
    const QDir data(dataFolder());
    int removed = 0;
    auto sweep = [&removed](const QDir &folder, const QString &pattern) {
        for (const QString &name : folder.entryList({pattern}, QDir::Files | QDir::Hidden))
            removed += QFile::remove(folder.filePath(name)) ? 1 : 0;
    };
    for (const QString &name : data.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        sweep(QDir(data.filePath(name)), QStringLiteral(".download-*.part"));
    for (const DbRecord &record : db.store(kMain).find())
        if (record.key.toString().endsWith(QLatin1String("-mirror-path")) && record.value.is_string()) {
            const QString mirror = model_json::fromJsonText(record.value);
            if (!mirrorFolderProblem(mirror))
                sweep(QDir(mirror), QStringLiteral(".copy-*.part"));
        }
    if (removed)
        devLog(QStringLiteral("[download] Removed %1 unfinished download(s) of an earlier run").arg(removed));
}

} // namespace

QStringList PhotoController::perEventStores() {
    return {cloudStore,          externalSourcesStore, sizeOverridesStore, autoprintConfigStore,
            syncModeStore,       passOverridesStore,   usedPassIdsStore};
}

int PhotoController::forgetEvent(Database &db, const QString &eventcode) {
    int photos = 0;
    db.transaction([&] {
        for (const QString &name : perEventStores())
            db.store(name).remove(eventcode);
        const Filter ofEvent = Filter::equals(QStringLiteral("eventcode"), eventcode);
        db.store(printLogStore).removeWhere(ofEvent);
        db.store(kMain).remove(mirrorKey(eventcode));
        photos = db.store(photoStore).removeWhere(ofEvent);
    });
    return photos;
}

// ---- Creation and lifetime ----

QCoro::Task<std::unique_ptr<PhotoController>> PhotoController::create(const RemoteConfig *remoteConfig,
                                                                      QuillonApiController &api, Database &db,
                                                                      DevicesController *devices,
                                                                      EventsController &events, PrintController *print,
                                                                      PhotoControllerTiming timing) {
    AutoDeleteInterval interval = AutoDeleteInterval::oneWeek;
    if (auto stored = db.store(kMain).get(kAutoDeleteKey)) {
        if (stored->is_string())
            interval = autoDeleteIntervalFromName(model_json::fromJsonText(*stored));
        else
            devLog(QStringLiteral("[auto-delete] Stored interval is not a name; using 1 Week"));
    }
    db.ensureIndex(photoStore, {QStringLiteral("eventcode"), QStringLiteral("timestamp")}, SortOrder::Descending);
    db.ensureIndex(photoStore, {QStringLiteral("timestamp")});
    db.ensureIndex(photoStore, {QStringLiteral("path")});
    db.ensureIndex(printLogStore, {QStringLiteral("eventcode")});
    removeLeftoverParts(db);
    std::unique_ptr<PhotoController> controller(
        new PhotoController(remoteConfig, api, db, devices, events, print, interval, std::move(timing)));
    co_return controller;
}

PhotoController::PhotoController(const RemoteConfig *remoteConfig, QuillonApiController &api, Database &db,
                                 DevicesController *devices, EventsController &events, PrintController *print,
                                 AutoDeleteInterval interval, PhotoControllerTiming timing)
    : autoDeleteInterval(interval), _countFilter(Filter::isNull(QStringLiteral("eventcode"))),
      _remoteConfig(remoteConfig), _api(api), _db(db), _devices(devices), _events(events), _print(print),
      _timing(std::move(timing)), _downloads(std::make_shared<FileDownloader>(std::max(1, _timing.downloadsAtOnce))),
      _disk(_timing.diskRoom ? _timing.diskRoom : std::make_shared<DiskRoom>()),
      _deviceTurns(std::make_shared<DownloadTurns>(maxDeviceDownloadThreads, maxDownloadsPerDevice)),
      _thumbnails(std::make_unique<ThumbnailMaker>()) {
    // The importers' timers, in the order device, cloud, badge queue.
    auto period = [this](const std::optional<std::chrono::milliseconds> &given, const char *key, qint64 fallback) {
        const qint64 ms = given ? qint64(given->count())
                                : (_remoteConfig ? _remoteConfig->getInt(QString::fromLatin1(key), fallback) : fallback);
        return int(std::clamp<qint64>(ms, 100, 24LL * 3600 * 1000));
    };
    _sourceHttp = std::make_unique<HttpClient>();
    _pollDeviceTimer.setInterval(period(_timing.devicePollInterval, "devicePollInterval",
                                        remote_defaults::devicePollIntervalMs));
    connect(&_pollDeviceTimer, &QTimer::timeout, this, [this] {
        QCoro::Task<> pass = pollDevices();
        Q_UNUSED(pass);
    });
    _pollDeviceTimer.start();
    _pollCloudTimer.setInterval(period(_timing.cloudPollInterval, "cloudPollInterval", remote_defaults::cloudPollIntervalMs));
    connect(&_pollCloudTimer, &QTimer::timeout, this, [this] {
        QCoro::Task<> pass = _pollCloudEvents();
        Q_UNUSED(pass);
    });
    _pollCloudTimer.start();
    _pollExternalTimer.setInterval(period(_timing.externalPollInterval, "externalPollInterval",
                                          remote_defaults::externalPollIntervalMs));
    connect(&_pollExternalTimer, &QTimer::timeout, this, [this] {
        QCoro::Task<> pass = _pollExternalSources();
        Q_UNUSED(pass);
    });
    _pollExternalTimer.start();

    _autoDeleteTimer.setInterval(int(_timing.autoDeleteInterval.count()));
    connect(&_autoDeleteTimer, &QTimer::timeout, this, [this] { _runAutoDelete(); });
    _autoDeleteTimer.start();
    _autoDeleteFirstRun.setSingleShot(true);
    connect(&_autoDeleteFirstRun, &QTimer::timeout, this, [this] { _runAutoDelete(); });
    _autoDeleteFirstRun.start(int(_timing.autoDeleteFirstRun.count()));
    // Collection membership is read from an index of each event's photos; any change of
    // the photos makes it stale.
    _effects.push_back(_db.store(photoStore).onChanged(this, [this] { _collectionIndexes.clear(); }));

    _effects.push_back(effect(autoDeleteInterval, this, [this] {
        _db.store(kMain).put(kAutoDeleteKey, autoDeleteIntervalName(autoDeleteInterval.value()).toStdString());
    }));
    // Until a view asks for an event's page, the list holds what the count counts (photos
    // without an event) rather than every stored photo: with a season's photos in the store,
    // reading them all held the window at start-up and again after every photo added.
    _finder.set(Finder(_countFilter));
    _effects.push_back(effect(_finder, this, [this] { _refresh(_finder.value()); }));
}

PhotoController::~PhotoController() { dispose(); }

void PhotoController::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    _pollDeviceTimer.stop();
    _pollCloudTimer.stop();
    _pollExternalTimer.stop();
    _autoDeleteTimer.stop();
    _autoDeleteFirstRun.stop();
    for (const auto &connection : _effects)
        QObject::disconnect(connection);
    _effects.clear();
    _cachedFileIds.clear();
    _collectionIndexes.clear();
    // Downloads still running end now, whoever still holds their downloader.
    _downloads->stop();
    if (_deviceDownloader)
        _deviceDownloader->stop();
    _deviceDownloader.reset();
    _deviceTurns->close();
    // Thumbnails not made yet are made when their photos are first shown.
    _thumbnails.reset();
}

// ---- Photo library ----

namespace {

Finder pageFinder(const QString &eventcode, int limit, int page) {
    return Finder(Filter::equals(QStringLiteral("eventcode"), eventcode))
        .sortedBy(QStringLiteral("timestamp"), SortOrder::Descending)
        .withLimit(limit)
        .withOffset(limit * std::max(0, page));
}

} // namespace

void PhotoController::get(const QString &eventcode, int limit, int page) {
    _countFilter = Filter::equals(QStringLiteral("eventcode"), eventcode);
    _finder.set(pageFinder(eventcode, limit, page));
}

std::vector<Photo> PhotoController::pageOf(const QString &eventcode, int limit, int page) const {
    return _photosOf(pageFinder(eventcode, limit, page));
}

std::vector<Photo> PhotoController::_photosOf(const Finder &finder) const {
    std::vector<Photo> list;
    for (const DbRecord &record : _db.store(photoStore).find(finder)) {
        try {
            list.push_back(Photo::fromMap(record.value));
        } catch (const ModelError &e) {
            devLog(QStringLiteral("[refresh] Skipping photo record %1: %2").arg(record.key.toString(), e.message()));
        }
    }
    return list;
}

void PhotoController::_refresh(const Finder &finder) {
    Store store = _db.store(photoStore);
    std::vector<Photo> list = _photosOf(finder);
    const int total = store.count(_countFilter);
    devLog(QStringLiteral("[refresh] Found %1 photos (total: %2)").arg(list.size()).arg(total));
    photos.set(std::move(list));
    _photosCount.set(total);
}

std::optional<Photo> PhotoController::getPhoto(const QString &fileId) const {
    const auto record = _db.store(photoStore).get(fileId);
    if (!record)
        return std::nullopt;
    return Photo::fromMap(*record);
}

void PhotoController::deletePhoto(const Photo &photo) {
    _db.store(photoStore).remove(photo.fileId);
    if (photo.path) {
        removePhotoFile(*photo.path);
        thumbnail_store::removeFor(*photo.path);
    }
    if (auto it = _cachedFileIds.find(photo.eventcode); it != _cachedFileIds.end())
        it->remove(photo.fileId);
    _refresh(_finder.value());
    const int left = _db.store(photoStore).count(Filter::equals(QStringLiteral("eventcode"), photo.eventcode));
    _events.update(photo.eventcode, ordered_json{{"photos", left}});
}

std::shared_ptr<const PhotoController::CollectionIndex> PhotoController::_collectionIndex(const QString &eventcode) const {
    if (const auto it = _collectionIndexes.constFind(eventcode); it != _collectionIndexes.constEnd())
        return *it;
    auto index = std::make_shared<CollectionIndex>();
    const auto records = _db.store(photoStore).find(
        Finder(Filter::equals(QStringLiteral("eventcode"), eventcode) && Filter::notNull(QStringLiteral("collection_ids")))
            .sortedBy(QStringLiteral("timestamp"), SortOrder::Descending));
    for (const DbRecord &record : records) {
        const auto ids = record.value.find("collection_ids");
        if (ids == record.value.end() || !ids->is_array() || ids->empty())
            continue;
        try {
            index->photos.push_back(Photo::fromMap(record.value));
        } catch (const ModelError &e) {
            devLog(QStringLiteral("[collections] Skipping photo record %1: %2").arg(record.key.toString(), e.message()));
            continue;
        }
        const int at = int(index->photos.size()) - 1;
        QSet<QString> seen;
        for (const ordered_json &id : *ids) {
            const QString text = model_json::textOf(id);
            if (!seen.contains(text)) {
                seen.insert(text);
                index->members[text].push_back(at);
            }
        }
    }
    // Once disposed, nothing tells the index that it went stale.
    if (!_disposed)
        _collectionIndexes.insert(eventcode, index);
    return index;
}

std::vector<Photo> PhotoController::getPhotosForCollection(const QString &eventcode, const QString &collectionId) const {
    const std::shared_ptr<const CollectionIndex> index = _collectionIndex(eventcode);
    std::vector<Photo> result;
    if (const auto it = index->members.constFind(collectionId); it != index->members.constEnd()) {
        result.reserve(it->size());
        for (int at : *it)
            result.push_back(index->photos[size_t(at)]);
    }
    return result;
}

void PhotoController::syncCollectionMembership(const QString &eventcode, const QString &collectionId,
                                               const QStringList &photoIds) {
    Store store = _db.store(photoStore);
    for (const QString &id : photoIds) {
        _db.transaction([&] {
            std::optional<DbRecord> record;
            const QString key = eventcode + QLatin1Char('-') + id;
            if (auto value = store.get(key))
                record = DbRecord{key, *value};
            else
                record = store.findFirst(Finder(Filter::equals(QStringLiteral("eventcode"), eventcode) &&
                                                Filter::equals(QStringLiteral("id"), id)));
            if (!record || !record->value.is_object())
                return;
            ordered_json ids = ordered_json::array();
            if (const auto it = record->value.find("collection_ids"); it != record->value.end() && it->is_array())
                for (const ordered_json &member : *it)
                    ids.push_back(model_json::textOf(member).toStdString());
            for (const ordered_json &member : ids)
                if (member.get<std::string>() == collectionId.toStdString())
                    return;
            ids.push_back(collectionId.toStdString());
            ordered_json updated = record->value;
            updated["collection_ids"] = std::move(ids);
            store.put(record->key, updated);
        });
    }
}

bool PhotoController::_addPhoto(const Photo &photo, bool skipRefresh, bool skipMetadataUpdate) {
    if (!acceptEventcode(photo.eventcode, QStringLiteral("photo ") + photo.fileId))
        return false;
    const bool added = _db.transaction([&] {
        Store store = _db.store(photoStore);
        if (store.contains(photo.fileId)) {
            devLog(QStringLiteral("[_addPhoto] Photo %1 already exists in DB, skipping").arg(photo.fileId));
            return false;
        }
        devLog(QStringLiteral("[_addPhoto] Adding photo %1 to database").arg(photo.fileId));
        ordered_json map = photo.toMap();
        const qint64 now = clock_now::nowUs();
        map["timestamp"] = now;
        store.put(photo.fileId, map);
        devLog(QStringLiteral("[_addPhoto] Photo added to database with timestamp: %1").arg(now));
        return true;
    });
    if (!added)
        return false;
    if (photo.path && _thumbnails)
        _thumbnails->add(*photo.path);
    if (!skipRefresh) {
        devLog(QStringLiteral("[_addPhoto] Calling _refresh..."));
        _refresh(_finder.value());
        devLog(QStringLiteral("[_addPhoto] Refresh complete"));
    }
    if (!skipMetadataUpdate)
        _updateEventMetadata(photo.eventcode);
    devLog(QStringLiteral("[_addPhoto] Done"));
    return true;
}

void PhotoController::_updateEventMetadata(const QString &eventcode) {
    const int count = _db.store(photoStore).count(Filter::equals(QStringLiteral("eventcode"), eventcode));
    devLog(QStringLiteral("[_updateEventMetadata] Updating event %1 with %2 photos").arg(eventcode).arg(count));
    _events.update(eventcode, ordered_json{{"lastPhoto", clock_now::nowMs()}, {"photos", count}});
}

// ---- Downloads ----

struct DownloadTurns::Waiting {
    DownloadTurns *turns;
    QString source;
    bool await_ready() const noexcept {
        if (turns->_closed)
            return true;
        // Straight on only while nobody of the source waits: its downloads keep their order
        // (any other source still waiting is held by its own bound, or a turn would be free).
        const auto it = turns->_sources.find(source);
        const int ownRunning = it == turns->_sources.end() ? 0 : it->second.running;
        const bool ownWaiting = it != turns->_sources.end() && !it->second.waiting.empty();
        if (turns->_running >= turns->_most || ownRunning >= turns->_mostPerSource || ownWaiting)
            return false;
        ++turns->_sources[source].running;
        ++turns->_running;
        return true;
    }
    void await_suspend(std::coroutine_handle<> waiting) {
        Source &own = turns->_sources[source];
        if (own.waiting.empty())
            own.waitingSince = ++turns->_clock;
        own.waiting.push_back(waiting);
    }
    void await_resume() const noexcept {}
};

QCoro::Task<void> DownloadTurns::take(const QString &sourceArg) {
    Waiting waiting{this, sourceArg}; // a copy: the caller's may go while this waits
    co_await waiting;
}

void DownloadTurns::giveBack(const QString &source) {
    if (_closed)
        return;
    const auto it = _sources.find(source);
    if (it == _sources.end() || it->second.running == 0)
        return;
    --it->second.running;
    --_running;
    if (it->second.running == 0 && it->second.waiting.empty())
        _sources.erase(it);
    _handOut();
}

void DownloadTurns::_handOut() {
    while (_running < _most) {
        Source *longest = nullptr;
        for (auto &[name, source] : _sources)
            if (!source.waiting.empty() && source.running < _mostPerSource &&
                (!longest || source.waitingSince < longest->waitingSince))
                longest = &source;
        if (!longest)
            return;
        const std::coroutine_handle<> next = longest->waiting.front();
        longest->waiting.pop_front();
        ++longest->running;
        ++_running;
        // Served: what more it has waiting waits from now, behind those waiting already.
        if (!longest->waiting.empty())
            longest->waitingSince = ++_clock;
        // Never inside the caller (which may be ending a download): a waiting download holds
        // these turns, so they are still there when it goes on.
        QMetaObject::invokeMethod(this, [next] { next.resume(); }, Qt::QueuedConnection);
    }
}

void DownloadTurns::close() {
    _closed = true;
    // Each waiting download holds these turns, so they are still there when it goes on.
    for (auto &[name, source] : std::exchange(_sources, {}))
        for (const std::coroutine_handle<> next : source.waiting)
            QMetaObject::invokeMethod(this, [next] { next.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<PhotoController::FetchedFile> PhotoController::_fetchToPart(QUrl uri, QString eventcode,
                                                                        QObject *cancelWith, Fetching fetching) {
    const QString where = devlog::clientText(uri.toDisplayString());
    const QPointer<QObject> cancel(cancelWith);
    // The source's turn, given back however the download ends.
    struct Turn {
        std::shared_ptr<DownloadTurns> turns;
        QString source;
        ~Turn() {
            if (turns)
                turns->giveBack(source);
        }
    } turn;
    if (fetching.turns) {
        QCoro::Task<void> waiting = fetching.turns->take(fetching.turnsSource);
        co_await std::move(waiting);
        // Closed: this controller is going (or gone), nothing of it is touched.
        if (fetching.turns->closed())
            throw HttpClientError(HttpClientError::Cancelled, QStringLiteral("Request to %1 was cancelled").arg(where));
        turn.turns = fetching.turns;
        turn.source = fetching.turnsSource;
        if (cancelWith && !cancel)
            throw HttpClientError(HttpClientError::Cancelled, QStringLiteral("Request to %1 was cancelled").arg(where));
    }
    // A photo is written only while the disk keeps its free bound beside what other writes
    // are promised: its promise grows, a few megabytes ahead, as its bytes arrive.
    const std::shared_ptr<DiskRoom::Hold> room = _disk->reserve(0);
    auto noRoom = [this, where] {
        const qint64 left = std::max<qint64>(0, _disk->roomLeft() + DiskRoom::kMinFreeBytes);
        _disk->refused(QStringLiteral("downloads"),
                       QStringLiteral("[download] Less than 1 GiB free on the disk of the data folder (%1 MiB): photos "
                                      "wait for a later poll")
                           .arg(left / (1024 * 1024)));
        return NoRoomError(QStringLiteral("No room on the disk for the photo at '%1'").arg(where));
    };
    if (!room)
        throw noRoom();
    const auto refused = std::make_shared<std::atomic<bool>>(false);
    const QString folder = eventFolder(eventcode);
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("Cannot make the folder ") + folder);
    FetchedFile fetched;
    fetched.partPath = QDir(folder).filePath(QStringLiteral(".download-%1.part")
                                                 .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    try {
        FileDownloadOptions options;
        options.pace = _timing.downloadPace;
        options.maxBodyBytes = kMaxDownloadBytes;
        options.cancelWith = cancelWith;
        options.redirects = fetching.redirects;
        options.mayWrite = [room, refused](qint64 total) {
            constexpr qint64 ahead = 8 * 1024 * 1024;
            if (total <= room->bytes() || room->growTo(total + ahead) || room->growTo(total))
                return true;
            *refused = true;
            return false;
        };
        FileDownloadResult result;
        try {
            result = co_await fetching.downloader->download(uri, fetched.partPath, options);
        } catch (const HttpClientError &) {
            if (*refused)
                throw noRoom(); // it waits for room
            throw;
        }
        if (result.status != 200) {
            devLog(QStringLiteral("Download failed with status %1: %2").arg(result.status).arg(where));
            throw AppError(QStringLiteral("Photo download failed: HTTP %1").arg(result.status));
        }
        if (result.bytes == 0)
            throw AppError(QStringLiteral("Photo at '%1' is unavailable").arg(where));
        fetched.bytes = result.bytes;
        fetched.contentType = result.contentType.isEmpty() ? QStringLiteral("application/octet-stream")
                                                           : QString::fromLatin1(result.contentType);
        if (fetching.wholePicturesOnly) {
            // The announced length can be right for a picture whose data stops early (an
            // interrupted write on the peer): such a photo would print as a grey block.
            const QString part = fetched.partPath;
            // The lambda captures a value: named before the co_await (HACKING.md).
            QFuture<bool> check = QtConcurrent::run([part] { return image_ops::fileLooksComplete(part); });
            const bool whole = co_await check;
            if (!whole)
                throw AppError(QStringLiteral("Photo at '%1' is cut short").arg(where));
        }
        devLog(QStringLiteral("[download] Downloaded %1 bytes from %2").arg(fetched.bytes).arg(where));
        co_return fetched;
    } catch (...) {
        QFile::remove(fetched.partPath);
        throw;
    }
}

QString PhotoController::eventFolderPath(const QString &eventcode) { return eventFolder(eventcode); }

void PhotoController::DownloadsAhead::drop() {
    for (const auto &slot : pending) {
        if (!slot)
            continue;
        slot->abandoned = true;
        if (slot->file)
            QFile::remove(slot->file->partPath);
        slot->file.reset();
    }
    cancel.reset();
}

QCoro::Task<void> PhotoController::_fetchInto(std::weak_ptr<DownloadSlot> wanted, QUrl uri, QString eventcode,
                                              QObject *cancelWith, Fetching fetching) {
    QElapsedTimer timer;
    timer.start();
    QString error;
    bool noRoom = false;
    std::optional<FetchedFile> fetched;
    try {
        fetched = co_await _fetchToPart(uri, eventcode, cancelWith, fetching);
    } catch (const NoRoomError &e) {
        error = e.message();
        noRoom = true;
    } catch (const std::exception &e) {
        error = errorMessage(e);
    }
    const std::shared_ptr<DownloadSlot> slot = wanted.lock();
    if (!slot || slot->abandoned) { // the batch no longer wants it
        if (fetched)
            QFile::remove(fetched->partPath);
        co_return;
    }
    slot->file = std::move(fetched);
    slot->error = error;
    slot->noRoom = noRoom;
    slot->elapsedMs = timer.elapsed();
}

void PhotoController::_startDownloads(DownloadsAhead &downloads, size_t end,
                                      const std::function<std::optional<std::pair<QUrl, QString>>(size_t)> &source) {
    for (; downloads.started < downloads.pending.size() && downloads.started < end; ++downloads.started) {
        const std::optional<std::pair<QUrl, QString>> what = source(downloads.started);
        if (!what || !downloads.cancel)
            continue;
        auto slot = std::make_shared<DownloadSlot>();
        downloads.pending[downloads.started] = slot;
        slot->task = _fetchInto(slot, what->first, what->second, downloads.cancel.get(), downloads.fetching);
    }
}

QString PhotoController::_placeDownload(const FetchedFile &fetched, const QString &nameArg, const QString &eventcode,
                                        const QString &fileId, DownloadFolder *batch) {
    // A photo that is stored already keeps its file: downloading it again replaces nothing.
    if (!fileId.isEmpty()) {
        const std::optional<Photo> stored = getPhoto(fileId);
        if (stored && stored->path && !stored->path->isEmpty() && QFileInfo(*stored->path).isFile()) {
            QFile::remove(fetched.partPath);
            return *stored->path;
        }
    }
    QByteArray head;
    if (QFile part(fetched.partPath); part.open(QIODevice::ReadOnly))
        head = part.read(kContentHeadBytes);
    const QString name = downloadFileName(nameArg, head, fetched.contentType);
    if (name.isEmpty())
        throw AppError(QStringLiteral("No usable file name in \"%1\"").arg(eventcodeForLog(nameArg)));
    DownloadFolder single(eventFolder(eventcode));
    const QString path = (batch ? *batch : single).place(fetched.partPath, name, fileId);
    // A batch syncs its folder once, before its commit; a single photo is committed next.
    if (!batch)
        single.sync();
    _writeMirrorCopy(eventcode, path, fileId);
    return path;
}

void PhotoController::_writeMirrorCopy(const QString &eventcode, const QString &path, const QString &fileId) {
    const std::optional<QString> mirror = getMirrorPath(eventcode);
    if (!mirror || mirror->isEmpty())
        return;
    const QString name = QFileInfo(path).fileName();
    try {
        // Checked at every copy, not only when the folder was chosen: a stored path may be
        // older than these checks, or a link on it may point elsewhere by now.
        if (const std::optional<QString> problem = mirrorFolderProblem(*mirror))
            throw AppError(*problem);
        DownloadFolder(QFileInfo(*mirror).canonicalFilePath()).copyIn(path, name, fileId);
    } catch (const AppError &e) {
        // The photo is in its event folder: the mirror is only a second copy.
        devLog(QStringLiteral("[download] WARNING: could not copy %1 to the mirror folder %2: %3")
                   .arg(name, *mirror, e.message()));
    }
}

QCoro::Task<std::optional<QString>> PhotoController::_downloadPhoto(const QUrl &uri, const QString &name,
                                                                    const QString &eventcode, const QString &fileId) {
    return _downloadPhotoWith(_cloudFetching(), uri, name, eventcode, fileId);
}

QCoro::Task<std::optional<QString>> PhotoController::_downloadPhotoWith(Fetching fetching, QUrl uri, QString name,
                                                                        QString eventcode, QString fileId) {
    if (!acceptSourceEventcode(eventcode, QStringLiteral("a photo download")))
        co_return std::nullopt;
    QPointer<PhotoController> alive(this);
    try {
        FetchedFile fetched = co_await _fetchToPart(uri, eventcode, nullptr, fetching);
        if (!alive) {
            QFile::remove(fetched.partPath);
            co_return std::nullopt;
        }
        try {
            co_return _placeDownload(fetched, name, eventcode, fileId);
        } catch (...) {
            QFile::remove(fetched.partPath);
            throw;
        }
    } catch (const NoRoomError &) {
        throw; // not the photo's fault: the caller lets it wait for room
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("photo_controller@_downloadPhoto"), errorMessage(e));
        co_return std::nullopt;
    }
}

// ---- Per-event settings ----

QStringList PhotoController::getUniquePhotoSizes(const QString &eventcode) const {
    try {
        QSet<QString> sizes;
        // Only the distinct pairs leave SQLite: big events hold 100,000 records.
        for (const auto &pair : _db.store(photoStore).distinctValues(
                 {QStringLiteral("width"), QStringLiteral("height")},
                 Filter::equals(QStringLiteral("eventcode"), eventcode))) {
            const auto &w = pair[0];
            const auto &h = pair[1];
            if (!w || !h || w->is_null() || h->is_null())
                continue;
            sizes.insert(model_json::textOf(*w) + QLatin1Char('x') + model_json::textOf(*h));
        }
        QStringList list(sizes.begin(), sizes.end());
        list.sort();
        return list;
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("photo_controller@getUniquePhotoSizes"),
                    QStringLiteral("Failed to get unique photo sizes: ") + errorMessage(e));
        return {};
    }
}

QMap<QString, QString> PhotoController::getSizeOverrides(const QString &eventcode) const {
    try {
        QMap<QString, QString> map;
        const auto record = _db.store(sizeOverridesStore).get(eventcode);
        if (!record)
            return map;
        if (!record->is_object())
            throw ModelTypeError("expected a map of texts");
        // One unusable entry must not silence the event's other overrides.
        for (auto it = record->begin(); it != record->end(); ++it) {
            if (const std::optional<QString> problem = sizeOverrideProblem(it.key(), it.value())) {
                devLogError(QStringLiteral("photo_controller@getSizeOverrides"),
                            QStringLiteral("Ignored a size override of %1: %2").arg(eventcodeForLog(eventcode), *problem));
                continue;
            }
            map.insert(QString::fromStdString(it.key()), model_json::fromJsonText(*it));
        }
        return map;
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("photo_controller@getSizeOverrides"),
                    QStringLiteral("Failed to get size overrides for %1: %2").arg(eventcode, errorMessage(e)));
        return {};
    }
}

bool PhotoController::_isValidSizeFormat(const QString &text) { return SizeOverride::parse(text).has_value(); }

std::optional<QString> PhotoController::sizeOverrideProblem(const std::string &key, const ordered_json &value) {
    static const QString sizeForms = QStringLiteral("\"WxH\" or \"WxH:r\"");
    const QString shownKey = devlog::clientText(QByteArrayView(key), 80);
    if (!_isValidSizeFormat(QString::fromStdString(key)))
        return QStringLiteral("Size override key \"%1\" is not %2").arg(shownKey, sizeForms);
    if (!value.is_string() || !_isValidSizeFormat(QString::fromStdString(value.get<std::string>())))
        return QStringLiteral("Size override \"%1\" must be %2, not %3")
            .arg(shownKey, sizeForms, devlog::clientText(QByteArray::fromStdString(value.dump()), 80));
    return std::nullopt;
}

std::optional<QString> PhotoController::sizeOverridesProblem(const ordered_json &overrides) {
    if (!overrides.is_object())
        return QStringLiteral("overrides must be an object");
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        if (std::optional<QString> problem = sizeOverrideProblem(it.key(), it.value()))
            return problem;
    return std::nullopt;
}

void PhotoController::setSizeOverride(const QString &eventcode, const QString &from, const QString &to) {
    if (!_isValidSizeFormat(from) || !_isValidSizeFormat(to)) {
        devLogError(QStringLiteral("photo_controller@setSizeOverride"),
                    QStringLiteral("Invalid size format: %1 -> %2").arg(from, to));
        return;
    }
    try {
        _db.transaction([&] {
            Store store = _db.store(sizeOverridesStore);
            ordered_json record = store.get(eventcode).value_or(ordered_json::object());
            if (!record.is_object())
                record = ordered_json::object();
            record[from.toStdString()] = to.toStdString();
            store.put(eventcode, record);
        });
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("photo_controller@setSizeOverride"),
                    QStringLiteral("Failed to set size override: ") + errorMessage(e));
        throw;
    }
}

void PhotoController::removeSizeOverride(const QString &eventcode, const QString &from) {
    try {
        _db.transaction([&] {
            QMap<QString, QString> overrides = getSizeOverrides(eventcode);
            overrides.remove(from);
            Store store = _db.store(sizeOverridesStore);
            if (overrides.isEmpty()) {
                store.remove(eventcode);
                return;
            }
            ordered_json record = ordered_json::object();
            for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
                record[it.key().toStdString()] = it.value().toStdString();
            store.put(eventcode, record);
        });
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("photo_controller@removeSizeOverride"),
                    QStringLiteral("Failed to remove size override: ") + errorMessage(e));
        throw;
    }
}

void PhotoController::clearSizeOverrides(const QString &eventcode) {
    try {
        _db.store(sizeOverridesStore).remove(eventcode);
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("photo_controller@clearSizeOverrides"),
                    QStringLiteral("Failed to clear size overrides: ") + errorMessage(e));
        throw;
    }
}

void PhotoController::replaceSizeOverrides(const QString &eventcode, const ordered_json &overrides) {
    if (const std::optional<QString> problem = sizeOverridesProblem(overrides))
        throw AppError(*problem);
    try {
        _db.store(sizeOverridesStore).put(eventcode, overrides);
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("photo_controller@replaceSizeOverrides"),
                    QStringLiteral("Failed to set size overrides: ") + errorMessage(e));
        throw;
    }
}

std::optional<QString> PhotoController::getMirrorPath(const QString &eventcode) const {
    const auto value = _db.store(kMain).get(mirrorKey(eventcode));
    if (!value || !value->is_string())
        return std::nullopt;
    return model_json::fromJsonText(*value);
}

void PhotoController::setMirrorPath(const QString &eventcode, const std::optional<QString> &path) {
    Store store = _db.store(kMain);
    if (path)
        store.put(mirrorKey(eventcode), path->toStdString());
    else
        store.remove(mirrorKey(eventcode));
}

CloudAutoprintConfig PhotoController::getCloudAutoprintConfig(const QString &eventcode) const {
    try {
        return CloudAutoprintConfig::fromMap(_db.store(autoprintConfigStore).get(eventcode));
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("photo_controller@getCloudAutoprintConfig"),
                    QStringLiteral("Failed to get cloud autoprint config for %1: %2").arg(eventcode, errorMessage(e)));
        return {};
    }
}

void PhotoController::setCloudAutoprintConfig(const QString &eventcode, const CloudAutoprintConfig &config) {
    try {
        _db.store(autoprintConfigStore).put(eventcode, config.toMap());
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("photo_controller@setCloudAutoprintConfig"),
                    QStringLiteral("Failed to set cloud autoprint config: ") + errorMessage(e));
        throw;
    }
}

ordered_json PhotoController::changeCloudAutoprintConfig(const QString &eventcode, const ordered_json &changes) {
    ordered_json config;
    try {
        _db.transaction([&] {
            Store store = _db.store(autoprintConfigStore);
            config = store.get(eventcode).value_or(ordered_json::object());
            if (!config.is_object())
                config = ordered_json::object();
            for (const char *key : {"enabledTypes", "additionalCopies"})
                if (changes.contains(key))
                    config[key] = changes.at(key);
            store.put(eventcode, config);
        });
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("photo_controller@changeCloudAutoprintConfig"),
                    QStringLiteral("Failed to set cloud autoprint config: ") + errorMessage(e));
        throw;
    }
    return config;
}

void PhotoController::removeCloudAutoprintConfig(const QString &eventcode) {
    _db.store(autoprintConfigStore).remove(eventcode);
}

std::optional<ordered_json> PhotoController::getPhotoPassOverrides(const QString &eventcode) const {
    return _db.store(passOverridesStore).get(eventcode);
}

void PhotoController::setPhotoPassOverrides(const QString &eventcode, const std::optional<QString> &displayName,
                                            bool isPaid) {
    _db.transaction([&] {
        Store store = _db.store(passOverridesStore);
        ordered_json record = store.get(eventcode).value_or(ordered_json::object());
        if (!record.is_object())
            record = ordered_json::object();
        record["isPaid"] = isPaid;
        if (displayName)
            record["displayName"] = displayName->toStdString();
        store.put(eventcode, record);
    });
}

QSet<QString> PhotoController::getUsedPassIds(const QString &eventcode) const {
    QSet<QString> ids;
    const auto record = _db.store(usedPassIdsStore).get(eventcode);
    if (record && record->is_array())
        for (const ordered_json &id : *record)
            ids.insert(model_json::textOf(id));
    return ids;
}

void PhotoController::addUsedPassIds(const QString &eventcode, const QStringList &ids) {
    _db.transaction([&] {
        Store store = _db.store(usedPassIdsStore);
        ordered_json list = store.get(eventcode).value_or(ordered_json::array());
        if (!list.is_array())
            list = ordered_json::array();
        for (const QString &id : ids)
            list.push_back(id.toStdString());
        if (list.size() > size_t(maxUsedPassIds))
            list.erase(list.begin(), list.begin() + std::ptrdiff_t(list.size() - maxUsedPassIds));
        store.put(eventcode, list);
    });
}

void PhotoController::setExternalSource(const QString &eventcode, const QString &password, bool writeSince,
                                        const std::optional<QString> &since, const QString &url) {
    SecretBox box;
    const QString sealedPassword = box.seal(password);
    const QString sealedUrl = box.seal(url);
    _db.transaction([&] {
        Store store = _db.store(externalSourcesStore);
        ordered_json record = store.get(eventcode).value_or(ordered_json::object());
        if (!record.is_object())
            record = ordered_json::object();
        record["url"] = sealedUrl.toStdString();
        record["password"] = sealedPassword.toStdString();
        record["enabled"] = true;
        record["method"] = "GET";
        if (since || writeSince)
            record["since"] = model_json::toJson(since);
        store.put(eventcode, record);
    });
}

// ---- Auto-delete ----

void PhotoController::_runAutoDelete() {
    try {
        const AutoDeleteInterval interval = autoDeleteInterval.value();
        if (interval == AutoDeleteInterval::never)
            return;
        const qint64 cutoff = clock_now::nowUs() - autoDeleteIntervalSeconds(interval) * 1'000'000;
        Store store = _db.store(photoStore);
        // Oldest first: in time order the read walks the timestamp index from its start and
        // stops at the cutoff. In key order SQLite scanned every record instead, holding the
        // app thread ~100 ms per 100,000 photos even when none was old.
        const std::vector<DbRecord> old = store.find(
            Finder(Filter::lessThan(QStringLiteral("timestamp"), cutoff)).sortedBy(QStringLiteral("timestamp")));
        if (old.empty())
            return;
        devLog(QStringLiteral("[auto-delete] Found %1 photo(s) older than %2")
                   .arg(old.size())
                   .arg(autoDeleteIntervalDisplayName(interval)));
        QSet<QString> events;
        for (const DbRecord &record : old) {
            try {
                const Photo photo = Photo::fromMap(record.value);
                events.insert(photo.eventcode);
                if (photo.path) {
                    removePhotoFile(*photo.path);
                    thumbnail_store::removeFor(*photo.path);
                }
                _db.transaction([&] { store.remove(record.key); });
                if (auto it = _cachedFileIds.find(photo.eventcode); it != _cachedFileIds.end())
                    it->remove(photo.fileId);
            } catch (const std::exception &e) {
                devLog(QStringLiteral("[auto-delete] Error deleting photo %1: %2").arg(record.key.toString(), errorMessage(e)));
            }
        }
        for (const QString &eventcode : std::as_const(events)) {
            const int left = store.count(Filter::equals(QStringLiteral("eventcode"), eventcode));
            _events.update(eventcode, ordered_json{{"photos", left}});
        }
        _refresh(_finder.value());
        devLog(QStringLiteral("[auto-delete] Deleted %1 photo(s)").arg(old.size()));
    } catch (const std::exception &e) {
        devLog(QStringLiteral("[auto-delete] Error: ") + errorMessage(e));
    }
}
