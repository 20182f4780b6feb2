#include "server/routes/events_routes.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "models/event.h"
#include "models/photo_settings.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "server/routes/router.h"

#include <QFileInfo>

using nlohmann::ordered_json;

namespace {

const QString kFromApi = QStringLiteral("the web API");
// Largest size overrides record of one event, as JSON text.
constexpr std::size_t kMaxSizeOverridesBytes = 64 * 1024;

const QString &autoprintStoreName() { return PhotoController::autoprintConfigStore; }

ordered_json defaultAutoprintConfig() {
    return {{"enabledTypes", {"photo", "ai-photo", "layout"}}, {"additionalCopies", 0}};
}

ordered_json eventSummary(const Event &event) {
    return {{"eventcode", event.eventcode.toStdString()},
            {"name", event.name.toStdString()},
            {"photos", event.photos},
            {"lastPhoto", apiTimestamp(event.lastPhoto).toStdString()}};
}

// The event's size overrides as they are in force: an unusable stored entry is left out.
ordered_json sizeOverridesJson(const PhotoController &photo, const QString &code) {
    const QMap<QString, QString> overrides = photo.getSizeOverrides(code);
    ordered_json out = ordered_json::object();
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        out[it.key().toStdString()] = it.value().toStdString();
    return out;
}

// The list's answer body, kept until the events page or the count changes: web clients ask
// for the list far more often than events change, and building 200 summaries costs far more
// than sending the bytes again.
class EventListBody : public QObject {
public:
    explicit EventListBody(EventsController &events) : _events(events) {
        const auto forget = [this] { _body.clear(); };
        connect(&events.events, &ReactiveBase::changed, this, forget);
        connect(&events.count, &ReactiveBase::changed, this, forget);
    }

    QByteArray body() {
        if (_body.isNull()) {
            ordered_json list = ordered_json::array();
            if (_events.events.value())
                for (const Event &event : *_events.events.value())
                    list.push_back(eventSummary(event));
            _body = QByteArray::fromStdString(ordered_json{{"events", list}, {"count", _events.count.value()}}.dump());
        }
        return _body;
    }

private:
    EventsController &_events;
    QByteArray _body; // null until built
};

// The checks of an auto-print update, in order; the error text, or nothing when it may be
// written.
std::optional<std::string> autoprintError(const ordered_json &body) {
    const auto types = body.find("enabledTypes");
    const auto copies = body.find("additionalCopies");
    if (types != body.end() && !types->is_array())
        return "enabledTypes must be an array";
    if (copies != body.end() && !copies->is_number_integer())
        return "additionalCopies must be an integer";
    if (types == body.end() && copies == body.end())
        return "enabledTypes or additionalCopies required";
    if (types != body.end()) {
        for (const ordered_json &type : *types)
            if (!type.is_string())
                return "enabledTypes must be an array of strings";
        for (const ordered_json &type : *types) {
            const QString name = QString::fromStdString(type.get<std::string>());
            if (!CloudAutoprintConfig::knownTypes.contains(name))
                return "Invalid type: " + name.toStdString() + ". Valid types: {photo, ai-photo, layout}";
        }
    }
    if (copies != body.end()) {
        const bool inRange = copies->is_number_unsigned() ? copies->get<quint64>() <= 10
                                                          : copies->get<qint64>() >= 0 && copies->get<qint64>() <= 10;
        if (!inRange)
            return "additionalCopies must be between 0 and 10";
    }
    return std::nullopt;
}

} // namespace

http::Router eventsRoutes(EventsController &eventsRef, PhotoController &photoRef, Database &databaseRef) {
    EventsController *events = &eventsRef;
    PhotoController *photo = &photoRef;
    Database *db = &databaseRef;
    http::Router r;

    auto listBody = std::make_shared<EventListBody>(eventsRef);
    r.get(QStringLiteral("/"), [listBody](http::Request &) -> QCoro::Task<http::Response> {
        co_return jsonTextResponse(listBody->body());
    });

    r.get(QStringLiteral("/<eventcode>"), [events, photo, db](http::Request &request) -> QCoro::Task<http::Response> {
        const QString code = request.param(QStringLiteral("eventcode"));
        if (!acceptEventcode(code, kFromApi))
            co_return badRequest("Invalid event code");
        // Any event the station has, not only those of the page its screen shows.
        const std::optional<Event> event = events->findEvent(code);
        if (!event)
            co_return jsonResponse({{"error", "Event not found"}}, 404);
        const std::optional<QString> mirror = photo->getMirrorPath(code);
        const std::optional<ordered_json> autoprint = db->store(autoprintStoreName()).get(code);
        co_return jsonResponse(
            {{"event", eventSummary(*event)},
             {"settings",
              {{"mirrorPath", api_json::textOrNull(mirror)},
               {"sizeOverrides", sizeOverridesJson(*photo, code)},
               {"autoprintConfig", autoprint.value_or(defaultAutoprintConfig())}}}});
    });

    r.del(QStringLiteral("/<eventcode>"), [events, photo, db](http::Request &request) -> QCoro::Task<http::Response> {
        const QString code = request.param(QStringLiteral("eventcode"));
        // Found in the events store, as every per-event route finds it.
        if (std::optional<http::Response> refused = refusedEventCode(db, code))
            co_return std::move(*refused);
        co_await events->deleteEvent(code);
        photo->clearCachedFileIds(code);
        photo->clearSizeOverrides(code);
        photo->removeCloudAutoprintConfig(code);
        co_return jsonResponse({{"success", true}});
    });

    r.get(QStringLiteral("/<eventcode>/autoprint"), [db](http::Request &request) -> QCoro::Task<http::Response> {
        const QString code = request.param(QStringLiteral("eventcode"));
        if (!acceptEventcode(code, kFromApi))
            co_return badRequest("Invalid event code");
        co_return jsonResponse({{"config", db->store(autoprintStoreName()).get(code).value_or(defaultAutoprintConfig())}});
    });

    r.put(QStringLiteral("/<eventcode>/autoprint"), [photo, db](http::Request &request) -> QCoro::Task<http::Response> {
        const QString code = request.param(QStringLiteral("eventcode"));
        if (std::optional<http::Response> refused = refusedEventCode(db, code))
            co_return std::move(*refused);
        const ordered_json body = co_await parseJsonBody(request);
        if (const std::optional<std::string> error = autoprintError(body))
            co_return badRequest(*error);
        const ordered_json config = photo->changeCloudAutoprintConfig(code, body);
        co_return jsonResponse({{"success", true}, {"config", config}});
    });

    r.get(QStringLiteral("/<eventcode>/size-overrides"), [photo](http::Request &request) -> QCoro::Task<http::Response> {
        const QString code = request.param(QStringLiteral("eventcode"));
        if (!acceptEventcode(code, kFromApi))
            co_return badRequest("Invalid event code");
        co_return jsonResponse({{"overrides", sizeOverridesJson(*photo, code)}});
    });

    r.put(QStringLiteral("/<eventcode>/size-overrides"), [photo, db](http::Request &request) -> QCoro::Task<http::Response> {
        const QString code = request.param(QStringLiteral("eventcode"));
        if (std::optional<http::Response> refused = refusedEventCode(db, code))
            co_return std::move(*refused);
        const ordered_json body = co_await parseJsonBody(request);
        const auto overrides = body.find("overrides");
        if (overrides == body.end())
            co_return badRequest("overrides object is required");
        if (!overrides->is_object())
            co_return badRequest("overrides must be an object");
        // Every print of the event reads them: they stay small.
        if (overrides->dump().size() > kMaxSizeOverridesBytes)
            co_return badRequest("overrides must not exceed 64 KiB");
        // One entry that is no size would be skipped at every print; the whole change is
        // refused and the overrides in force stay.
        if (const std::optional<QString> problem = PhotoController::sizeOverridesProblem(*overrides))
            co_return badRequest(problem->toStdString());
        photo->replaceSizeOverrides(code, *overrides);
        co_return jsonResponse({{"success", true}});
    });

    r.get(QStringLiteral("/<eventcode>/mirror-path"), [photo](http::Request &request) -> QCoro::Task<http::Response> {
        const QString code = request.param(QStringLiteral("eventcode"));
        if (!acceptEventcode(code, kFromApi))
            co_return badRequest("Invalid event code");
        co_return jsonResponse({{"mirrorPath", api_json::textOrNull(photo->getMirrorPath(code))}});
    });

    r.put(QStringLiteral("/<eventcode>/mirror-path"), [photo, db](http::Request &request) -> QCoro::Task<http::Response> {
        const QString code = request.param(QStringLiteral("eventcode"));
        if (std::optional<http::Response> refused = refusedEventCode(db, code))
            co_return std::move(*refused);
        const ordered_json body = co_await parseJsonBody(request);
        const std::optional<QString> path = api_json::optionalText(body, "mirrorPath");
        if (!path || path->isEmpty()) {
            photo->setMirrorPath(code, std::nullopt);
            co_return jsonResponse({{"success", true}});
        }
        if (const std::optional<QString> error = mirrorFolderProblem(*path))
            co_return badRequest(error->toStdString());
        photo->setMirrorPath(code, *path);
        co_return jsonResponse({{"success", true}});
    });
    return r;
}
