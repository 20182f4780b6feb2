#pragma once

// The station's local list of events ("events" store, one record per event code), shown
// page by page. An event comes into being the first time a photo source meets its code.
// Pages list the event with the newest last photo first, then by code.

#include "models/event.h"
#include "platform/finder.h"
#include "platform/reactive.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class Database;
class HttpClient;
class QuillonApiController;

class EventsController : public QObject {
    Q_OBJECT
public:
    static inline const QString storeName = QStringLiteral("events");
    static constexpr int deviceRequestTimeoutMs = 10'000;

    // Loads the first list at once (every event). http: the client for the event-name
    // requests (the API controller's when null).
    static QCoro::Task<std::unique_ptr<EventsController>> create(QuillonApiController &api, Database &db,
                                                                 HttpClient *http = nullptr);
    ~EventsController() override;

    // The current page (null until the first query has run) and the number of records.
    Reactive<std::optional<std::vector<Event>>> events;
    Reactive<int> count{0};
    Reactive<Finder> _finder;

    // Pause between unwatching an event and deleting its records (a running sync then stops
    // at its next photo).
    std::chrono::milliseconds unwatchPause{1500};

    // The page `page` (from 0) of `limit` events.
    void get(int limit, int page = 0);
    void refresh() { _refresh(_finder.value()); }
    void _refresh(const Finder &finder);
    // Merges `map` into the event's record (making it when missing).
    void update(const QString &eventcode, const nlohmann::ordered_json &map);
    bool eventcodeExists(const QString &eventcode) const;
    // The event stored under the code, whatever page `events` holds; nothing when there is
    // none or its record cannot be read (skipped as the list skips it).
    std::optional<Event> findEvent(const QString &eventcode) const;
    // Throws AppError for a code that cannot name an event folder.
    void createExternalEvent(const QString &name, const QString &eventcode);
    void ensureAirPrint();
    // Never fail: a failure is logged and the next photo of the event tries again.
    QCoro::Task<void> ensureFromCloud(const QString &eventcode);
    // The capture app at host:port is asked for its event.
    QCoro::Task<void> ensureFromDevice(const QString &host, int port, const QString &eventcode);
    // Everything the station holds for the event: its settings, cursors, photos, record and
    // photo folder (only when that folder lies inside the data folder).
    QCoro::Task<void> deleteEvent(const QString &eventcode);

    void dispose();

private:
    EventsController(QuillonApiController &api, Database &db, HttpClient *http);
    // Writes the event under its code unless a named record is there already.
    void _storeIfNew(const Event &event, const QString &origin);
    // A record with a name exists (update() alone makes records without one).
    bool _isNamed(const QString &eventcode) const;

    QuillonApiController &_api;
    Database &_db;
    HttpClient *_http;
    QMetaObject::Connection _finderEffect;
};
