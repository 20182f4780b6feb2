// The station's HTTP server with one trivial JSON route, for the wrk comparison
// (bench/http.sh). Prints "PORT <n>" once listening on 127.0.0.1.
#include "platform/http_server.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    http::Router router;
    router.get("/json", [](http::Request &) -> QCoro::Task<http::Response> {
        co_return http::Response::json(200, {{"message", "Hello, World!"}});
    });
    HttpServer server(router.handler());
    server.listen(argc > 1 ? quint16(std::atoi(argv[1])) : 0, QHostAddress::LocalHost);
    std::printf("PORT %d\n", int(server.port()));
    std::fflush(stdout);
    return app.exec();
}
