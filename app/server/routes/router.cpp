#include "server/routes/router.h"

#include "controllers/events_controller.h"
#include "controllers/print_controller.h"
#include "models/event.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "server/routes/auth_routes.h"
#include "server/routes/devices_routes.h"
#include "server/routes/events_routes.h"
#include "server/routes/printers_routes.h"
#include "server/routes/settings_routes.h"
#include "server/routes/sse_routes.h"

using nlohmann::ordered_json;

QString apiTimestamp(const QDateTime &time) {
    return QString::fromLatin1(clock_now::localTimeText(time.toMSecsSinceEpoch(), 'T'));
}

std::optional<http::Response> refusedEventCode(Database *database, const QString &code) {
    if (!acceptEventcode(code, QStringLiteral("the web API")))
        return badRequest("Invalid event code");
    if (database && !database->store(EventsController::storeName).get(code))
        return jsonResponse({{"error", "Event not found"}}, 404);
    return std::nullopt;
}

http::Handler unavailableHandler(const QString &message) {
    return [message](http::Request &) -> QCoro::Task<http::Response> {
        co_return jsonResponse({{"error", message.toStdString()}}, 503);
    };
}


http::Handler buildApiRouter(const ApiRouterContext &context,
                             const std::function<void(http::Router &api)> &extraRoutes) {
    http::Router api;
    // Monitors ask for this often: the body is written out directly (the same text the JSON
    // writer gives; the timestamp holds nothing to escape).
    api.get(QStringLiteral("/health"), [](http::Request &) -> QCoro::Task<http::Response> {
        return answerNow(jsonTextResponse(R"({"status":"ok","timestamp":")" +
                                          clock_now::localTimeText(clock_now::nowMs(), 'T') + R"("})"));
    });

    if (context.print && context.database)
        api.mount(QStringLiteral("/printers"), printersRoutes(*context.print, *context.database));
    else
        api.mount(QStringLiteral("/printers"), unavailableHandler(QStringLiteral("Printers are not available")));

    if (context.devices)
        api.mount(QStringLiteral("/devices"), devicesRoutes(*context.devices));
    else
        api.mount(QStringLiteral("/devices"), unavailableHandler(QStringLiteral("Devices are not available")));

    if (context.events && context.photo && context.database)
        api.mount(QStringLiteral("/events"), eventsRoutes(*context.events, *context.photo, *context.database));
    else
        api.mount(QStringLiteral("/events"), unavailableHandler(QStringLiteral("Events are not available")));

    if (context.cloudApi)
        api.mount(QStringLiteral("/auth"), authRoutes(*context.cloudApi, context.database));
    else
        api.mount(QStringLiteral("/auth"), unavailableHandler(QStringLiteral("Cloud login is not available")));

    if (context.print && context.webServer && context.database)
        api.mount(QStringLiteral("/settings"), settingsRoutes(*context.print, *context.webServer, *context.database));
    else
        api.mount(QStringLiteral("/settings"), unavailableHandler(QStringLiteral("Settings are not available")));

    api.get(QStringLiteral("/sse"), sseHandler(context.cloudApi, context.devices, context.events,
                                               context.getSseConnectionCount, context.print,
                                               context.setSseConnectionCount));
    if (extraRoutes)
        extraRoutes(api);

    http::Router root;
    root.mount(QStringLiteral("/api"), api);
    root.notFound([](http::Request &) -> QCoro::Task<http::Response> {
        co_return jsonResponse({{"error", "Route not found"}}, 404);
    });
    return root.handler();
}
