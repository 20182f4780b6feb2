#pragma once

// The REST API under "/api": the router the web server puts at the end of its pipeline,
// and the shared pieces of its routes.
//
//   http::Handler api = buildApiRouter({.database = &db, .print = print, .webServer = this, ...});
//
// Conventions every route follows: answers are JSON objects built by jsonResponse; bodies
// are read with parseJsonBody (which also refuses a body that is not sent as JSON); a
// failure is {"error": text}.

#include "platform/app_error.h"
#include "platform/http_router.h"

#include <QDateTime>

#include <functional>

class Database;
class DevicesController;
class EventsController;
class PhotoController;
class PrintController;
class QuillonApiController;
class WebServerController;

// A request body a route cannot take; the pipeline's error stage answers it 400
// {"error": message}.
class BadRequestException : public AppError {
public:
    using AppError::AppError;
};

// What the routes work with. Controllers the station does not have yet are null; the
// routes of such a controller answer 503.
struct ApiRouterContext {
    QuillonApiController *cloudApi = nullptr;
    Database *database = nullptr;
    DevicesController *devices = nullptr;
    EventsController *events = nullptr;
    std::function<int()> getSseConnectionCount;
    PhotoController *photo = nullptr;
    PrintController *print = nullptr;
    std::function<int(int)> setSseConnectionCount;
    WebServerController *webServer = nullptr;
};

// The API router as a handler: routes under "/api"; anything else answers 404
// {"error": "Route not found"}. extraRoutes adds routes to the "/api" router after the
// built-in ones.
http::Handler buildApiRouter(const ApiRouterContext &context,
                             const std::function<void(http::Router &api)> &extraRoutes = {});

// An answer with the JSON text of data and "Content-Type: application/json; charset=utf-8".
http::Response jsonResponse(const nlohmann::ordered_json &data, int status = 200);
// An answer already known, as the task a handler returns. A pipeline stage that decides
// without waiting returns this, or the next stage's task itself, instead of being a
// coroutine of its own: passing a request on then costs no coroutine frame.
QCoro::Task<http::Response> answerNow(http::Response response);
// The same answer from a body already written as JSON text (a kept answer).
http::Response jsonTextResponse(QByteArray json, int status = 200);
// A 400 answer carrying the message as its "error".
http::Response badRequest(const std::string &message);

// Routes that store something for an event code take only codes of events the station
// has, so a client cannot grow the database with records for codes it makes up: 400
// "Invalid event code" for a code that can name no event (logged), 404 "Event not found"
// for one the database has no event for; nothing when the event exists. Without a
// database only the code's form is checked.
std::optional<http::Response> refusedEventCode(Database *database, const QString &code);

// Largest JSON body a route reads.
inline constexpr qint64 kMaxJsonBodyBytes = 102'400;

// The request body as a JSON object; an empty body is an empty object. Throws
// http::StatusError 415 when the request is not sent as "application/json", and
// BadRequestException "Request body too large (max 100KB)", "Invalid JSON body" or
// "Failed to parse request body".
QCoro::Task<nlohmann::ordered_json> parseJsonBody(http::Request &request);

// The checks of parseJsonBody on a body already in memory (the fuzzer drives this).
nlohmann::ordered_json parseJsonBytes(const QByteArray &body);

// True for a "Content-Type" of "application/json", with or without parameters.
bool isJsonContentType(const QByteArray &contentType);

// Local time as the API writes it: "2024-05-01T18:30:05.123", no zone.
QString apiTimestamp(const QDateTime &time);

// Answers every request under a prefix with 503 {"error": message}: the routes of a
// controller the station does not have.
http::Handler unavailableHandler(const QString &message);

// The readers of request body fields for the routes. A field read with these and given
// with another JSON kind is refused: BadRequestException naming the key (400), before the
// route changes anything. Null counts as absent.
namespace api_json {
// The text of key, or nothing when absent or null; "<key> must be a string" otherwise.
std::optional<QString> optionalText(const nlohmann::ordered_json &body, const char *key);
// The boolean of key, or nothing when absent or null; "<key> must be a boolean" otherwise.
std::optional<bool> optionalBool(const nlohmann::ordered_json &body, const char *key);
// The object of key (it lives in body), or null when absent or null; "<key> must be an
// object" otherwise.
const nlohmann::ordered_json *optionalObject(const nlohmann::ordered_json &body, const char *key);
// A whole number, also written as a text of one ("6001"), or nothing when absent or null;
// "<key> must be an integer" for anything else (a fraction, a text of no number, a bool).
std::optional<qint64> optionalInteger(const nlohmann::ordered_json &body, const char *key);
// An integer, or a value that reads as one through its text ("8080"); nothing otherwise.
std::optional<qint64> looseInteger(const nlohmann::ordered_json &value);
// A list of texts as a JSON array.
nlohmann::ordered_json textArray(const QStringList &list);
// A text or null.
nlohmann::ordered_json textOrNull(const std::optional<QString> &text);
} // namespace api_json
