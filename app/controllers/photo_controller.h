#pragma once

// The app-wide owner of the local photo library: the "photos" store, the photo files in
// per-event folders under the data folder ("<Documents>/quillon/<eventcode>/"), the
// per-event settings that shape importing and printing, the importers that fill the
// library, and the hourly auto-delete.
//
// The importers are passes run by periodic timers, each skipping a tick while its previous
// pass runs. The cloud sync lives in photo_controller_cloud.cpp; other importers (capture devices,
// badge queues) go in source files of their own beside it and share the download, add and
// settings operations here.
//
// Everything runs on the app thread. Downloads stream into a hidden part file in the
// event folder and are renamed into place only when complete, so a failed or cut-off
// download never leaves a file behind.

#include "models/cloud_photos_response.h"
#include "models/device.h"
#include "models/photo.h"
#include "models/photo_settings.h"
#include "platform/disk_room.h"
#include "platform/file_download.h"
#include "platform/finder.h"
#include "platform/pace.h"
#include "platform/reactive.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Database;
class DevicesController;
class DownloadFolder;
class EventsController;
class HttpClient;
class PrintController;
class QuillonApiController;
class RemoteConfig;
class ThumbnailMaker;

// Timings and limits; the defaults are the station's, tests shorten them.
struct PhotoControllerTiming {
    // The cloud poll period; when unset, the remote configuration's "cloudPollInterval".
    std::optional<std::chrono::milliseconds> cloudPollInterval;
    std::chrono::milliseconds autoDeleteFirstRun{10'000};
    std::chrono::milliseconds autoDeleteInterval{3'600'000};
    // Photo downloads of one cloud batch that run at the same time, and how many items
    // ahead of the one being handled are started (the others wait for a free download).
    int downloadsAtOnce = 6;
    int downloadsAhead = 24;
    // The time limit of the listing request.
    int listingTimeoutMs = 10'000;
    // A photo download (cloud, capture device, badge queue) has no time limit of its own while
    // it keeps this pace; slower, it is cut and counts as a failed download.
    pace::Rule downloadPace = {};
    // The capture-device and badge-queue poll periods; when unset, the remote
    // configuration's "devicePollInterval" and "externalPollInterval".
    std::optional<std::chrono::milliseconds> devicePollInterval;
    std::optional<std::chrono::milliseconds> externalPollInterval;
    // A capture device's "print" request and a badge queue's requests (its image downloads
    // keep downloadPace instead).
    int deviceRequestTimeoutMs = 10'000;
    int badgeRequestTimeoutMs = 10'000;
    // Capture-device photos downloaded ahead of the one being stored.
    int deviceDownloadsAhead = 4;
    // The room left on the data folder's disk, shared with the phone documents; null: one of
    // the controller's own that reads the disk.
    std::shared_ptr<DiskRoom> diskRoom;
};

// Turns on a pool of downloads shared by several sources (the capture devices): at most
// `most` run at once, at most `mostPerSource` of one source. A turn that comes free goes to
// the source that has waited longest: its wait begins when it asks while it has none waiting,
// and again each time it is given a turn while more of its downloads wait. So every waiting
// source gets a turn before any gets a second, however many downloads one of them asks for;
// a source's own downloads go in the order they asked.
class DownloadTurns : public QObject {
public:
    DownloadTurns(int most, int mostPerSource) : _most(std::max(1, most)), _mostPerSource(std::max(1, mostPerSource)) {}
    // Waits for a free turn of the source and takes it; giveBack() ends it.
    QCoro::Task<void> take(const QString &source);
    // The turn goes to the source that has waited longest, which goes on at a later turn of
    // the event loop.
    void giveBack(const QString &source);
    int running() const { return _running; }
    // The pool's owner is going: every download still waiting goes on (at a later turn of the
    // event loop) and, as every later one, finds closed() and takes no turn.
    void close();
    bool closed() const { return _closed; }

private:
    struct Waiting;
    struct Source {
        int running = 0;
        std::deque<std::coroutine_handle<>> waiting;
        quint64 waitingSince = 0; // in turns of `_clock`: lower has waited longer
    };
    // Hands free turns to the sources that have waited longest.
    void _handOut();
    int _most;
    int _mostPerSource;
    int _running = 0;
    bool _closed = false;
    quint64 _clock = 0;
    std::map<QString, Source> _sources; // only those running or waiting
};

class PhotoController : public QObject {
    Q_OBJECT
public:
    static inline const QString photoStore = QStringLiteral("photos");
    static inline const QString cloudStore = QStringLiteral("cloud");
    static inline const QString sizeOverridesStore = QStringLiteral("size-overrides");
    static inline const QString autoprintConfigStore = QStringLiteral("cloud-autoprint-config");
    static inline const QString syncModeStore = QStringLiteral("cloud-sync-mode");
    static inline const QString passOverridesStore = QStringLiteral("photo-pass-overrides");
    static inline const QString usedPassIdsStore = QStringLiteral("photo-pass-used-ids");
    static inline const QString externalSourcesStore = QStringLiteral("external-sources");
    // Auto-prints of cloud photos, keyed "<record key>:<updated_at>": "pending" from the
    // moment the photo is stored until the print call returns, then "done". A pass that
    // was killed in between finds the pending print on its retry instead of losing it, and
    // a print already sent is never sent again by a retried batch.
    static inline const QString printLogStore = QStringLiteral("cloud-print-log");
    // Capture-device prints committed with their photos and the device's cursor, until the
    // print call returns: a run killed in between sends them on its next start, so a photo
    // is neither lost nor printed twice.
    static inline const QString devicePrintLogStore = QStringLiteral("device-print-log");
    // Polls in a row in which one capture-device or badge photo failed to download before it
    // is skipped.
    static constexpr int maxDownloadTries = 5;
    // Capture-device photos download on one pool of threads shared by every device, each
    // device holding at most a few of them and the devices taking turns: however many devices
    // are added, the threads (and what they hold) stay bounded, one device cannot take them
    // all, and a device that waits gets the next free thread before those served since.
    static constexpr int maxDeviceDownloadThreads = 8;
    static constexpr int maxDownloadsPerDevice = 4;
    // What the threads of that pool are called (as the system lists them).
    static inline const QString deviceDownloadThreadName = QStringLiteral("device-photos");
    // Stores whose record for an event is keyed by the event code.
    static QStringList perEventStores();
    // Removes every record this controller keeps for an event (its per-event records, its
    // auto-print log, its mirror folder setting, its photo records) in one transaction, or
    // in the caller's. The number of photo records removed. The events store calls it when
    // an event is deleted, before this controller exists or after it is gone.
    static int forgetEvent(Database &db, const QString &eventcode);
    // "<data folder>/<eventcode>": where the event's photos are downloaded.
    static QString eventFolderPath(const QString &eventcode);
    static constexpr int maxUsedPassIds = 100'000;

    // Reads the stored auto-delete interval and constructs. remoteConfig may be null (its
    // defaults apply), and so may devices and print (nothing is printed then).
    static QCoro::Task<std::unique_ptr<PhotoController>> create(const RemoteConfig *remoteConfig,
                                                                QuillonApiController &api, Database &db,
                                                                DevicesController *devices, EventsController &events,
                                                                PrintController *print,
                                                                PhotoControllerTiming timing = {});
    ~PhotoController() override;
    void dispose();

    // ---- Photo library ----
    Reactive<std::optional<std::vector<Photo>>> photos;
    Reactive<int> &photosCount() { return _photosCount; }
    Reactive<AutoDeleteInterval> autoDeleteInterval;
    Reactive<Finder> _finder;
    Filter _countFilter;

    // The event's photos, newest first, `limit` a page, pages from 0.
    void get(const QString &eventcode, int limit, int page);
    // One page as get() would show it, read without changing what the controller shows.
    std::vector<Photo> pageOf(const QString &eventcode, int limit, int page) const;
    void _refresh(const Finder &finder);
    std::vector<Photo> _photosOf(const Finder &finder) const;
    std::optional<Photo> getPhoto(const QString &fileId) const;
    // Removes the record, the photo's file (when it lies in the data folder), and updates
    // the event's count.
    void deletePhoto(const Photo &photo);
    // The event's stored photos in that collection ("collection_ids"), newest first, files
    // gone or not. Served from a membership index of the event, made by one read of its
    // photos and dropped whenever the photo store changes.
    std::vector<Photo> getPhotosForCollection(const QString &eventcode, const QString &collectionId) const;
    void syncCollectionMembership(const QString &eventcode, const QString &collectionId, const QStringList &photoIds);
    void clearCachedFileIds(const QString &eventcode) { _cachedFileIds.remove(eventcode); }
    // Stores the photo under its file id, stamped now, unless that key is stored already;
    // true when it was added. A photo whose event code cannot name a folder is refused
    // (logged, false). Database errors reach the caller.
    bool _addPhoto(const Photo &photo, bool skipRefresh = false, bool skipMetadataUpdate = false);
    bool addPhoto(const Photo &photo) { return _addPhoto(photo); }
    void _updateEventMetadata(const QString &eventcode);
    // Downloads into the event folder under `name` (made safe: base name, no separators or
    // control characters; when another photo owns that name, "<fileId>_" goes before it)
    // and copies it to the event's mirror folder. The path, or null when nothing usable was
    // stored (logged). A mirror failure is only a warning. Throws NoRoomError when the disk
    // has no room for it: that is no failed try, the photo waits for room.
    QCoro::Task<std::optional<QString>> _downloadPhoto(const QUrl &uri, const QString &name, const QString &eventcode,
                                                       const QString &fileId = {});

    // ---- Per-event settings ----
    QStringList getUniquePhotoSizes(const QString &eventcode) const;
    QMap<QString, QString> getSizeOverrides(const QString &eventcode) const;
    void setSizeOverride(const QString &eventcode, const QString &from, const QString &to);
    void removeSizeOverride(const QString &eventcode, const QString &from);
    void clearSizeOverrides(const QString &eventcode);
    // The web API's form: the record becomes a copy of `overrides`, which must be an object
    // whose every entry passes sizeOverrideProblem (AppError otherwise, nothing stored).
    void replaceSizeOverrides(const QString &eventcode, const nlohmann::ordered_json &overrides);
    static bool _isValidSizeFormat(const QString &text);
    // Why one entry of an event's size overrides cannot be used, naming its key, or nothing:
    // the photo size and the size it prints as are both texts that pass _isValidSizeFormat.
    // Reading drops such an entry (logged) and keeps the others.
    static std::optional<QString> sizeOverrideProblem(const std::string &key, const nlohmann::ordered_json &value);
    // The first such problem of a whole overrides object, or nothing.
    static std::optional<QString> sizeOverridesProblem(const nlohmann::ordered_json &overrides);
    std::optional<QString> getMirrorPath(const QString &eventcode) const;
    void setMirrorPath(const QString &eventcode, const std::optional<QString> &path);
    CloudAutoprintConfig getCloudAutoprintConfig(const QString &eventcode) const;
    void setCloudAutoprintConfig(const QString &eventcode, const CloudAutoprintConfig &config);
    // The web API's form: "enabledTypes" and "additionalCopies" of `changes`, where present,
    // are set on the stored record (an empty one when there is none); the other keys stay.
    // The record written.
    nlohmann::ordered_json changeCloudAutoprintConfig(const QString &eventcode, const nlohmann::ordered_json &changes);
    void removeCloudAutoprintConfig(const QString &eventcode);
    std::optional<nlohmann::ordered_json> getPhotoPassOverrides(const QString &eventcode) const;
    void setPhotoPassOverrides(const QString &eventcode, const std::optional<QString> &displayName, bool isPaid);
    QSet<QString> getUsedPassIds(const QString &eventcode) const;
    void addUsedPassIds(const QString &eventcode, const QStringList &ids);
    // The password and the address are stored sealed (they may carry the badge service's key).
    void setExternalSource(const QString &eventcode, const QString &password, bool writeSince,
                           const std::optional<QString> &since, const QString &url);
    CloudSyncMode getCloudSyncMode() const { return CloudSyncMode::allImages; }

    // ---- Cloud sync (photo_controller_cloud.cpp) ----
    Reactive<bool> pollCloudBusy{false};
    // One tick: drops the stale watched events, then syncs up to cloudListingsPerTick of the
    // others, one after another, those listed longest ago (or never) first. With at most
    // QuillonApiController::maxWatchedEvents watched, each is listed at least every fifth
    // tick, and the cloud never gets more than that many listings a tick.
    QCoro::Task<void> _pollCloudEvents();
    static constexpr int cloudListingsPerTick = 5;
    // The tick in which each event was last listed (ticks counted from 1).
    QHash<QString, quint64> _cloudListedAt;
    quint64 _cloudTicks = 0;
    QCoro::Task<void> _pollCloud(const QString &eventcode);
    // The photo's size from its file's header (EXIF orientation not applied), else from its
    // "width"/"height" metadata, else 0 x 0.
    std::pair<qint64, qint64> getCloudPhotoSize(const CloudPhoto &photo, const QString &path) const;
    void updatePhotoReprint(const QString &key, qint64 timestampUs, qint64 copies);
    // Cursor of the event's sync: photos updated after `timeUs` (µs since the epoch); with
    // autoprintNextBatch false the next batch is stored without printing.
    void eventSetQueryTimestamp(const QString &eventcode, qint64 timeUs, bool autoprintNextBatch = true);
    void eventMarkAllImagesSync(const QString &eventcode);
    bool eventHasQueryTimestamp(const QString &eventcode) const;
    QHash<QString, QSet<QString>> _cachedFileIds;
    // Reprints handled in the current cursor window, per event ("<key>:<updated_at>").
    QHash<QString, QSet<QString>> _handledReprints;

    // ---- Capture devices (photo_controller_devices.cpp) and badge queues (photo_controller_badges.cpp) ----
    // True while any device is being polled.
    Reactive<bool> _pollDeviceBusy{false};
    Reactive<bool> _pollExternalBusy{false};
    // Device cursors by device name (the "devices" store keeps them across restarts).
    static inline const QString deviceCursorStore = QStringLiteral("devices");
    QHash<QString, qint64> _deviceCursors;
    // Starts a poll of each enabled device that is not being polled already (devices that
    // share a name, and so a cursor, take turns) and ends when those polls have ended. A
    // device still busy with a slow reply or photo is left to it: the others go on.
    QCoro::Task<void> pollDevices();
    QCoro::Task<void> _pollDevice(Device device);
    QCoro::Task<std::optional<QString>> _downloadDevicePhoto(const Device &device, const QString &address,
                                                             const QString &eventcode, const QString &fileId);
    // Polls every enabled badge source at the same time and ends when all those polls have
    // ended; a tick while a round runs does nothing.
    QCoro::Task<void> _pollExternalSources();
    // One source: read the queue, take what is new, confirm what printed, keep its record.
    QCoro::Task<void> _pollExternal(const QString &eventcode, const nlohmann::ordered_json &source);
    // A badge queue is polled (with its key) only at an absolute https address with a host,
    // read strictly: a blank or a stray character makes it unusable.
    static bool isBadgeQueueAddress(const QString &url);
    QCoro::Task<void> _confirmBadgePrint(const QUrl &queueUrl, const QStringList &submissionIds);

signals:
    // A warning for the operator (shown as a toast), e.g. a photo skipped after failed tries.
    void warningRequested(const QString &title);

public:
    // ---- Auto-delete ----
    void _runAutoDelete();

    Database &database() const { return _db; }
    const PhotoControllerTiming &timing() const { return _timing; }

private:
    PhotoController(const RemoteConfig *remoteConfig, QuillonApiController &api, Database &db,
                    DevicesController *devices, EventsController &events, PrintController *print,
                    AutoDeleteInterval interval, PhotoControllerTiming timing);

    // A finished download waiting in its part file.
    struct FetchedFile {
        QString partPath;
        QString contentType;
        qint64 bytes = 0;
    };
    // How a source's photos are fetched: on which downloader's threads, which redirects are
    // followed, and whether a picture cut short counts as a failed download.
    struct Fetching {
        // Held by every download it runs: a downloader goes only after its last one.
        std::shared_ptr<FileDownloader> downloader;
        FileRedirects redirects = FileRedirects::publicHttps;
        bool wholePicturesOnly = false;
        // Turns on a shared downloader (none: only the downloader's own bound), taken as this
        // source.
        std::shared_ptr<DownloadTurns> turns = nullptr;
        QString turnsSource = {};
    };
    Fetching _cloudFetching() const { return {_downloads, FileRedirects::publicHttps, false}; }
    Fetching _deviceFetching(const QString &deviceName);
    // _downloadPhoto, fetched as given.
    QCoro::Task<std::optional<QString>> _downloadPhotoWith(Fetching fetching, QUrl uri, QString name, QString eventcode,
                                                           QString fileId);
    // Streams the address into a new part file in the event folder; throws on failure
    // (after removing the part file), NoRoomError when the disk has no room for it. The
    // request is cancelled when cancelWith goes away.
    QCoro::Task<FetchedFile> _fetchToPart(QUrl uri, QString eventcode, QObject *cancelWith, Fetching fetching);
    // Moves a part file into the event folder under the name downloadFileName gives it (a
    // taken name passes to "<fileId>_<name>"; nothing is ever replaced) and copies it to the
    // mirror folder; returns the final path. A photo that is stored with a file already keeps
    // that file and the part file goes. batch: the folder of the batch the download belongs
    // to, so its names stay reserved until the batch ends. Throws when the file cannot be
    // put in place.
    QString _placeDownload(const FetchedFile &fetched, const QString &name, const QString &eventcode,
                           const QString &fileId, DownloadFolder *batch = nullptr);
    void _writeMirrorCopy(const QString &eventcode, const QString &path, const QString &fileId);
    // One download of a batch (a cloud listing, a device's reply), started ahead of its turn.
    struct DownloadSlot {
        QCoro::Task<void> task;
        std::optional<FetchedFile> file;
        QString error;
        qint64 elapsedMs = 0;
        bool abandoned = false; // the batch no longer wants it: a late file is removed
        bool noRoom = false;    // not fetched for want of room on the disk: it waits, no try counted
    };
    // The downloads of a batch's items, started up to `ahead` items before the one in hand.
    struct DownloadsAhead {
        DownloadsAhead(size_t count, size_t aheadCount, Fetching how)
            : pending(count), ahead(std::max<size_t>(1, aheadCount)), fetching(how) {}
        ~DownloadsAhead() { drop(); }
        DownloadsAhead(const DownloadsAhead &) = delete;
        DownloadsAhead &operator=(const DownloadsAhead &) = delete;
        // Unplaced part files go when the batch ends, however it ends.
        void drop();

        std::vector<std::shared_ptr<DownloadSlot>> pending;
        std::unique_ptr<QObject> cancel = std::make_unique<QObject>();
        size_t ahead = 1;
        size_t started = 0; // downloads were started (or passed over) for the items before this
        Fetching fetching;
    };
    // The download holds its slot weakly: the slot holds the download's task, and a batch
    // that ends before the download does must free both.
    QCoro::Task<void> _fetchInto(std::weak_ptr<DownloadSlot> slot, QUrl uri, QString eventcode, QObject *cancelWith,
                                 Fetching fetching);
    // Starts the downloads of the items up to (not including) `end`; source gives an item's
    // address and event code, or nothing for an item that is not downloaded.
    void _startDownloads(DownloadsAhead &downloads, size_t end,
                         const std::function<std::optional<std::pair<QUrl, QString>>(size_t)> &source);
    // One sync of a watched event, in its steps: the cursor read, the photos after it
    // listed, stored and printed, the page refreshed, the cursor settled.
    struct CloudCursor {
        bool isInitialDownload = false; // the next batch is stored without printing
        std::optional<QString> timestamp;
    };
    struct CloudSyncResult {
        bool stopped = false; // the event was unwatched (or deleted) meanwhile
        int failures = 0;
        std::optional<qint64> newest;
    };
    CloudCursor _readCloudCursor(const QString &eventcode);
    QUrl _cloudListingUrl(const QString &eventcode, const std::optional<QString> &timestamp) const;
    QCoro::Task<std::optional<CloudPhotosReponse>> _listCloudPhotos(const QString &eventcode, const QUrl &url);
    QCoro::Task<CloudSyncResult> _syncCloudListing(const QString &eventcode, bool isInitialDownload,
                                                   const std::vector<CloudPhoto> &data);
    QCoro::Task<void> _refreshAfterCloudSync(const QString &eventcode, const std::vector<CloudPhoto> &data);
    void _settleCloudCursor(const QString &eventcode, bool isInitialDownload, const CloudSyncResult &result);
    // The cloud sync of one listing, in its steps: each item checked, then groups of items
    // put in place and committed, then printed.
    struct CloudItem;
    struct CloudBatch;
    struct CloudLanded;
    static CloudItem _prepareCloudItem(const CloudPhoto &photo, const QString &eventcode);
    // The next group: the item in turn and the following ones whose downloads are in, put in
    // place and committed; empty when none of it could be stored (or the sync stopped).
    QCoro::Task<std::vector<CloudLanded>> _placeAndCommit(CloudBatch &batch);
    QCoro::Task<std::vector<CloudLanded>> _placeCloudGroup(CloudBatch &batch);
    // Throws when the records cannot be written (nothing of the group is then stored).
    void _commitCloudGroup(CloudBatch &batch, std::vector<CloudLanded> &landed);
    QCoro::Task<void> _printLanded(CloudBatch &batch, const std::vector<CloudLanded> &landed);
    // Still watched (and so not deleted): a sync may still store photos for it.
    bool _cloudEventWanted(const QString &eventcode) const;
    // The capture-device import of one reply, in its steps (photo_controller_devices.cpp).
    struct DeviceRun;
    std::optional<qint64> _deviceCursor(const Device &device);
    QCoro::Task<void> _importDeviceReply(DeviceRun &run);
    // The polls of the devices of one name, one after another.
    QCoro::Task<void> _pollDevicesNamed(QString name, std::vector<Device> devices);
    // A photo of the reply that did not download, or downloaded and could not be stored:
    // counted in the device's record (the one count of its tries); true when it is now
    // skipped, false when the cursor waits for it. The count starts again only once the
    // photo is stored.
    bool _deviceDownloadFailed(DeviceRun &run, const Photo &request);
    // The device's cursor (when it moved) and the photo it waits for, into its "devices"
    // record.
    void _putDeviceRecord(const DeviceRun &run);
    // Puts the downloaded photos in place and stores them, the cursor and the prints owed in
    // one commit. Throws when the records cannot be written (nothing is stored then).
    void _commitDeviceGroup(DeviceRun &run);
    QCoro::Task<void> _printDeviceGroup(DeviceRun &run);
    // Sends the device prints a killed run had committed and not sent.
    QCoro::Task<void> _resumeDevicePrints();
    // A print that a killed pass left pending: sent already (the print road recorded it on
    // the photo) or sent now. store: the print log the marker is in (the cloud's marks it
    // done, the devices' drops it).
    QCoro::Task<void> _resumePendingPrint(const QString &store, const QString &key, const nlohmann::ordered_json &marker);
    void _markPrint(const QString &reprintKey, const QString &eventcode, const QString &key, const char *state,
                    qint64 copies);
    QCoro::Task<void> _discoverCollections(const QString &eventcode, QStringList ids);
    qint64 _staleLimitMs() const;
    // The record keys of the event's stored photos, loaded at first use. Valid until the
    // next suspension (an event's set can be dropped meanwhile).
    QSet<QString> &_knownKeys(const QString &eventcode);
    // An event's photos that belong to collections, newest first, and where each
    // collection's members stand among them.
    struct CollectionIndex {
        std::vector<Photo> photos;
        QHash<QString, std::vector<int>> members;
    };
    std::shared_ptr<const CollectionIndex> _collectionIndex(const QString &eventcode) const;

    const RemoteConfig *_remoteConfig;
    QuillonApiController &_api;
    Database &_db;
    DevicesController *_devices;
    EventsController &_events;
    PrintController *_print;
    PhotoControllerTiming _timing;
    std::shared_ptr<FileDownloader> _downloads; // the cloud's and the badge queues' photos
    std::shared_ptr<DiskRoom> _disk;
    // The capture devices' photos: one downloader for all of them (dropped, with its threads,
    // while no device is listed or polled), its threads taken in turns by device name.
    std::shared_ptr<FileDownloader> _deviceDownloader;
    std::shared_ptr<DownloadTurns> _deviceTurns;
    // Names of the devices being polled, and whether the prints a killed run left have been
    // sent (once, before the first device poll).
    QSet<QString> _devicePolls;
    bool _devicePrintsResumed = false;
    bool _resumingDevicePrints = false;
    // Makes a thumbnail of each stored photo for the grids, off the app thread.
    std::unique_ptr<ThumbnailMaker> _thumbnails;
    Reactive<int> _photosCount{0};
    std::unique_ptr<HttpClient> _sourceHttp; // capture devices and badge queues
    QTimer _pollDeviceTimer;
    QTimer _pollCloudTimer;
    QTimer _pollExternalTimer;
    QTimer _autoDeleteTimer;
    QTimer _autoDeleteFirstRun;
    std::vector<QMetaObject::Connection> _effects;
    mutable QHash<QString, std::shared_ptr<const CollectionIndex>> _collectionIndexes;
    bool _disposed = false;
};
