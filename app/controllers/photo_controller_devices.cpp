// The capture-device importer of PhotoController: every 2 s each listed and enabled
// capture device is asked for its print requests since its cursor; each requested photo is
// downloaded into its event's folder, stored and, from the device's second poll on,
// printed when auto-print is on.
//
// A device's requests are handled one after another and their effects come in order. The
// next photos download while the one in hand is stored; the photos that are in are stored
// in one commit together with the device's cursor and the prints they owe, then printed.
// A run killed between a commit and its prints sends them on its next poll (unless the
// print road had recorded them), so across a kill no photo is lost or printed twice; files
// are put in place only at their commit, so a kill leaves no photo file that no record
// names (part files are swept at start-up).
//
// A device's cursor (kept by device name) moves past a request only once its photo is
// stored; a photo that fails to download or to be stored (a picture cut short, a name that
// leaves no file name, a full disk) holds the cursor there, so the next poll asks for it
// again. After maxDownloadTries polls in a row that photo is skipped (the count is kept in
// the device's cursor record, and starts again only once the photo is stored), so one broken
// photo cannot stop a device for the night.
//
// Each device is polled on its own: a device that answers or sends its photos slowly delays
// no other. Photos download on one pool of threads shared by all devices, each device taking
// at most a few of them and the devices taking turns (the one that has waited longest first),
// so many devices cannot multiply the threads and devices that trickle their photos keep
// no other waiting behind all of theirs. A photo has no time limit while it keeps the
// download pace; slower, it is cut and counts as a try. A device's photo follows no
// redirect: the app serves its own photos. While the disk is short of room, photos wait for
// a later poll without counting as tries.
//
// Names and addresses from a device go into log lines and notices escaped and cut, as any
// text from a client does.
#include "controllers/photo_controller.h"

#include "controllers/devices_controller.h"
#include "controllers/events_controller.h"
#include "controllers/print_controller.h"
#include "models/device_response.h"
#include "models/event.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/download_names.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "tetherkit/tether_link.h"

#include <QFile>
#include <QPointer>
#include <QUrlQuery>

#include <map>
#include <utility>

using nlohmann::ordered_json;

namespace {

QUrl deviceUrl(const Device &device, const QString &path) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(device.host);
    url.setPort(device.port);
    url.setPath(path);
    return url;
}

QUrl devicePhotoUrl(const Device &device, const QString &address) {
    QUrl url = deviceUrl(device, QStringLiteral("/photo"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("address"), QString::fromLatin1(QUrl::toPercentEncoding(address)));
    url.setQuery(query);
    return url;
}

// The names a device has before its own is known; a cursor kept under one of them follows
// the device to its real name.
bool isStandInName(const QString &name) {
    return name.startsWith(QLatin1String("Device at ")) || name.endsWith(QLatin1String("(USB)"));
}

// Photos that owe no print, committed together at most.
constexpr size_t kLandedPerCommit = 50;

const char *kFailingAddress = "failingAddress";
const char *kFailedTries = "failedTries";

} // namespace

// One poll of one device: its reply, the downloads running ahead, and what the next commit
// stores.
struct PhotoController::DeviceRun {
    struct Print {
        QString markerKey;
        Photo photo;
        int copies = 0;
    };

    // A downloaded photo waiting in its part file for the next commit.
    struct Landed {
        Photo request;
        FetchedFile file;
        std::optional<qint64> cursorBefore; // the cursor to keep when it cannot be put in place
    };

    DeviceRun(Device d, std::vector<Photo> list, size_t ahead, Fetching fetching)
        : device(std::move(d)), name(device.name), shownName(devlog::clientText(name)), requests(std::move(list)),
          downloads(requests.size(), ahead, fetching) {}
    ~DeviceRun() {
        for (const Landed &l : landed)
            QFile::remove(l.file.partPath);
    }
    DeviceRun(const DeviceRun &) = delete;
    DeviceRun &operator=(const DeviceRun &) = delete;

    DownloadFolder &folderFor(const QString &eventcode) {
        std::unique_ptr<DownloadFolder> &folder = folders[eventcode];
        if (!folder)
            folder = std::make_unique<DownloadFolder>(eventFolderPath(eventcode));
        return *folder;
    }

    Device device;
    QString name;
    QString shownName; // as a log line or a notice may show it
    bool hadCursor = false;
    std::vector<Photo> requests;
    DownloadsAhead downloads;
    // One folder per event, so the reply's names stay reserved until it ends.
    std::map<QString, std::unique_ptr<DownloadFolder>> folders;
    // The file each photo of the reply got: a photo asked for twice keeps its one file.
    QHash<QString, QString> files;
    // Photos downloaded, not yet committed. Their files are put in place only at the commit,
    // so a run killed before it leaves part files (swept at start-up), never a photo file
    // that no record names.
    std::vector<Landed> landed;
    // The cursor the next commit writes.
    std::optional<qint64> newCursor;
    // The photo that keeps failing to download, and in how many polls in a row.
    std::optional<std::pair<QString, int>> failing;
    bool failingChanged = false;
    // A photo could not be put in place at a commit: the reply ends there.
    bool stopped = false;
    // Committed prints not yet sent.
    std::vector<Print> prints;
    QStringList eventcodes;
};

QCoro::Task<void> PhotoController::pollDevices() {
    if (!_devices || _disposed || _resumingDevicePrints)
        co_return;
    QPointer<PhotoController> alive(this);
    if (!_devicePrintsResumed) {
        // Prints a killed run committed and did not send go out before any device adds more.
        _resumingDevicePrints = true;
        _pollDeviceBusy.set(true);
        co_await _resumeDevicePrints();
        if (!alive)
            co_return;
        _resumingDevicePrints = false;
        _devicePrintsResumed = true;
    }
    // Devices that share a name share a cursor: they are polled one after the other.
    std::vector<std::pair<QString, std::vector<Device>>> byName;
    for (const Device &device : _devices->enabledDevices()) {
        auto it = std::find_if(byName.begin(), byName.end(), [&](const auto &group) { return group.first == device.name; });
        if (it == byName.end())
            byName.push_back({device.name, {device}});
        else
            it->second.push_back(device);
    }
    // The shared downloader goes (with its threads) once no device is left or being polled.
    if (byName.empty() && _devicePolls.isEmpty())
        _deviceDownloader.reset();
    std::vector<QCoro::Task<void>> started;
    for (auto &[name, group] : byName) {
        if (_devicePolls.contains(name))
            continue; // still busy with its last poll
        _devicePolls.insert(name);
        started.push_back(_pollDevicesNamed(name, std::move(group)));
    }
    _pollDeviceBusy.set(!_devicePolls.isEmpty());
    for (auto &poll : started) {
        co_await std::move(poll);
        if (!alive)
            co_return;
    }
}

QCoro::Task<void> PhotoController::_pollDevicesNamed(QString name, std::vector<Device> devices) {
    QPointer<PhotoController> alive(this);
    for (const Device &device : devices) {
        try {
            QCoro::Task<void> poll = _pollDevice(device);
            co_await std::move(poll);
        } catch (const std::exception &e) {
            if (!alive)
                co_return;
            devLogError(QStringLiteral("@_pollDevice"), errorMessage(e));
        }
        if (!alive)
            co_return;
    }
    _devicePolls.remove(name);
    _pollDeviceBusy.set(!_devicePolls.isEmpty());
}

PhotoController::Fetching PhotoController::_deviceFetching(const QString &deviceName) {
    if (!_deviceDownloader) {
        _deviceDownloader = std::make_shared<FileDownloader>(maxDeviceDownloadThreads);
        _deviceDownloader->setThreadName(deviceDownloadThreadName);
    }
    return {_deviceDownloader, FileRedirects::none, true, _deviceTurns, deviceName};
}

QCoro::Task<void> PhotoController::_resumeDevicePrints() {
    QPointer<PhotoController> alive(this);
    try {
        for (const DbRecord &marker : _db.store(devicePrintLogStore).find()) {
            co_await _resumePendingPrint(devicePrintLogStore, marker.key.toString(), marker.value);
            if (!alive)
                co_return;
        }
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("@_pollDevice"), QStringLiteral("Failed to send the prints of an earlier run: ") + errorMessage(e));
    }
}

QCoro::Task<std::optional<QString>> PhotoController::_downloadDevicePhoto(const Device &device, const QString &address,
                                                                          const QString &eventcode,
                                                                          const QString &fileId) {
    QCoro::Task<std::optional<QString>> download =
        _downloadPhotoWith(_deviceFetching(device.name), devicePhotoUrl(device, address), address, eventcode, fileId);
    co_return co_await std::move(download);
}

std::optional<qint64> PhotoController::_deviceCursor(const Device &device) {
    const QString &name = device.name;
    if (const auto it = _deviceCursors.constFind(name); it != _deviceCursors.constEnd())
        return *it;
    Store store = _db.store(deviceCursorStore);
    auto timestampOf = [](const std::optional<ordered_json> &record) -> std::optional<qint64> {
        if (!record || !record->is_object() || !record->contains("timestamp"))
            return std::nullopt;
        return model_json::integerValue((*record)["timestamp"]);
    };
    std::optional<qint64> cursor = timestampOf(store.get(name));
    if (!cursor && !device.id.isEmpty()) {
        // The same device under the name it had before its own was known: its requests since
        // then are printed as usual, not taken for a first poll's history.
        for (const DbRecord &record : store.find(Finder(Filter::equals(QStringLiteral("id"), device.id)))) {
            const QString oldName = record.key.toString();
            const std::optional<qint64> old = timestampOf(record.value);
            if (oldName == name || !isStandInName(oldName) || !old)
                continue;
            _db.transaction([&] {
                ordered_json moved = store.get(name).value_or(ordered_json::object());
                if (!moved.is_object())
                    moved = ordered_json::object();
                moved["timestamp"] = *old;
                moved["id"] = device.id.toStdString();
                store.put(name, moved);
            });
            devLog(QStringLiteral("[device] %1: continues from the cursor of \"%2\"")
                       .arg(devlog::clientText(name), devlog::clientText(oldName)));
            cursor = old;
            break;
        }
    }
    if (cursor)
        _deviceCursors.insert(name, *cursor);
    return cursor;
}

QCoro::Task<void> PhotoController::_pollDevice(Device device) {
    QPointer<PhotoController> alive(this);
    const QString name = device.name;
    const QString shownName = devlog::clientText(name);
    std::optional<qint64> cursor;
    std::optional<std::pair<QString, int>> failing;
    try {
        cursor = _deviceCursor(device);
        if (const auto record = _db.store(deviceCursorStore).get(name); record && record->is_object()) {
            const auto address = record->find(kFailingAddress);
            const auto tries = record->find(kFailedTries);
            if (address != record->end() && address->is_string() && tries != record->end())
                failing = std::pair(model_json::fromJsonText(*address), int(model_json::integerValue(*tries).value_or(0)));
        }
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("@_pollDevice"), shownName + QStringLiteral(": ") + errorMessage(e));
        co_return;
    }

    std::unique_ptr<DeviceRun> run;
    try {
        QUrl url = deviceUrl(device, QStringLiteral("/print"));
        if (cursor) {
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("timestamp"), QString::number(*cursor));
            url.setQuery(query);
        }
        HttpRequestOptions options;
        options.timeoutMs = _timing.deviceRequestTimeoutMs;
        options.maxBodyBytes = 16 * 1024 * 1024;
        HttpClientResponse response;
        try {
            response = co_await _sourceHttp->get(url, options);
        } catch (const HttpClientError &e) {
            if (e.kind() == HttpClientError::TimeOut)
                throw AppError(QStringLiteral("Device poll timed out"));
            throw;
        }
        if (!alive)
            co_return;
        DeviceResponse reply = DeviceResponse::fromMap(response.json());
        run = std::make_unique<DeviceRun>(device, std::move(reply.requests), size_t(std::max(1, _timing.deviceDownloadsAhead)),
                                          _deviceFetching(name));
        run->hadCursor = cursor.has_value();
        run->failing = failing;
        if (!run->requests.empty())
            devLog(QStringLiteral("[device] %1: Found %2 photo(s)").arg(shownName).arg(run->requests.size()));
        else
            run->newCursor = reply.timestamp;
        co_await _importDeviceReply(*run);
        if (!alive)
            co_return;
    } catch (const std::exception &e) {
        if (!alive)
            co_return;
        devLogError(QStringLiteral("@_pollDevice"), shownName + QStringLiteral(": ") + errorMessage(e));
        const auto *http = dynamic_cast<const HttpClientError *>(&e);
        if (http && http->kind() == HttpClientError::NoConnection && device.autoRemove && _devices) {
            if (device.proxy) {
                try {
                    device.proxy->close();
                } catch (const std::exception &closeError) {
                    devLog(QStringLiteral("[device] closing the forward of %1 failed: %2").arg(shownName, errorMessage(closeError)));
                }
            }
            _devices->remove(device);
        }
    }
    if (!run)
        co_return;
    // What is in place when the poll ends, however it ends, is stored with the cursor.
    try {
        _commitDeviceGroup(*run);
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("@_pollDevice"), QStringLiteral("Failed to store the photos and cursor of ") + shownName, e);
    }
    co_await _printDeviceGroup(*run);
    if (!alive)
        co_return;
    if (!run->eventcodes.isEmpty()) {
        _refresh(_finder.value());
        for (const QString &eventcode : std::as_const(run->eventcodes))
            _updateEventMetadata(eventcode);
    }
}

QCoro::Task<void> PhotoController::_importDeviceReply(DeviceRun &run) {
    QPointer<PhotoController> alive(this);
    const QString name = run.name;
    auto source = [&run](size_t i) -> std::optional<std::pair<QUrl, QString>> {
        const Photo &request = run.requests[i];
        if (!isValidSourceEventcode(request.eventcode))
            return std::nullopt;
        return std::pair(devicePhotoUrl(run.device, request.address), request.eventcode);
    };
    for (size_t i = 0; i < run.requests.size(); ++i) {
        Photo request = run.requests[i];
        if (!acceptSourceEventcode(request.eventcode, QStringLiteral("capture device ") + run.shownName)) {
            run.newCursor = request.timestamp; // refused for good: nothing to wait for
            continue;
        }
        _startDownloads(run.downloads, i + 1 + run.downloads.ahead, source);
        const std::shared_ptr<DownloadSlot> slot = run.downloads.pending[i];
        // While this photo downloads, the ones before it are stored and printed: at once when
        // guests wait for prints, else once a good number is in (one commit each would cost
        // more than the download).
        const bool printing = run.hadCursor && _print && _print->autoprint.value();
        if (!slot->task.isReady() && (printing || run.landed.size() >= kLandedPerCommit)) {
            _commitDeviceGroup(run);
            co_await _printDeviceGroup(run);
            if (!alive || run.stopped)
                co_return;
        }
        co_await std::move(slot->task);
        if (!alive)
            co_return;
        if (!slot->file && slot->noRoom)
            co_return; // not the photo's fault: it waits for room (logged once a minute), no try counted
        if (!slot->file) {
            devLogError(QStringLiteral("photo_controller@_downloadPhoto"), slot->error);
            if (_deviceDownloadFailed(run, request))
                continue;
            co_return;
        }
        DeviceRun::Landed landed{request, std::move(*slot->file), run.newCursor};
        slot->file.reset();
        // The device is asked for its event once per event of a reply: its answer may name
        // another event, and asking again for every photo costs a round trip each.
        if (!run.eventcodes.contains(request.eventcode)) {
            run.eventcodes << request.eventcode;
            co_await _events.ensureFromDevice(run.device.host, run.device.port, request.eventcode);
            if (!alive) {
                QFile::remove(landed.file.partPath);
                co_return;
            }
        }
        run.newCursor = request.timestamp;
        run.landed.push_back(std::move(landed));
    }
}

bool PhotoController::_deviceDownloadFailed(DeviceRun &run, const Photo &request) {
    const int tries = (run.failing && run.failing->first == request.address ? run.failing->second : 0) + 1;
    const QString address = devlog::clientText(request.address);
    run.failingChanged = true;
    if (tries < maxDownloadTries) {
        run.failing = std::pair(request.address, tries);
        devLog(QStringLiteral("[device] %1: photo %2 did not download (try %3 of %4); keeping the cursor")
                   .arg(run.shownName, address)
                   .arg(tries)
                   .arg(maxDownloadTries));
        return false;
    }
    run.failing.reset();
    devLog(QStringLiteral("[device] %1: photo %2 failed to download %3 times; skipping it")
               .arg(run.shownName, address)
               .arg(tries));
    emit warningRequested(QStringLiteral("Skipped photo %1 from %2: it did not download in %3 tries.")
                              .arg(address, run.shownName)
                              .arg(maxDownloadTries));
    run.newCursor = request.timestamp;
    return true;
}

void PhotoController::_putDeviceRecord(const DeviceRun &run) {
    if (!run.newCursor && !run.failingChanged)
        return;
    Store store = _db.store(deviceCursorStore);
    ordered_json record = store.get(run.name).value_or(ordered_json::object());
    if (!record.is_object())
        record = ordered_json::object();
    if (run.newCursor)
        record["timestamp"] = *run.newCursor;
    if (!run.device.id.isEmpty())
        record["id"] = run.device.id.toStdString();
    if (run.failing) {
        record[kFailingAddress] = run.failing->first.toStdString();
        record[kFailedTries] = run.failing->second;
    } else {
        record.erase(std::string(kFailingAddress));
        record.erase(std::string(kFailedTries));
    }
    store.put(run.name, record);
}

void PhotoController::_commitDeviceGroup(DeviceRun &run) {
    if (run.landed.empty() && !run.newCursor && !run.failingChanged)
        return;
    const bool autoprint = _print && _print->autoprint.value() && run.hadCursor;
    std::map<QString, CloudAutoprintConfig> configs;
    auto configFor = [&](const QString &eventcode) -> const CloudAutoprintConfig & {
        auto it = configs.find(eventcode);
        if (it == configs.end())
            it = configs.emplace(eventcode, getCloudAutoprintConfig(eventcode)).first;
        return it->second;
    };
    // The files go in place in order; one that cannot ends the reply there, like a failed
    // download.
    std::vector<Photo> placed;
    QStringList newFiles; // put there for this commit: they go again when it fails
    const std::optional<qint64> lastCursor = run.newCursor;
    const std::optional<std::pair<QString, int>> failingBefore = run.failing;
    for (size_t k = 0; k < run.landed.size(); ++k) {
        DeviceRun::Landed &l = run.landed[k];
        Photo request = l.request;
        try {
            if (const auto given = run.files.constFind(request.fileId); given != run.files.constEnd()) {
                QFile::remove(l.file.partPath);
                request.path = *given;
            } else {
                const bool stored = _db.store(photoStore).contains(request.fileId);
                request.path = _placeDownload(l.file, request.address, request.eventcode, request.fileId,
                                              &run.folderFor(request.eventcode));
                run.files.insert(request.fileId, *request.path);
                if (!stored)
                    newFiles << *request.path;
            }
            l.file.partPath.clear();
            // In place: stored with this commit, so its count of tries is over.
            if (run.failing && run.failing->first == request.address) {
                run.failing.reset();
                run.failingChanged = true;
            }
            placed.push_back(std::move(request));
            continue;
        } catch (const std::exception &e) {
            QFile::remove(l.file.partPath);
            l.file.partPath.clear();
            devLogError(QStringLiteral("photo_controller@_downloadPhoto"), errorMessage(e));
        }
        const std::optional<qint64> cursorBefore = l.cursorBefore;
        if (_deviceDownloadFailed(run, request)) {
            run.newCursor = lastCursor; // skipped: the later photos still move the cursor
            continue;
        }
        for (size_t rest = k + 1; rest < run.landed.size(); ++rest)
            QFile::remove(run.landed[rest].file.partPath);
        run.newCursor = cursorBefore;
        run.stopped = true;
        break;
    }
    run.landed.clear();
    std::vector<DeviceRun::Print> prints;
    try {
        for (auto &[eventcode, folder] : run.folders)
            folder->sync();
        _db.transaction([&] {
            Store printLog = _db.store(devicePrintLogStore);
            for (Photo request : placed) {
                // Stored with its own copies as an automatic print counts them.
                const qint64 askedCopies = request.copies;
                request.copies = autoPrintCopies(askedCopies).copies;
                const bool wasAdded = _addPhoto(request, true, true);
                if (!autoprint)
                    continue;
                const CloudAutoprintConfig &config = configFor(request.eventcode);
                if (!config.enabledTypes.contains(request.imageType))
                    continue;
                const AutoPrintCopies copies =
                    autoPrintCopies(askedCopies, wasAdded ? config.additionalCopies : 0);
                if (copies.capped())
                    devLog(QStringLiteral("[device] %1 copies of photo %2 capped at %3")
                               .arg(copies.asked)
                               .arg(devlog::clientText(request.address))
                               .arg(copies.copies));
                if (!copies.prints())
                    continue;
                const QString markerKey =
                    run.name + QLatin1Char('\n') + request.fileId + QLatin1Char('\n') + QString::number(request.timestamp);
                printLog.put(markerKey, ordered_json{{"device", run.name.toStdString()},
                                                     {"eventcode", request.eventcode.toStdString()},
                                                     {"file_id", request.fileId.toStdString()},
                                                     {"copies", copies.copies},
                                                     {"at", clock_now::nowUs()}});
                prints.push_back({markerKey, request, copies.copies});
            }
            _putDeviceRecord(run);
        });
    } catch (...) {
        // Nothing of the group is stored: its files go, the cursor stays where it was
        // committed, and the reply ends here. The first photo of the group, which the cursor
        // now waits for, could not be stored: that is one of its tries.
        for (const QString &file : std::as_const(newFiles))
            QFile::remove(file);
        run.newCursor.reset();
        run.failing = failingBefore;
        run.failingChanged = false;
        run.stopped = true;
        if (!placed.empty()) {
            _deviceDownloadFailed(run, placed.front());
            try {
                _db.transaction([&] { _putDeviceRecord(run); });
                if (run.newCursor)
                    _deviceCursors.insert(run.name, *run.newCursor);
            } catch (const std::exception &e) {
                devLogError(QStringLiteral("@_pollDevice"), QStringLiteral("Failed to count the try of ") + run.shownName, e);
            }
            run.newCursor.reset();
            run.failingChanged = false;
        }
        throw;
    }
    if (run.newCursor)
        _deviceCursors.insert(run.name, *run.newCursor);
    run.newCursor.reset();
    run.failingChanged = false;
    for (DeviceRun::Print &print : prints)
        run.prints.push_back(std::move(print));
}

QCoro::Task<void> PhotoController::_printDeviceGroup(DeviceRun &run) {
    QPointer<PhotoController> alive(this);
    std::vector<DeviceRun::Print> prints = std::exchange(run.prints, {});
    for (const DeviceRun::Print &print : prints) {
        try {
            PrintRoadOptions printOptions;
            printOptions.sizeOverrides = getSizeOverrides(print.photo.eventcode);
            const std::vector<Photo> toPrint{getPhoto(print.photo.fileId).value_or(print.photo)};
            auto job = _print->print(toPrint, print.copies, printOptions);
            co_await std::move(job);
            if (!alive)
                co_return;
        } catch (const std::exception &e) {
            devLogError(QStringLiteral("photo_controller@_pollDevice"), errorMessage(e));
        }
        // Sent (or failed in the road, which reports it): not to be sent again.
        try {
            _db.store(devicePrintLogStore).remove(print.markerKey);
        } catch (const std::exception &e) {
            devLogError(QStringLiteral("photo_controller@_pollDevice"), errorMessage(e));
        }
    }
}
