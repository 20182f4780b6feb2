#include "server/routes/settings_routes.h"

#include "controllers/print_controller.h"
#include "platform/database.h"
#include "server/routes/printers_routes.h"
#include "server/routes/router.h"
#include "server/server_pin.h"
#include "server/web_server_controller.h"


using nlohmann::ordered_json;

namespace {

// {"port", "pinEnabled"} from the stored settings; the PIN itself never leaves.
ordered_json serverJson(Database &db) {
    const Store settings = db.store(WebServerController::settingsStoreName);
    const std::optional<ordered_json> port = settings.get(WebServerController::serverPortKey);
    return {{"port", port && port->is_number_integer() ? port->get<qint64>() : qint64(WebServerController::kDefaultPort)},
            {"pinEnabled", settings.contains(WebServerController::serverPinKey)}};
}

} // namespace

http::Router settingsRoutes(PrintController &printRef, WebServerController &webServerRef, Database &databaseRef) {
    PrintController *print = &printRef;
    QPointer<WebServerController> web(&webServerRef);
    Database *db = &databaseRef;
    http::Router r;

    r.get(QStringLiteral("/"), [print, db](http::Request &) -> QCoro::Task<http::Response> {
        co_return jsonResponse({{"autoprint", print->autoprint.value()},
                                {"debugMode", print->debugMode.value()},
                                {"quickStartSeen", print->quickStartSeen.value()},
                                {"server", serverJson(*db)}});
    });

    r.get(QStringLiteral("/autoprint"), [print](http::Request &) -> QCoro::Task<http::Response> {
        co_return jsonResponse({{"autoprint", print->autoprint.value()}});
    });

    r.put(QStringLiteral("/autoprint"), [print](http::Request &request) -> QCoro::Task<http::Response> {
        const ordered_json body = co_await parseJsonBody(request);
        const std::optional<bool> enabled = api_json::optionalBool(body, "enabled");
        if (!enabled)
            co_return badRequest("enabled is required");
        const bool value = *enabled;
        print->autoprint.set(value);
        co_return jsonResponse({{"success", true}, {"autoprint", value}});
    });

    r.get(QStringLiteral("/margins"), defaultMarginsReader(printRef));
    r.put(QStringLiteral("/margins"), defaultMarginsWriter(printRef));

    r.get(QStringLiteral("/server"), [db](http::Request &) -> QCoro::Task<http::Response> {
        co_return jsonResponse(serverJson(*db));
    });

    r.put(QStringLiteral("/server"), [web](http::Request &request) -> QCoro::Task<http::Response> {
        const ordered_json body = co_await parseJsonBody(request);
        if (const auto port = body.find("port"); port != body.end()) {
            const std::optional<qint64> number = api_json::looseInteger(*port);
            if (!number || *number < 1 || *number > 65535)
                co_return badRequest("Invalid port number");
            // A running server restarts on the new port; this request's connection goes with it.
            if (web)
                co_await web->setPort(int(*number));
        }
        if (const auto pin = body.find("pin"); pin != body.end()) {
            if (!pin->is_null() && !pin->is_string())
                co_return badRequest("pin must be a string");
            std::optional<QString> wanted;
            if (!pin->is_null() && !(pin->is_string() && pin->get<std::string>().empty())) {
                const QString text = QString::fromStdString(pin->get<std::string>());
                if (!server_pin::isPin(text))
                    co_return badRequest("PIN must be 4-6 digits");
                wanted = text;
            }
            if (web) {
                const bool stored = co_await web->setPin(wanted);
                if (!stored)
                    co_return jsonResponse({{"error", "Could not store the PIN"}}, 500);
            }
        }
        co_return jsonResponse({{"success", true}});
    });

    r.get(QStringLiteral("/version"), [](http::Request &) -> QCoro::Task<http::Response> {
        co_return jsonResponse({{"version", "1.0.0"}, {"build", "32"}});
    });

    r.post(QStringLiteral("/quick-start-seen"), [print](http::Request &) -> QCoro::Task<http::Response> {
        print->quickStartSeen.set(true);
        co_return jsonResponse({{"success", true}});
    });
    return r;
}
