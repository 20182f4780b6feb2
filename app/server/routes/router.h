#pragma once

// The REST API under "/api": the router the web server puts at the end of its pipeline,
// and the shared pieces of its routes.
//
//   http::Handler api = buildApiRouter({.database = &db, .print = print, .webServer = this, ...});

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

// What the routes work with. Controllers the station does not have yet are null.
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

// Local time as the API writes it: "2024-05-01T18:30:05.123", no zone.
QString apiTimestamp(const QDateTime &time);
