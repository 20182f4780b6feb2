#pragma once

// Helpers of the web server tests: curl against the station's port (the event loop runs
// meanwhile, so the server may live in the test), and a controller on a free port with its
// own database, its own channel registry and, outside the test namespace, no reachable
// avahi, so nothing is ever published on the machine's own network.

#include "platform/database.h"
#include "platform/method_channel.h"
#include "platform/net/net_test_util.h"
#include "server/web_server_controller.h"
#include "support/test_support.h"

#include <QMap>

#include <nlohmann/json.hpp>

namespace servertest {

struct HttpAnswer {
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QList<QByteArray> headerNames;        // as sent, in order
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(body.toStdString(), nullptr, false); }
};

// curl -i with the given arguments (the URL among them).
inline HttpAnswer curl(const QStringList &args) {
    const nettest::ProcessResult run = nettest::await(nettest::run(
        QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"),
                                            QStringLiteral("20")} + args));
    HttpAnswer answer;
    QByteArray rest = run.out;
    // Skip interim answers ("100 Continue").
    for (;;) {
        const qsizetype end = rest.indexOf("\r\n\r\n");
        if (end < 0)
            return answer;
        const QByteArray head = rest.left(end);
        rest = rest.mid(end + 4);
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        answer.status = statusLine.value(1).toInt();
        if (answer.status == 100)
            continue;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            answer.headerNames << line.left(colon);
            answer.headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
        }
        answer.body = rest;
        return answer;
    }
}

// What the avahi fixture wrote (ADDRESS, AVAHI_HOST_NAME, ...).
inline QString avahiEnv(const char *key) {
    return testing_support::serviceEnv(QStringLiteral("avahi")).value(QLatin1String(key));
}

// The IPv4 address avahi-resolve finds for a host name ("name.local"), or empty.
inline QString resolve(const QString &hostName) {
    const nettest::ProcessResult r = nettest::await(
        nettest::run(QStringLiteral("avahi-resolve"), {QStringLiteral("-4"), QStringLiteral("-n"), hostName}, 20'000));
    const QStringList fields = QString::fromUtf8(r.out).trimmed().split(u'\t');
    return fields.size() == 2 && fields[0] == hostName ? fields[1] : QString();
}

inline QString url(quint16 port, const QString &path) {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
}

// A test with its own HOME, database and channel registry; controllers it makes bind a
// free port and take the web client from the source tree.
class ServerTest : public testing_support::TempHomeTest {
protected:
    void SetUp() override {
        _oldBus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
#ifndef VELLOWAY_TEST_NETNS
        // Outside the test namespace no avahi may be reached (it would announce on the
        // machine's network): the bus address leads nowhere.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + home.path() + "/no-bus").toLocal8Bit());
#endif
        database = std::make_unique<Database>(Database::defaultPath());
    }
    void TearDown() override {
        if (_oldBus.isNull())
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        else
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", _oldBus);
    }

    std::unique_ptr<WebServerController> makeController(WebServerController::Options options = {}) {
        if (options.ports == WebServerController::Options().ports)
            options.ports = {testing_support::freeLoopbackPort()};
        if (!options.channels)
            options.channels = &channels;
        if (options.assetsFolder.isEmpty())
            options.assetsFolder = testing_support::sourcePath(QStringLiteral("app/assets"));
        return testing_support::await(
            WebServerController::create(nullptr, *database, nullptr, nullptr, nullptr, nullptr, std::move(options)));
    }

    std::unique_ptr<WebServerController> startedController(WebServerController::Options options = {}) {
        auto controller = makeController(std::move(options));
        testing_support::await(controller->start());
        EXPECT_TRUE(controller->isRunning.value());
        return controller;
    }

    Store settings() { return database->store(WebServerController::settingsStoreName); }

    MethodChannelRegistry channels;
    std::unique_ptr<Database> database;

private:
    QByteArray _oldBus;
};

} // namespace servertest
