#include "server/routes/router.h"

#include "platform/clock.h"

http::Response jsonResponse(const nlohmann::ordered_json &data, int status) {
    return http::Response(status, QByteArray::fromStdString(data.dump()), "application/json; charset=utf-8");
}

QString apiTimestamp(const QDateTime &time) {
    return QString::fromLatin1(clock_now::localTimeText(time.toMSecsSinceEpoch(), 'T'));
}

http::Handler buildApiRouter(const ApiRouterContext &context,
                             const std::function<void(http::Router &api)> &extraRoutes) {
    (void)context;
    http::Router api;
    api.get(QStringLiteral("/health"), [](http::Request &) -> QCoro::Task<http::Response> {
        co_return jsonResponse({{"status", "ok"}, {"timestamp", apiTimestamp(clock_now::now()).toStdString()}});
    });
    if (extraRoutes)
        extraRoutes(api);

    http::Router root;
    root.mount(QStringLiteral("/api"), api);
    root.notFound([](http::Request &) -> QCoro::Task<http::Response> {
        co_return jsonResponse({{"error", "Route not found"}}, 404);
    });
    return root.handler();
}
