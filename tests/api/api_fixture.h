#pragma once

// A whole station behind its web server on a free loopback port: the real print
// controller (printing through a recording channel), the cloud client logged in to a fake
// cloud, the event list and the photo store on a real database. Requests go through curl.

#include "server/server_test_util.h"
#include "sources/sources_fixture.h"

#include "controllers/devices_controller.h"
#include "server/web_server_controller.h"

#include <QTemporaryFile>

namespace api_test {

using nlohmann::ordered_json;
using servertest::HttpAnswer;
using testing_support::await;

inline const QString kSecondPrinter = QStringLiteral("Second Printer");

class ApiTest : public sources_test::StationTest {
protected:
    void SetUp() override {
        _oldBus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        // No avahi may be reached from here (it would announce on the machine's network).
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + home.path() + "/no-bus").toLocal8Bit());
        StationTest::SetUp();
        channel.printers << kSecondPrinter;
        channel.sizes[kSecondPrinter] = {{QStringLiteral("4x6"), 1, 101.6, 152.4},
                                         {QStringLiteral("6x8"), 2, 152.4, 203.2},
                                         {QStringLiteral("Strip"), 3, 152.4, 50.8}};
        await(print->refresh());
        DevicesControllerOptions deviceOptions;
        deviceOptions.autoStart = false;
        deviceOptions.usbLibrary.clear();
        deviceOptions.subnetScan = false;
        deviceOptions.dnsSdProgram = QStringLiteral("/bin/false"); // a discovery pass finds nothing
        deviceOptions.listInterfaces = [] {
            return std::vector<DeviceNetworkInterface>{{QStringLiteral("eth0"), {QStringLiteral("192.168.7.2")}, false, QStringLiteral("Ethernet")},
                                                       {QStringLiteral("wlan0"), {QStringLiteral("169.254.3.4")}, true, QStringLiteral("Wi-Fi")}};
        };
        devices = await(DevicesController::create(db, deviceOptions));
        web = startWeb();
    }
    void TearDown() override {
        if (web) {
            await(web->stop());
            web.reset();
        }
        if (devices)
            devices->dispose();
        devices.reset();
        StationTest::TearDown();
        if (_oldBus.isNull())
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        else
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", _oldBus);
    }

    std::unique_ptr<WebServerController> startWeb() {
        WebServerController::Options options;
        options.ports = {testing_support::freeLoopbackPort()};
        options.channels = &hostChannels;
        options.assetsFolder = testing_support::sourcePath(QStringLiteral("app/assets"));
        auto controller =
            await(WebServerController::create(api.get(), db, devices.get(), events.get(), photos.get(), print.get(), options));
        await(controller->start());
        EXPECT_TRUE(controller->isRunning.value());
        return controller;
    }

    QString url(const QString &path) const { return servertest::url(quint16(web->port.value()), path); }

    // One request with the given content type (none when it is empty), also without a body,
    // as the web client sends its calls; extra: more curl arguments ("-H", "Origin: ...").
    HttpAnswer call(const QString &method, const QString &path, const QByteArray &body = {},
                    const QString &contentType = QStringLiteral("application/json"), const QString &pin = {},
                    const QStringList &extra = {}) {
        QStringList args{QStringLiteral("-X"), method};
        if (method == QLatin1String("HEAD"))
            args = QStringList{QStringLiteral("-I")};
        QTemporaryFile bodyFile; // the body's bytes as they are, whatever their encoding
        if (!body.isNull()) {
            EXPECT_TRUE(bodyFile.open());
            bodyFile.write(body);
            bodyFile.flush();
            args << QStringLiteral("--data-binary") << QStringLiteral("@") + bodyFile.fileName();
            // curl adds a form type of its own unless told otherwise.
            args << QStringLiteral("-H") << QStringLiteral("Content-Type: ") + contentType;
        } else if (!contentType.isEmpty()) {
            args << QStringLiteral("-H") << QStringLiteral("Content-Type: ") + contentType;
        }
        if (!pin.isEmpty())
            args << QStringLiteral("-H") << QStringLiteral("X-Pin: ") + pin;
        args << extra << url(path);
        return servertest::curl(args);
    }

    ordered_json stored(const QString &store, const QString &key) {
        return db.store(store).get(key).value_or(ordered_json());
    }

    MethodChannelRegistry hostChannels;
    std::unique_ptr<DevicesController> devices;
    std::unique_ptr<WebServerController> web;

private:
    QByteArray _oldBus;
};

// One step of a route table: a request, the status, and either the "error" text or keys
// the answer must hold (a JSON object whose keys are compared one by one).
struct RouteCase {
    QString method;
    QString path;
    QByteArray body; // null: no body
    int status;
    std::string error;  // for error answers
    ordered_json has{}; // for success answers
};

inline void expectAnswer(const RouteCase &c, const HttpAnswer &a) {
    SCOPED_TRACE((c.method + QLatin1Char(' ') + c.path + QLatin1Char(' ') + QString::fromUtf8(c.body)).toStdString());
    ASSERT_EQ(a.status, c.status) << a.body.toStdString();
    const ordered_json json = a.json();
    if (!c.error.empty()) {
        EXPECT_EQ(json.value("error", std::string("<none>")), c.error) << a.body.toStdString();
        return;
    }
    for (auto it = c.has.begin(); it != c.has.end(); ++it)
        EXPECT_EQ(json.value(it.key(), ordered_json()), it.value()) << "key " << it.key() << " in " << a.body.toStdString();
}

} // namespace api_test
