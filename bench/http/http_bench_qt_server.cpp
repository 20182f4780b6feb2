// The same trivial JSON route on Qt HttpServer, the yardstick of bench/http.sh.
// Prints "PORT <n>" once listening on 127.0.0.1.
#include <QCoreApplication>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QHttpServer server;
    server.route("/json", [] {
        return QHttpServerResponse(QJsonObject{{"message", "Hello, World!"}});
    });
    const quint16 port = server.listen(QHostAddress::LocalHost, argc > 1 ? quint16(std::atoi(argv[1])) : 0);
    if (port == 0)
        return 1;
    std::printf("PORT %d\n", int(port));
    std::fflush(stdout);
    return app.exec();
}
