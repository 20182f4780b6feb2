#include "controllers/events_controller.h"

#include "controllers/photo_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/database.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "imaging/thumbnail_store.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <QCoro/QCoroTimer>

using nlohmann::ordered_json;

namespace {

Finder pageOrder() { return Finder().sortedBy(QStringLiteral("lastPhoto"), SortOrder::Descending); }

// A stored record as an event; nothing for a record that only an update made (no code yet)
// or one that cannot be read (logged).
std::optional<Event> eventOfRecord(const DbKey &key, const ordered_json &value) {
    if (!value.is_object() || !value.contains("eventcode") || value["eventcode"].is_null())
        return std::nullopt;
    try {
        return Event::fromMap(value);
    } catch (const ModelError &e) {
        devLog(QStringLiteral("[events] Skipping event record %1: %2").arg(key.toString(), e.message()));
        return std::nullopt;
    }
}

} // namespace

QCoro::Task<std::unique_ptr<EventsController>> EventsController::create(QuillonApiController &api, Database &db,
                                                                         HttpClient *http) {
    db.ensureIndex(storeName, {QStringLiteral("lastPhoto")}, SortOrder::Descending);
    std::unique_ptr<EventsController> controller(new EventsController(api, db, http));
    co_return controller;
}

EventsController::EventsController(QuillonApiController &api, Database &db, HttpClient *http)
    : _finder(pageOrder()), _api(api), _db(db), _http(http ? http : &api.http()) {
    _finderEffect = effect(_finder, this, [this] { _refresh(_finder.value()); });
}

EventsController::~EventsController() { dispose(); }

void EventsController::dispose() { QObject::disconnect(_finderEffect); }

void EventsController::get(int limit, int page) {
    _finder.set(pageOrder().withLimit(limit).withOffset(limit * std::max(0, page)));
}

void EventsController::_refresh(const Finder &finder) {
    Store store = _db.store(storeName);
    std::vector<Event> list;
    for (const DbRecord &record : store.find(finder))
        if (std::optional<Event> event = eventOfRecord(record.key, record.value))
            list.push_back(std::move(*event));
    events.set(std::move(list));
    count.set(store.count());
}

std::optional<Event> EventsController::findEvent(const QString &eventcode) const {
    const std::optional<ordered_json> record = _db.store(storeName).get(eventcode);
    return record ? eventOfRecord(DbKey(eventcode), *record) : std::nullopt;
}

void EventsController::update(const QString &eventcode, const ordered_json &map) {
    if (!acceptEventcode(eventcode, QStringLiteral("an event update")))
        return;
    _db.transaction([&] {
        Store store = _db.store(storeName);
        ordered_json record = store.get(eventcode).value_or(ordered_json::object());
        if (!record.is_object())
            record = ordered_json::object();
        for (auto it = map.begin(); it != map.end(); ++it)
            record[it.key()] = it.value();
        store.put(eventcode, record);
    });
    refresh();
}

bool EventsController::eventcodeExists(const QString &eventcode) const { return _db.store(storeName).contains(eventcode); }

void EventsController::createExternalEvent(const QString &name, const QString &eventcode) {
    if (!acceptSourceEventcode(eventcode, QStringLiteral("a new external event")))
        throw AppError(QStringLiteral("Invalid event code"));
    _db.store(storeName).put(eventcode, Event(eventcode, name).toMap());
    refresh();
}

void EventsController::ensureAirPrint() {
    const QString &code = kPhoneEventcode;
    if (eventcodeExists(code))
        return;
    _db.store(storeName).put(code, Event(code, QStringLiteral("AirPrint")).toMap());
    refresh();
}

bool EventsController::_isNamed(const QString &eventcode) const {
    const auto record = _db.store(storeName).get(eventcode);
    return record && record->is_object() && record->contains("name") && (*record)["name"].is_string();
}

void EventsController::_storeIfNew(const Event &event, const QString &origin) {
    if (!acceptSourceEventcode(event.eventcode, origin))
        return;
    const bool added = _db.transaction([&] {
        Store store = _db.store(storeName);
        const std::optional<ordered_json> existing = store.get(event.eventcode);
        ordered_json record = event.toMap();
        if (existing && existing->is_object()) {
            if (existing->contains("name"))
                return false;
            // A record that only an update made (its photo count and time) gets its name.
            for (const char *key : {"photos", "lastPhoto"})
                if (existing->contains(key))
                    record[key] = (*existing)[key];
        }
        store.put(event.eventcode, record);
        return true;
    });
    if (added)
        devLog(QStringLiteral("[events] Added event %1 (%2)").arg(event.eventcode, devlog::clientText(event.name)));
    refresh();
}

QCoro::Task<void> EventsController::ensureFromCloud(const QString &eventcodeArg) {
    const QString eventcode = eventcodeArg;
    if (!_api.authState.value())
        co_return;
    if (!acceptSourceEventcode(eventcode, QStringLiteral("a cloud photo")) || _isNamed(eventcode))
        co_return;
    QPointer<EventsController> alive(this);
    try {
        const QUrl url = _api.endpoint(QStringLiteral("/api/events/") + QuillonApiController::segment(eventcode));
        HttpRequestOptions options;
        options.timeoutMs = QuillonApiController::requestTimeoutMs;
        options.headers = _api.authHeaders();
        options.throwOnStatus = false;
        HttpClientResponse response = co_await _http->get(url, options);
        if (!alive)
            co_return;
        const ordered_json body = response.json();
        if (!body.is_object() || !body.contains("data"))
            throw ModelTypeError("\"data\": expected a map, got null");
        const CloudEventResponse reply = CloudEventResponse::fromMap(body["data"]);
        _storeIfNew(Event(reply.eventcode, reply.name), QStringLiteral("the cloud event reply"));
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("events_controller@ensureFromCloud"), errorMessage(e));
    }
}

QCoro::Task<void> EventsController::ensureFromDevice(const QString &hostArg, int port, const QString &eventcodeArg) {
    const QString host = hostArg;
    const QString eventcode = eventcodeArg;
    if (!acceptSourceEventcode(eventcode, QStringLiteral("a capture device photo")) || _isNamed(eventcode))
        co_return;
    QPointer<EventsController> alive(this);
    try {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(host);
        url.setPort(port);
        url.setPath(QStringLiteral("/event"));
        HttpRequestOptions options;
        options.timeoutMs = deviceRequestTimeoutMs;
        options.throwOnStatus = false;
        HttpClientResponse response = co_await _http->get(url, options);
        if (!alive)
            co_return;
        const ordered_json body = response.json();
        if (!body.is_object())
            throw ModelTypeError("event: expected a map");
        const DeviceEventResponse reply = DeviceEventResponse::fromMap(body);
        _storeIfNew(Event(reply.code, reply.name), QStringLiteral("a capture device"));
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("events_controller@ensureFromDevice"), errorMessage(e));
    }
}

QCoro::Task<void> EventsController::deleteEvent(const QString &eventcodeArg) {
    const QString eventcode = eventcodeArg;
    QPointer<EventsController> alive(this);
    if (_api.isWatching(eventcode)) {
        _api.toggleWatchingEvent(eventcode);
        co_await QCoro::sleepFor(unwatchPause);
        if (!alive)
            co_return;
    }
    int photos = 0;
    _db.transaction([&] {
        photos = PhotoController::forgetEvent(_db, eventcode);
        _db.store(storeName).remove(eventcode);
    });
    devLog(QStringLiteral("[events] Deleted event %1 and %2 photo record(s)").arg(eventcodeForLog(eventcode)).arg(photos));

    // The folder goes only when the code is a plain folder name and the folder (links
    // followed) lies inside the data folder.
    const QString folder = QDir(dataFolder()).filePath(eventcode);
    if (!isValidEventcode(eventcode)) {
        devLog(QStringLiteral("[events] Not removing a folder for event code \"%1\": not a folder name")
                   .arg(eventcodeForLog(eventcode)));
    } else if (QFileInfo(folder).isSymLink() || !isInsideDataFolder(folder)) {
        if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink())
            devLog(QStringLiteral("[events] Not removing %1: it is not a folder inside the data folder").arg(folder));
    } else if (QFileInfo(folder).isDir()) {
        if (!QDir(folder).removeRecursively())
            devLogError(QStringLiteral("events_controller@delete"), QStringLiteral("Cannot remove ") + folder);
    }
    thumbnail_store::removeEvent(eventcode);
    refresh();
}
