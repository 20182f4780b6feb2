// The capture-device importer of PhotoController: every 2 s each listed and enabled
// capture device is asked for its print requests since its cursor; each requested photo is
// downloaded into its event's folder, stored and, from the device's second poll on,
// printed when auto-print is on.
//
// A device's cursor (kept by device name) moves past a request only once its photo is
// stored; a photo that fails to download holds the cursor there, so the next poll asks for
// it again (after kMaxDownloadAttempts failed polls of one photo it is skipped, so one
// broken photo cannot stop a device for the rest of the night).
#include "controllers/photo_controller.h"

#include "controllers/devices_controller.h"
#include "controllers/events_controller.h"
#include "controllers/print_controller.h"
#include "models/device_response.h"
#include "models/event.h"
#include "platform/database.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "tetherkit/tether_link.h"

#include <QPointer>
#include <QUrlQuery>

using nlohmann::ordered_json;

namespace {

constexpr int kMaxDownloadAttempts = 5;

QUrl deviceUrl(const Device &device, const QString &path) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(device.host);
    url.setPort(device.port);
    url.setPath(path);
    return url;
}

// Failed polls per "<device name>\n<photo address>".
QHash<QString, int> &downloadAttempts() {
    static QHash<QString, int> attempts;
    return attempts;
}

} // namespace

QCoro::Task<void> PhotoController::_pollDevices() {
    if (_pollDeviceBusy.value() || !_devices || _disposed)
        co_return;
    _pollDeviceBusy.set(true);
    QPointer<PhotoController> alive(this);
    const std::vector<Device> enabled = _devices->enabledDevices();
    std::vector<QCoro::Task<void>> polls;
    for (const Device &device : enabled)
        polls.push_back(_pollDevice(device));
    for (auto &poll : polls) {
        try {
            co_await std::move(poll);
        } catch (const std::exception &e) {
            devLogError(QStringLiteral("@_pollDevice"), errorMessage(e));
        }
    }
    if (alive)
        _pollDeviceBusy.set(false);
}

QCoro::Task<std::optional<QString>> PhotoController::_downloadDevicePhoto(const Device &device, const QString &address,
                                                                          const QString &eventcode,
                                                                          const QString &fileId) {
    QUrl url = deviceUrl(device, QStringLiteral("/photo"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("address"), QString::fromLatin1(QUrl::toPercentEncoding(address)));
    url.setQuery(query);
    co_return co_await _downloadPhoto(url, address, eventcode, fileId);
}

QCoro::Task<void> PhotoController::_pollDevice(Device device) {
    QPointer<PhotoController> alive(this);
    const QString name = device.name;
    std::optional<qint64> cursor;
    try {
        if (const auto it = _deviceCursors.constFind(name); it != _deviceCursors.constEnd()) {
            cursor = *it;
        } else if (const auto record = _db.store(deviceCursorStore).get(name);
                   record && record->is_object() && record->contains("timestamp")) {
            cursor = model_json::integerValue((*record)["timestamp"]);
            if (cursor)
                _deviceCursors.insert(name, *cursor);
        }
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("@_pollDevice"), name + QStringLiteral(": ") + errorMessage(e));
        co_return;
    }
    const bool hadCursor = cursor.has_value();
    std::optional<qint64> newCursor;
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
        const DeviceResponse reply = DeviceResponse::fromMap(response.json());
        if (!reply.requests.empty())
            devLog(QStringLiteral("[device] %1: Found %2 photo(s)").arg(name).arg(reply.requests.size()));
        else
            newCursor = reply.timestamp;

        QStringList eventcodes;
        for (const Photo &requestArg : reply.requests) {
            Photo request = requestArg;
            if (!acceptEventcode(request.eventcode, QStringLiteral("capture device ") + name)) {
                newCursor = request.timestamp; // refused for good: nothing to wait for
                continue;
            }
            const QString attemptKey = name + QLatin1Char('\n') + request.address;
            const std::optional<QString> path =
                co_await _downloadDevicePhoto(device, request.address, request.eventcode, request.fileId);
            if (!alive)
                co_return;
            if (!path) {
                const int attempts = ++downloadAttempts()[attemptKey];
                if (attempts < kMaxDownloadAttempts) {
                    devLog(QStringLiteral("[device] %1: photo %2 did not download (try %3 of %4); keeping the cursor")
                               .arg(name, request.address)
                               .arg(attempts)
                               .arg(kMaxDownloadAttempts));
                    break;
                }
                devLog(QStringLiteral("[device] %1: photo %2 failed to download %3 times; skipping it")
                           .arg(name, request.address)
                           .arg(attempts));
                downloadAttempts().remove(attemptKey);
                newCursor = request.timestamp;
                continue;
            }
            downloadAttempts().remove(attemptKey);
            request.path = *path;
            co_await _events.ensureFromDevice(device.host, device.port, request.eventcode);
            if (!alive)
                co_return;
            const bool wasAdded = _addPhoto(request, true, true);
            if (!eventcodes.contains(request.eventcode))
                eventcodes << request.eventcode;
            if (_print && _print->autoprint.value() && hadCursor) {
                const CloudAutoprintConfig config = getCloudAutoprintConfig(request.eventcode);
                if (config.enabledTypes.contains(request.imageType)) {
                    qint64 copies = std::max<qint64>(0, request.copies) + (wasAdded ? config.additionalCopies : 0);
                    if (copies > maxCopies) {
                        devLog(QStringLiteral("[device] %1 copies of photo %2 capped at %3")
                                   .arg(copies)
                                   .arg(request.address)
                                   .arg(maxCopies));
                        copies = maxCopies;
                    }
                    if (copies >= 1) {
                        try {
                            PrintRoadOptions printOptions;
                            printOptions.sizeOverrides = getSizeOverrides(request.eventcode);
                            const std::vector<Photo> toPrint{getPhoto(request.fileId).value_or(request)};
                            auto job = _print->print(toPrint, int(copies), printOptions);
                            co_await std::move(job);
                            if (!alive)
                                co_return;
                        } catch (const std::exception &e) {
                            devLogError(QStringLiteral("photo_controller@_pollDevice"), errorMessage(e));
                        }
                    }
                }
            }
            newCursor = request.timestamp;
        }
        if (!eventcodes.isEmpty()) {
            _refresh(_finder.value());
            for (const QString &eventcode : std::as_const(eventcodes))
                _updateEventMetadata(eventcode);
        }
    } catch (const std::exception &e) {
        if (!alive)
            co_return;
        devLogError(QStringLiteral("@_pollDevice"), name + QStringLiteral(": ") + errorMessage(e));
        const auto *http = dynamic_cast<const HttpClientError *>(&e);
        if (http && http->kind() == HttpClientError::NoConnection && device.autoRemove && _devices) {
            if (device.proxy) {
                try {
                    device.proxy->close();
                } catch (const std::exception &closeError) {
                    devLog(QStringLiteral("[device] closing the forward of %1 failed: %2").arg(name, errorMessage(closeError)));
                }
            }
            _devices->remove(device);
        }
    }
    if (!alive || !newCursor)
        co_return;
    _deviceCursors.insert(name, *newCursor);
    try {
        _db.transaction([&] {
            Store store = _db.store(deviceCursorStore);
            ordered_json record = store.get(name).value_or(ordered_json::object());
            if (!record.is_object())
                record = ordered_json::object();
            record["timestamp"] = *newCursor;
            store.put(name, record);
        });
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("@_pollDevice"), QStringLiteral("Failed to store the cursor of ") + name, e);
    }
}
