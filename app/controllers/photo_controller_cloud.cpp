// The cloud sync of the photo store: every few seconds, each watched event's photos that
// changed since its cursor are listed, downloaded into the event folder, stored, and
// handed to the print road by the event's auto-print rules.
//
// A listing is handled in three steps, in the listing's order: each item is checked before
// anything is fetched for it; the items whose downloads are in are put in place under names
// reserved for the whole batch and committed together, with the prints they owe marked
// pending; then those prints are sent one after the other. Downloads run a few at a time
// ahead of their turn, each streaming into a part file that is renamed into place only
// when its turn comes. The cursor never moves past a photo that failed to download or
// store, and a sync whose event was unwatched or deleted meanwhile stores nothing more.
#include "controllers/photo_controller.h"

#include "controllers/events_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "models/event.h"
#include "models/iso_time.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/download_names.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "services/remote_config.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QPointer>

#include <QCoro/QCoroTimer>

#include <typeinfo>

using nlohmann::ordered_json;

namespace {

const char *b(bool value) { return value ? "true" : "false"; }

QString headerOr(const HttpClientResponse &response, const char *name, const QString &fallback) {
    const QByteArray value = response.header(name);
    return value.isEmpty() ? fallback : QString::fromLatin1(value);
}

// The trimmed text of an error page's first <title>.
QString titleOf(const QString &body) {
    const qsizetype start = body.indexOf(QLatin1String("<title>"));
    if (start < 0)
        return QStringLiteral("(no <title>)");
    const qsizetype end = body.indexOf(QLatin1String("</title>"), start + 7);
    if (end < 0)
        return QStringLiteral("(no <title>)");
    return body.mid(start + 7, end - start - 7).trimmed();
}

// The last value of a metadata list as an integer; 0 when missing, empty or not a number.
qint64 metadataInt(const CloudPhoto &photo, const QString &key) {
    const auto value = photo.lastValue(key);
    return value ? model_json::parseDecimalInt(*value).value_or(0) : 0;
}

// An item skipped for now: it is fetched again with the batch.
void logItemError(const CloudPhoto &photo, const QString &error) {
    devLog(QStringLiteral("[cloud_sync] ERROR processing photo %1 (%2): %3 — skipping, will retry next poll")
               .arg(photo.id)
               .arg(photo.imageType, error));
}

const QString &printTypeOf(const CloudPhoto &photo) {
    static const QString photoType = QStringLiteral("photo");
    return CloudAutoprintConfig::knownTypes.contains(photo.imageType) ? photo.imageType : photoType;
}

} // namespace

// What a listing item says, checked before anything is downloaded for it.
struct PhotoController::CloudItem {
    CloudPhoto photo;
    QString error; // not empty: the item is skipped
    QUrl url;
    QString fileName;
    QString key;
    qint64 updatedAt = 0;
    std::optional<qint64> printTime;
    qint64 copies = 0;
    bool strip = false;
};

// One listing being handled: its items, their downloads running ahead, and what the pass
// has found so far.
struct PhotoController::CloudBatch {
    CloudBatch(const QString &code, bool initial, std::vector<CloudItem> list, size_t ahead, Fetching fetching)
        : eventcode(code), isInitialDownload(initial), items(std::move(list)), downloads(items.size(), ahead, fetching),
          folder(eventFolderPath(code)) {}

    QString eventcode;
    bool isInitialDownload = false;
    CloudAutoprintConfig config;
    QMap<QString, QString> sizeOverrides;
    std::vector<CloudItem> items;
    DownloadsAhead downloads;
    // The batch's names stay reserved until it ends: two photos never share a file.
    DownloadFolder folder;
    // The file each record key of the batch got: an item listed twice keeps its one file.
    QHash<QString, QString> files;
    size_t next = 0; // the next item to place
    bool autoprint = false;
    int failures = 0;
    std::optional<qint64> newest;
    bool stopped = false; // the event is no longer watched (or is gone): nothing more is done
    bool waitingForRoom = false; // the disk is short of room: the rest waits for a later poll
};

// A photo in its file, committed, waiting for its print.
struct PhotoController::CloudLanded {
    const CloudItem *item = nullptr;
    Photo record;
    bool ownsFile = false; // the file was put there for this record (not an earlier one's)
    bool tryPrint = false;
    bool photoExists = false;
    bool isReprintAlreadyHandled = false;
    bool trackReprint = false;
    bool wasAdded = false;
    qint64 additional = 0;
    AutoPrintCopies copies; // the record's own plus the additional copies
    QString reprintKey;
};

PhotoController::CloudItem PhotoController::_prepareCloudItem(const CloudPhoto &photo, const QString &eventcode) {
    CloudItem item;
    item.photo = photo;
    item.url = QUrl(photo.imageUrl, QUrl::StrictMode);
    if (!item.url.isValid() || item.url.scheme().isEmpty()) {
        item.error = QStringLiteral("no usable address: ") + devlog::clientText(photo.imageUrl);
        return item;
    }
    // The name as the address gives it; it is made fit for the event folder once the
    // photo's first bytes are in. An address without a file name names the photo by its id
    // (its extension then follows its content).
    item.fileName = item.url.path().section(QLatin1Char('/'), -1);
    if (downloadFileName(item.fileName).isEmpty())
        item.fileName = QString::number(photo.id);
    const auto updated = iso_time::parseMicros(photo.updatedAt);
    if (!updated) {
        item.error = QStringLiteral("invalid updated_at: ") + photo.updatedAt;
        return item;
    }
    item.updatedAt = *updated;
    if (const auto stamp = photo.lastValue(QStringLiteral("print-timestamp"))) {
        // A print time that cannot be read is no print time: the photo itself is still
        // wanted, and skipping it would move the cursor past it for good.
        item.printTime = iso_time::parseMicros(*stamp);
        if (!item.printTime)
            devLog(QStringLiteral("[cloud_sync] Photo %1: print-timestamp \"%2\" cannot be read; taken as none")
                       .arg(photo.id)
                       .arg(devlog::clientText(*stamp, 80)));
    }
    item.key = photo.imageType == QLatin1String("ai-photo")
                   ? eventcode + QLatin1Char('-') + QString::number(photo.id)
                   : photo.fileId;
    item.copies = metadataInt(photo, QStringLiteral("copies"));
    item.strip = metadataInt(photo, QStringLiteral("cut")) == 1;
    return item;
}

bool PhotoController::_cloudEventWanted(const QString &eventcode) const {
    return !_disposed && _api.isWatching(eventcode);
}

QCoro::Task<std::vector<PhotoController::CloudLanded>> PhotoController::_placeCloudGroup(CloudBatch &batch) {
    QPointer<PhotoController> alive(this);
    const QString eventcode = batch.eventcode;
    std::vector<CloudLanded> landed;
    _startDownloads(batch.downloads, batch.next + batch.downloads.ahead,
                    [&batch](size_t i) -> std::optional<std::pair<QUrl, QString>> {
                        if (!batch.items[i].error.isEmpty())
                            return std::nullopt;
                        return std::pair(batch.items[i].url, batch.eventcode);
                    });
    // Downloads that ended while this thread was busy report in the event loop: a turn of
    // it lets them in, so one commit covers all that are ready.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!alive)
        co_return landed;
    // This item, and the following ones that need no waiting.
    std::vector<size_t> group{batch.next};
    for (size_t j = batch.next + 1; j < batch.items.size() && j < batch.next + batch.downloads.ahead; ++j) {
        const auto &slot = batch.downloads.pending[j];
        if (batch.items[j].error.isEmpty() && !(slot && slot->task.isReady()))
            break;
        group.push_back(j);
    }
    batch.next = group.back() + 1;

    // b-k. Downloads into place, sizes, records.
    const QSet<QString> knownAtStart = _knownKeys(eventcode);
    for (size_t index : group) {
        const CloudItem &item = batch.items[index];
        const CloudPhoto &photo = item.photo;
        devLog(QStringLiteral("[cloud_sync] Processing photo %1 (fileId: %2), type=%3, updatedAt=%4")
                   .arg(photo.id)
                   .arg(photo.fileId, photo.imageType, photo.updatedAt));
        if (!item.error.isEmpty()) {
            logItemError(photo, item.error);
            continue;
        }
        devLog(QStringLiteral("[cloud_sync] Downloading: ") + item.url.toDisplayString());
        std::shared_ptr<DownloadSlot> slot = batch.downloads.pending[index];
        co_await std::move(slot->task);
        if (!alive)
            co_return std::vector<CloudLanded>();
        QString path;
        if (slot->file && batch.files.contains(item.key)) {
            QFile::remove(slot->file->partPath);
            slot->file.reset();
            path = batch.files.value(item.key);
        } else if (slot->file) {
            try {
                path = _placeDownload(*slot->file, item.fileName, eventcode, item.key, &batch.folder);
                batch.files.insert(item.key, path);
                slot->file.reset();
            } catch (const std::exception &e) {
                slot->error = errorMessage(e);
                QFile::remove(slot->file->partPath);
                slot->file.reset();
            }
        }
        if (path.isEmpty() && slot->noRoom) {
            // Held like a failed download (the cursor stays), and nothing more of the batch is
            // fetched until there is room.
            ++batch.failures;
            batch.waitingForRoom = true;
            devLog(QStringLiteral("[cloud_sync] Photo %1 (%2) waits for room on the disk — will retry next poll")
                       .arg(photo.id)
                       .arg(photo.imageType));
            continue;
        }
        if (path.isEmpty()) {
            ++batch.failures;
            devLogError(QStringLiteral("photo_controller@_downloadPhoto"), slot->error);
            devLog(QStringLiteral("[cloud_sync] FAILED to download photo %1 (%2) after %3ms — will retry next poll")
                       .arg(photo.id)
                       .arg(photo.imageType)
                       .arg(slot->elapsedMs));
            continue;
        }
        devLog(QStringLiteral("[cloud_sync] Downloaded photo %1 (%2) in %3ms").arg(photo.id).arg(photo.imageType).arg(slot->elapsedMs));
        const auto [width, height] = getCloudPhotoSize(photo, path);
        devLog(QStringLiteral("[cloud_sync] Photo size: %1x%2").arg(width).arg(height));

        CloudLanded l;
        l.item = &item;
        l.ownsFile = !knownAtStart.contains(item.key);
        const qint64 copies = autoPrintCopies(item.copies).copies;
        if (copies != item.copies)
            devLog(QStringLiteral("[autoprint] Copies %1 of photo %2 outside 0..%3, using %4")
                       .arg(item.copies)
                       .arg(photo.id)
                       .arg(kMaxPrintCopies)
                       .arg(copies));
        Photo &record = l.record;
        record.id = QString::number(photo.id);
        record.fileId = item.key;
        record.address = path;
        record.path = path;
        record.strip = item.strip;
        record.copies = copies;
        record.width = width;
        record.height = height;
        record.eventcode = eventcode;
        record.timestamp = clock_now::nowUs();
        record.imageType = photo.imageType;
        record.source = PhotoSource::cloud;
        record.collectionIds = photo.collectionIds;
        record.phones = photo.metadata.value(QStringLiteral("phones"));
        record.emails = photo.metadata.value(QStringLiteral("emails"));
        l.reprintKey = item.key + QLatin1Char(':') + photo.updatedAt;
        landed.push_back(std::move(l));
    }
    co_return landed;
}

QCoro::Task<std::vector<PhotoController::CloudLanded>> PhotoController::_placeAndCommit(CloudBatch &batch) {
    QPointer<PhotoController> alive(this);
    const QString eventcode = batch.eventcode;
    std::vector<CloudLanded> landed = co_await _placeCloudGroup(batch);
    if (!alive || landed.empty())
        co_return std::vector<CloudLanded>();
    // Files of this group that no record will name.
    auto removeFiles = [&landed, &batch] {
        for (const CloudLanded &l : landed) {
            if (l.ownsFile && l.record.path) {
                QFile::remove(*l.record.path);
                batch.files.remove(l.item->key);
            }
        }
    };

    // l. The local event.
    co_await _events.ensureFromCloud(eventcode);
    if (!alive)
        co_return std::vector<CloudLanded>();

    // m. Prints that a killed pass left pending: sent already, or sent now.
    for (const CloudLanded &l : landed) {
        const std::optional<ordered_json> marker = _db.store(printLogStore).get(l.reprintKey);
        if (marker && marker->is_object() && marker->value("state", "") == "pending") {
            co_await _resumePendingPrint(printLogStore, l.reprintKey, *marker);
            if (!alive)
                co_return std::vector<CloudLanded>();
        }
    }

    // The event may have been unwatched or deleted while this group waited: its photos must
    // not bring its records back.
    if (!_cloudEventWanted(eventcode)) {
        batch.stopped = true;
        removeFiles();
        co_return std::vector<CloudLanded>();
    }
    try {
        _commitCloudGroup(batch, landed);
    } catch (const std::exception &e) {
        // Not stored: the cursor stays for them and the next pass fetches them again.
        for (const CloudLanded &l : landed) {
            ++batch.failures;
            logItemError(l.item->photo, errorMessage(e));
        }
        removeFiles();
        co_return std::vector<CloudLanded>();
    }
    co_return landed;
}

void PhotoController::_commitCloudGroup(CloudBatch &batch, std::vector<CloudLanded> &landed) {
    const QString &eventcode = batch.eventcode;
    // m-o. One commit for the group: reprints tracked, photos added, and the prints due
    // marked pending with them. The files and their folder reach the disk first, so no
    // record ever names a file a power cut emptied.
    batch.autoprint = _print && _print->autoprint.value();
    const QSet<QString> knownBefore = _knownKeys(eventcode);
    batch.folder.sync();
    _db.transaction([&] {
        QSet<QString> known = knownBefore;
        Store printLog = _db.store(printLogStore);
        for (CloudLanded &l : landed) {
            const CloudItem &item = *l.item;
            const QString &key = item.key;
            l.tryPrint = item.printTime ? *item.printTime > item.updatedAt - 180'000'000 : !known.contains(key);
            l.photoExists = known.contains(key);
            l.isReprintAlreadyHandled =
                _handledReprints.value(eventcode).contains(l.reprintKey) || printLog.contains(l.reprintKey);
            l.trackReprint = l.photoExists && l.tryPrint && !l.isReprintAlreadyHandled;
            l.additional = l.photoExists ? 0 : batch.config.additionalCopies;
            l.copies = autoPrintCopies(l.record.copies, l.additional);
            if (l.trackReprint)
                updatePhotoReprint(key, clock_now::nowUs(), l.record.copies);
            l.wasAdded = _addPhoto(l.record, true, true);
            const bool willPrint = (l.wasAdded || l.trackReprint) && batch.autoprint && !batch.isInitialDownload &&
                                   batch.config.enabledTypes.contains(printTypeOf(item.photo)) && l.copies.prints();
            if (willPrint)
                _markPrint(l.reprintKey, eventcode, key, "pending", l.copies.copies);
            else if (l.trackReprint)
                _markPrint(l.reprintKey, eventcode, key, "done", 0);
            known.insert(key);
        }
    });
    for (const CloudLanded &l : landed) {
        if (auto it = _cachedFileIds.find(eventcode); it != _cachedFileIds.end())
            it->insert(l.item->key);
        if (l.trackReprint) {
            _handledReprints[eventcode].insert(l.reprintKey);
            devLog(QStringLiteral("[reprint] Tracked reprint for photo %1: %2 copies").arg(l.item->key).arg(l.record.copies));
        }
        // p.
        if (!batch.newest || *batch.newest < l.item->updatedAt)
            batch.newest = l.item->updatedAt;
    }
}

QCoro::Task<void> PhotoController::_printLanded(CloudBatch &batch, const std::vector<CloudLanded> &landed) {
    QPointer<PhotoController> alive(this);
    const QString eventcode = batch.eventcode;
    const bool autoprint = batch.autoprint;
    const bool isInitialDownload = batch.isInitialDownload;
    // q-r. Auto-print, in order.
    for (const CloudLanded &l : landed) {
        const CloudItem &item = *l.item;
        const CloudPhoto &photo = item.photo;
        if (!_cloudEventWanted(eventcode)) {
            batch.stopped = true;
            co_return;
        }
        devLog(QStringLiteral("[autoprint] Photo %1 (%2): tryPrint=%3, wasAdded=%4, photoExists=%5, autoprint=%6, isInitialDownload=%7")
                   .arg(photo.id)
                   .arg(photo.imageType, b(l.tryPrint), b(l.wasAdded), b(l.photoExists), b(autoprint), b(isInitialDownload)));
        devLog(QStringLiteral("[autoprint] print-timestamp: %1, updatedAt: %2")
                   .arg(item.printTime ? iso_time::formatUtcMicros(*item.printTime) : QStringLiteral("null"),
                        iso_time::formatUtcMicros(item.updatedAt)));
        if (!item.printTime)
            devLog(QStringLiteral("[autoprint] WARNING: No print-timestamp metadata found!"));
        else if (!l.tryPrint)
            devLog(QStringLiteral("[autoprint] BLOCKED: print-timestamp is %1s before updatedAt (must be within 3min)")
                       .arg((item.updatedAt - *item.printTime) / 1'000'000));
        const bool shouldAutoprint = l.wasAdded || l.trackReprint;
        devLog(QStringLiteral("[autoprint] shouldAutoprint=%1 (wasAdded=%2, photoExists=%3, tryPrint=%4, isReprintAlreadyHandled=%5)")
                   .arg(b(shouldAutoprint), b(l.wasAdded), b(l.photoExists), b(l.tryPrint), b(l.isReprintAlreadyHandled)));
        if (!(shouldAutoprint && autoprint && !isInitialDownload)) {
            if (autoprint)
                devLog(QStringLiteral("[autoprint] NOT PRINTING: conditions not met (shouldAutoprint=%1)").arg(b(shouldAutoprint)));
            continue;
        }
        if (!batch.config.enabledTypes.contains(printTypeOf(photo))) {
            devLog(QStringLiteral("[autoprint] BLOCKED: imageType \"%1\" not enabled in cloudConfig").arg(photo.imageType));
            continue;
        }
        if (!l.copies.prints()) {
            devLog(QStringLiteral("[autoprint] SKIPPED: total copies is 0 (no metadata copies and no additional copies)"));
            continue;
        }
        const int total = l.copies.copies;
        if (l.copies.capped())
            devLog(QStringLiteral("[autoprint] %1 copies of photo %2 capped at %3").arg(l.copies.asked).arg(photo.id).arg(total));
        devLog(QStringLiteral("[autoprint] PRINTING: %1 copies (%2 base + %3 additional) of %4")
                   .arg(total)
                   .arg(l.record.copies)
                   .arg(l.additional)
                   .arg(photo.imageType));
        try {
            const std::vector<Photo> toPrint{getPhoto(item.key).value_or(l.record)};
            PrintRoadOptions printOptions;
            printOptions.sizeOverrides = batch.sizeOverrides;
            auto job = _print->print(toPrint, total, printOptions);
            const PrintRoadResult result = co_await std::move(job);
            if (!alive)
                co_return;
            _markPrint(l.reprintKey, eventcode, item.key, "done", total);
            if (result.failed > 0)
                devLog(QStringLiteral("[autoprint] Print of photo %1 failed").arg(photo.id));
        } catch (const std::exception &e) {
            logItemError(photo, errorMessage(e));
        }
    }
}

QSet<QString> &PhotoController::_knownKeys(const QString &eventcode) {
    auto it = _cachedFileIds.find(eventcode);
    if (it == _cachedFileIds.end()) {
        QSet<QString> keys;
        for (const DbRecord &record :
             _db.store(photoStore).find(Finder(Filter::equals(QStringLiteral("eventcode"), eventcode))))
            keys.insert(record.key.toString());
        it = _cachedFileIds.insert(eventcode, keys);
    }
    return *it;
}

qint64 PhotoController::_staleLimitMs() const {
    return _remoteConfig ? _remoteConfig->getInt(QStringLiteral("cloudSyncMaxNoPhotosDuration"),
                                                 remote_defaults::cloudSyncMaxNoPhotosDurationMs)
                         : remote_defaults::cloudSyncMaxNoPhotosDurationMs;
}

QCoro::Task<void> PhotoController::_pollCloudEvents() {
    if (pollCloudBusy.value())
        co_return;
    pollCloudBusy.set(true);
    QPointer<PhotoController> alive(this);
    try {
        if (!_api.isAuthenticated.value()) {
            devLog(QStringLiteral("[cloud_sync] Poll skipped: not authenticated"));
        } else if (_api.watchingEventcodes().value().isEmpty()) {
            devLog(QStringLiteral("[cloud_sync] Poll skipped: no events being watched"));
        } else {
            const QStringList codes = _api.watchingEventcodes().value();
            QStringList due;
            for (const QString &code : codes) {
                const qint64 limit = _staleLimitMs();
                const auto record = _db.store(EventsController::storeName).get(code);
                if (record && record->is_object() && record->contains("lastPhoto")) {
                    const auto last = model_json::integerValue((*record)["lastPhoto"]);
                    if (last && clock_now::nowMs() - *last > limit) {
                        if (_api.isWatching(code))
                            _api.toggleWatchingEvent(code);
                        _cachedFileIds.remove(code);
                        devLog(QStringLiteral("[cloud_sync] %1: no new photos for %2 h — no longer watched")
                                   .arg(code)
                                   .arg(limit / 3'600'000.0));
                        continue;
                    }
                }
                due.append(code);
            }
            // A few events a tick, one after another, those listed longest ago first (in the
            // watched order among equals): many watched events never multiply the request
            // rate, and each still comes round within a few ticks.
            ++_cloudTicks;
            std::stable_sort(due.begin(), due.end(), [this](const QString &a, const QString &b) {
                return _cloudListedAt.value(a) < _cloudListedAt.value(b);
            });
            due = due.mid(0, cloudListingsPerTick);
            for (auto it = _cloudListedAt.begin(); it != _cloudListedAt.end();)
                it = codes.contains(it.key()) ? std::next(it) : _cloudListedAt.erase(it);
            for (const QString &code : std::as_const(due))
                _cloudListedAt.insert(code, _cloudTicks);
            if (due.isEmpty())
                devLog(QStringLiteral("[cloud_sync] Poll skipped: no events being watched"));
            else
                devLog(QStringLiteral("[cloud_sync] Polling %1 event(s): %2").arg(due.size()).arg(due.join(QStringLiteral(", "))));
            for (const QString &code : std::as_const(due)) {
                co_await _pollCloud(code);
                if (!alive)
                    co_return;
            }
        }
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("photo_controller@_pollCloudEvents"), errorMessage(e));
    }
    if (alive)
        pollCloudBusy.set(false);
}

QCoro::Task<void> PhotoController::_pollCloud(const QString &eventcodeArg) {
    const QString eventcode = eventcodeArg;
    if (!acceptSourceEventcode(eventcode, QStringLiteral("the watched events")))
        co_return;
    QPointer<PhotoController> alive(this);
    const CloudCursor cursor = _readCloudCursor(eventcode);
    const QUrl url = _cloudListingUrl(eventcode, cursor.timestamp);

    // Listed, stored and printed under one guard; the cursor is settled whatever happens.
    CloudSyncResult result;
    try {
        auto listing = _listCloudPhotos(eventcode, url);
        const std::optional<CloudPhotosReponse> photos = co_await std::move(listing);
        if (!alive)
            co_return;
        if (photos) {
            auto syncing = _syncCloudListing(eventcode, cursor.isInitialDownload, photos->data);
            const CloudSyncResult synced = co_await std::move(syncing);
            if (!alive || synced.stopped)
                co_return;
            result = synced;
            if (result.failures > 0)
                devLog(QStringLiteral("[cloud_sync] %1: %2 photo(s) failed to download — will retry next poll")
                           .arg(eventcode)
                           .arg(result.failures));
            if (!photos->data.empty()) {
                auto refreshing = _refreshAfterCloudSync(eventcode, photos->data);
                co_await std::move(refreshing);
                if (!alive)
                    co_return;
            }
        }
    } catch (const std::exception &e) {
        devLog(QStringLiteral("[cloud_sync] ERROR in _pollCloud: ") + errorMessage(e));
        devLog(QStringLiteral("[cloud_sync] Stack trace: ") + QString::fromLatin1(typeid(e).name()));
        devLogError(QStringLiteral("photo_controller@_pollCloud"), errorMessage(e));
    }
    _settleCloudCursor(eventcode, cursor.isInitialDownload, result);
}

// The event's cursor, set to now when the event has none yet (only new photos are
// fetched then), unless all its photos were asked for.
PhotoController::CloudCursor PhotoController::_readCloudCursor(const QString &eventcode) {
    Store cursors = _db.store(cloudStore);
    ordered_json cursor = cursors.get(eventcode).value_or(ordered_json::object());
    if (!cursor.is_object())
        cursor = ordered_json::object();
    const bool hasTimestamp = cursor.contains("timestamp") && cursor["timestamp"].is_string();
    if (hasTimestamp || cursor.contains("autoprintNextBatch")) {
        if (!hasTimestamp)
            devLog(QStringLiteral("[cloud_sync] %1: first sync — fetching ALL photos (no cursor)").arg(eventcode));
    } else {
        const QString now = iso_time::formatUtcMicros(clock_now::nowUs());
        cursor = ordered_json{{"timestamp", now.toStdString()}};
        cursors.put(eventcode, cursor);
        devLog(QStringLiteral("[cloud_sync] %1: first sync (default) — set cursor to %2").arg(eventcode, now));
    }
    CloudCursor read;
    read.isInitialDownload = cursor.contains("autoprintNextBatch") && cursor["autoprintNextBatch"] == false;
    if (cursor.contains("timestamp") && cursor["timestamp"].is_string())
        read.timestamp = model_json::fromJsonText(cursor["timestamp"]);
    return read;
}

// The listing of the event's photos updated after the cursor (all of them without one).
QUrl PhotoController::_cloudListingUrl(const QString &eventcode, const std::optional<QString> &timestamp) const {
    std::vector<std::pair<QString, QString>> query{
        {QStringLiteral("limit"), QStringLiteral("999")},
        {QStringLiteral("orderBy"), QStringLiteral("updated_at")},
        {QStringLiteral("include"), QStringLiteral("id,imageUrl,thumbUrl,file_id,imagetype,updated_at,metadata,collections")},
        {QStringLiteral("filter[0]"), QStringLiteral("imagetype,oneOf,photo,ai-photo,layout")},
    };
    if (timestamp) {
        query.emplace_back(QStringLiteral("filter[1]"), QStringLiteral("updated_at,isGreater,") + *timestamp);
        devLog(QStringLiteral("[cloud_sync] Using timestamp filter: ") + *timestamp);
    } else {
        devLog(QStringLiteral("[cloud_sync] No timestamp filter (initial download)"));
    }
    const QUrl url = QuillonApiController::withQuery(
        _api.endpoint(QStringLiteral("/api/events/%1/photos").arg(QuillonApiController::segment(eventcode))), query);
    devLog(QStringLiteral("[cloud_sync] Request: ") + url.toString(QUrl::FullyEncoded));
    return url;
}

// The listing, with what the cloud answered in the log; nothing when it answered an error.
QCoro::Task<std::optional<CloudPhotosReponse>> PhotoController::_listCloudPhotos(const QString &eventcodeArg,
                                                                                 const QUrl &urlArg) {
    const QString eventcode = eventcodeArg;
    const QUrl url = urlArg;
    QPointer<PhotoController> alive(this);
    HttpRequestOptions options;
    options.timeoutMs = _timing.listingTimeoutMs;
    options.headers = _api.authHeaders();
    options.headers.emplace_back("Accept", "application/json");
    options.throwOnStatus = false;
    QElapsedTimer requestTimer;
    requestTimer.start();
    HttpClientResponse response = co_await _api.http().get(url, options);
    if (!alive)
        co_return std::nullopt;
    const QString body = QString::fromUtf8(response.body);
    devLog(QStringLiteral("[cloud_sync] %1 API responded in %2ms (status: %3, body: %4 bytes)")
               .arg(eventcode)
               .arg(requestTimer.elapsed())
               .arg(response.status)
               .arg(body.size()));
    devLog(QStringLiteral("[cloud_sync] %1 headers: server=%2, x-powered-by=%3, via=%4")
               .arg(eventcode, headerOr(response, "server", QStringLiteral("?")),
                    headerOr(response, "x-powered-by", QStringLiteral("(none)")),
                    headerOr(response, "via", QStringLiteral("(none)"))));
    if (body.size() <= 200)
        devLog(QStringLiteral("[cloud_sync] %1 body: %2").arg(eventcode, body));

    if (response.status != 200) {
        devLog(QStringLiteral("[cloud_sync] %1 error: %2 (status %3, %4 bytes)")
                   .arg(eventcode, titleOf(body))
                   .arg(response.status)
                   .arg(body.size()));
        devLog(QStringLiteral("[cloud_sync] %1 response headers: server=%2, cf-ray=%3, content-type=%4")
                   .arg(eventcode, headerOr(response, "server", QStringLiteral("(no server header)")),
                        headerOr(response, "cf-ray", QStringLiteral("(no cf-ray)")),
                        headerOr(response, "content-type", QStringLiteral("(no content-type)"))));
        devLog(QStringLiteral("[cloud_sync] %1 body preview: %2")
                   .arg(eventcode, body.size() > 1500 ? body.left(1500) + QStringLiteral("...") : body));
        co_return std::nullopt;
    }
    CloudPhotosReponse listing = CloudPhotosReponse::fromJson(response.json());
    devLog(QStringLiteral("[cloud_sync] %1: found %2 new photo(s)").arg(eventcode).arg(listing.data.size()));
    co_return listing;
}

// The listed photos stored and printed in their order. Their downloads run ahead (a few at
// a time, more queued behind them); the photos whose downloads are in when an item's turn
// comes are put in place and stored in one commit, then printed one after the other.
QCoro::Task<PhotoController::CloudSyncResult>
PhotoController::_syncCloudListing(const QString &eventcodeArg, bool isInitialDownload,
                                   const std::vector<CloudPhoto> &data) {
    const QString eventcode = eventcodeArg;
    QPointer<PhotoController> alive(this);
    // The items are checked, and the event's settings and known keys read, once for the
    // batch, before anything is awaited.
    std::vector<CloudItem> items;
    items.reserve(data.size());
    for (const CloudPhoto &photo : data)
        items.push_back(_prepareCloudItem(photo, eventcode));
    CloudBatch batch(eventcode, isInitialDownload, std::move(items), size_t(std::max(1, _timing.downloadsAhead)),
                     _cloudFetching());
    batch.config = getCloudAutoprintConfig(eventcode);
    batch.sizeOverrides = getSizeOverrides(eventcode);
    _knownKeys(eventcode);
    CloudSyncResult result;
    while (batch.next < batch.items.size() && !batch.stopped && !batch.waitingForRoom) {
        // Unwatched meanwhile: stop at once.
        if (!_cloudEventWanted(eventcode)) {
            batch.stopped = true;
            break;
        }
        const std::vector<CloudLanded> landed = co_await _placeAndCommit(batch);
        if (!alive)
            co_return result;
        if (batch.stopped)
            break;
        co_await _printLanded(batch, landed);
        if (!alive)
            co_return result;
    }
    batch.downloads.drop();
    // Unwatched or deleted during the last downloads: nothing of the batch may touch
    // the event's records again.
    if (!batch.stopped && !_cloudEventWanted(eventcode))
        batch.stopped = true;
    if (batch.stopped) {
        devLog(QStringLiteral("[cloud_sync] %1: no longer watched — stopping this sync").arg(eventcode));
        result.stopped = true;
        co_return result;
    }
    result.failures = batch.failures;
    result.newest = batch.newest;
    co_return result;
}

// After a listing with photos: the page and the event's counts read again, and the
// collections the photos name that are not known yet fetched.
QCoro::Task<void> PhotoController::_refreshAfterCloudSync(const QString &eventcodeArg,
                                                          const std::vector<CloudPhoto> &data) {
    const QString eventcode = eventcodeArg;
    _refresh(_finder.value());
    _updateEventMetadata(eventcode);
    QStringList known;
    for (const Collection &c : _api.collectionsFor(eventcode).value())
        known << c.id;
    QStringList fresh;
    for (const CloudPhoto &photo : data)
        if (photo.collectionIds)
            for (const QString &id : *photo.collectionIds)
                if (!known.contains(id) && !fresh.contains(id))
                    fresh << id;
    if (!fresh.isEmpty())
        co_await _discoverCollections(eventcode, fresh);
}

// The cursor moves to the newest photo stored only when every photo of the listing was,
// and only while the event is watched.
void PhotoController::_settleCloudCursor(const QString &eventcode, bool isInitialDownload,
                                         const CloudSyncResult &result) {
    if (!_api.isWatching(eventcode))
        return;
    if (result.newest && result.failures == 0) {
        const QString text = iso_time::formatUtcMicros(*result.newest);
        devLog(QStringLiteral("[cloud_sync] Advancing timestamp cursor to ") + text);
        eventSetQueryTimestamp(eventcode, *result.newest);
        _handledReprints.remove(eventcode);
        _db.store(printLogStore).removeWhere(Filter::equals(QStringLiteral("eventcode"), eventcode));
    } else if (result.failures > 0) {
        devLog(QStringLiteral("[cloud_sync] NOT advancing timestamp — %1 download(s) failed, will retry entire batch next poll")
                   .arg(result.failures));
    } else if (!isInitialDownload) {
        devLog(QStringLiteral("[cloud_sync] Keeping timestamp (no new photos)"));
    }
}

QCoro::Task<void> PhotoController::_discoverCollections(const QString &eventcodeArg, QStringList ids) {
    const QString eventcode = eventcodeArg;
    QPointer<PhotoController> alive(this);
    devLog(QStringLiteral("[cloud_sync] Discovered %1 new collection(s), fetching metadata").arg(ids.size()));
    for (const QString &id : ids) {
        try {
            auto fetch = _api.getCollection(eventcode, id);
            std::optional<Collection> collection = co_await std::move(fetch);
            if (!alive)
                co_return;
            if (!collection)
                continue;
            Reactive<std::vector<Collection>> &cache = _api.collectionsFor(eventcode);
            cache.update([&](std::vector<Collection> &list) { list.push_back(*collection); });
            devLog(QStringLiteral("[cloud_sync] Cached metadata for collection ") + id);
        } catch (const std::exception &e) {
            devLog(QStringLiteral("[cloud_sync] Failed to fetch collection %1: %2").arg(id, errorMessage(e)));
        }
    }
}

void PhotoController::_markPrint(const QString &reprintKey, const QString &eventcode, const QString &key,
                                 const char *state, qint64 copies) {
    _db.store(printLogStore)
        .put(reprintKey, ordered_json{{"eventcode", eventcode.toStdString()},
                                      {"file_id", key.toStdString()},
                                      {"state", state},
                                      {"copies", copies},
                                      {"at", clock_now::nowUs()}});
}

QCoro::Task<void> PhotoController::_resumePendingPrint(const QString &storeArg, const QString &keyArg,
                                                       const ordered_json &markerArg) {
    const QString store = storeArg;
    const QString markerKey = keyArg;
    const ordered_json marker = markerArg;
    const QString eventcode = QString::fromStdString(marker.value("eventcode", ""));
    const QString key = QString::fromStdString(marker.value("file_id", ""));
    const qint64 copies = marker.value("copies", qint64(0));
    const AutoPrintCopies resumed = autoPrintCopies(copies);
    const qint64 at = marker.value("at", qint64(0));
    const std::optional<Photo> photo = getPhoto(key);
    if (photo && photo->lastPrintTimestamp && *photo->lastPrintTimestamp >= at) {
        devLog(QStringLiteral("[autoprint] Photo %1 was printed before the restart; not printing it again").arg(key));
    } else if (photo && _print && _print->autoprint.value() && resumed.prints()) {
        devLog(QStringLiteral("[autoprint] Resuming the interrupted print of photo %1: %2 copies").arg(key).arg(resumed.copies));
        QPointer<PhotoController> alive(this);
        const std::vector<Photo> toPrint{*photo};
        PrintRoadOptions printOptions;
        printOptions.sizeOverrides = getSizeOverrides(eventcode);
        auto job = _print->print(toPrint, resumed.copies, printOptions);
        co_await std::move(job);
        if (!alive)
            co_return;
    }
    if (store == printLogStore)
        _markPrint(markerKey, eventcode, key, "done", copies);
    else
        _db.store(store).remove(markerKey);
}

std::pair<qint64, qint64> PhotoController::getCloudPhotoSize(const CloudPhoto &photo, const QString &path) const {
    QImageReader reader(path);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0 && size.height() > 0)
        return {size.width(), size.height()};
    devLogError(QStringLiteral("photo_controller@getCloudPhotoSize"),
                QStringLiteral("Failed to read image size from file, falling back to metadata: ") + reader.errorString());
    if (!photo.metadata.contains(QStringLiteral("width")) || !photo.metadata.contains(QStringLiteral("height")))
        return {0, 0};
    const auto w = photo.firstValue(QStringLiteral("width"));
    const auto h = photo.firstValue(QStringLiteral("height"));
    const auto width = w ? model_json::parseDecimalInt(*w) : std::nullopt;
    const auto height = h ? model_json::parseDecimalInt(*h) : std::nullopt;
    if (!width || !height) {
        devLogError(QStringLiteral("photo_controller@getCloudPhotoSize"),
                    QStringLiteral("cloud photo had width and height keys but could not parse"));
        return {0, 0};
    }
    return {*width, *height};
}

void PhotoController::updatePhotoReprint(const QString &key, qint64 timestampUs, qint64 copies) {
    _db.transaction([&] {
        Store store = _db.store(photoStore);
        std::optional<ordered_json> record = store.get(key);
        if (!record || !record->is_object())
            return;
        (*record)["last_reprint_timestamp"] = timestampUs;
        (*record)["last_reprint_copies"] = copies;
        store.put(key, *record);
    });
}

void PhotoController::eventSetQueryTimestamp(const QString &eventcode, qint64 timeUs, bool autoprintNextBatch) {
    const std::string text = iso_time::formatUtcMicros(timeUs).toStdString();
    _db.transaction([&] {
        Store store = _db.store(cloudStore);
        ordered_json record = store.get(eventcode).value_or(ordered_json::object());
        if (!record.is_object())
            record = ordered_json::object();
        record["timestamp"] = text;
        record["autoprintNextBatch"] = autoprintNextBatch;
        if (!record.contains("initial_timestamp"))
            record["initial_timestamp"] = text;
        store.put(eventcode, record);
    });
}

void PhotoController::eventMarkAllImagesSync(const QString &eventcode) {
    _db.store(cloudStore).put(eventcode, ordered_json{{"autoprintNextBatch", false}});
}

bool PhotoController::eventHasQueryTimestamp(const QString &eventcode) const {
    const auto record = _db.store(cloudStore).get(eventcode);
    return record && record->is_object() && record->contains("timestamp") && !(*record)["timestamp"].is_null();
}
