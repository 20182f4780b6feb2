// libFuzzer target for the REST API's request handling without the station behind it: the
// JSON body reader (parseJsonBody) and dispatch through a router with the API's own route
// patterns. Input: one byte for the method, the request target up to a line feed, one
// byte choosing the content type, then the body.
//
// Whatever the bytes: the reader gives a JSON object or refuses with one of its three
// texts (or 415); dispatch ends in exactly one answer.
#include "platform/http_router.h"
#include "server/routes/router.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

void devLog(const QString &) {}

namespace {

using nlohmann::ordered_json;

http::Handler echo(bool readsBody) {
    return [readsBody](http::Request &request) -> QCoro::Task<http::Response> {
        ordered_json body = ordered_json::object();
        if (readsBody)
            body = co_await parseJsonBody(request);
        if (!body.is_object())
            std::abort();
        ordered_json params = ordered_json::object();
        for (const auto &[k, v] : request.params())
            params[k.toStdString()] = v.toStdString();
        co_return jsonResponse({{"params", params}, {"keys", body.size()}});
    };
}

http::Handler apiRouter() {
    http::Router printers, devices, events, auth, settings, api;
    printers.get("/", echo(false)).get("/selected", echo(false)).put("/selected", echo(true))
        .post("/refresh", echo(false)).get("/<name>/sizes", echo(false)).get("/<name>/config", echo(false))
        .put("/<name>/config", echo(true)).get("/<name>/margins", echo(false)).put("/<name>/margins", echo(true))
        .post("/<name>/config/export", echo(false));
    devices.get("/", echo(false)).get("/enabled", echo(false)).put("/<id>/enabled", echo(true)).post("/", echo(true))
        .del("/<id>", echo(false)).post("/discover", echo(false)).get("/network-interfaces", echo(false));
    events.get("/", echo(false)).get("/<eventcode>", echo(false)).del("/<eventcode>", echo(false))
        .get("/<eventcode>/autoprint", echo(false)).put("/<eventcode>/autoprint", echo(true))
        .get("/<eventcode>/size-overrides", echo(false)).put("/<eventcode>/size-overrides", echo(true))
        .get("/<eventcode>/mirror-path", echo(false)).put("/<eventcode>/mirror-path", echo(true));
    auth.get("/status", echo(false)).post("/login", echo(true)).post("/logout", echo(false))
        .get("/watching", echo(false)).put("/watching/<eventcode>", echo(true)).post("/search-events", echo(true));
    settings.get("/", echo(false)).get("/autoprint", echo(false)).put("/autoprint", echo(true))
        .get("/margins", echo(false)).put("/margins", echo(true)).get("/server", echo(false))
        .put("/server", echo(true)).get("/version", echo(false)).post("/quick-start-seen", echo(false));
    api.get("/health", echo(false)).mount("/printers", printers).mount("/devices", devices).mount("/events", events)
        .mount("/auth", auth).mount("/settings", settings).get("/sse", echo(false));
    http::Router root;
    root.mount("/api", api);
    root.notFound([](http::Request &) -> QCoro::Task<http::Response> { co_return jsonResponse({{"error", "Route not found"}}, 404); });
    return root.handler();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const http::Handler router = apiRouter();
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    // The reader on the whole input as a body.
    try {
        if (!parseJsonBytes(input).is_object())
            std::abort();
    } catch (const BadRequestException &e) {
        const QString &m = e.message();
        if (m != QLatin1String("Invalid JSON body") && m != QLatin1String("Failed to parse request body"))
            std::abort();
    }

    if (input.isEmpty())
        return 0;
    static const char *const methods[] = {"GET", "POST", "PUT", "DELETE", "HEAD", "PATCH", "OPTIONS", "get"};
    const QByteArray method = methods[quint8(input[0]) % 8];
    qsizetype end = input.indexOf('\n', 1);
    if (end < 0)
        end = input.size();
    QByteArray target = input.mid(1, end - 1);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray rest = input.mid(end + 1);
    const QByteArray type = !rest.isEmpty() && (quint8(rest[0]) & 1) ? "text/plain" : "application/json";
    if (!rest.isEmpty())
        rest.remove(0, 1);
    http::Request request(method, target, {{"Content-Type", type}, {"Content-Length", QByteArray::number(rest.size())}},
                          rest);
    int answers = 0;
    auto run = [&]() -> QCoro::Task<> {
        try {
            http::Response response = co_await router(request);
            if (response.status() < 200 || response.status() > 599)
                std::abort();
        } catch (const BadRequestException &) {
        } catch (const http::StatusError &e) {
            if (e.status() != 415 && e.status() != 413 && e.status() != 400)
                std::abort();
        }
        ++answers;
    };
    QCoro::Task<> task = run();
    // Bodies in memory never wait: the answer is there at once.
    if (answers != 1)
        std::abort();
    return 0;
}
