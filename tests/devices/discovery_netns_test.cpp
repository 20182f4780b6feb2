// Discovery inside the test network namespace: a fake capture app registered over avahi
// with our dns-sd is found, resolved and added, and removed after it stops answering.
#include "../support/event_wait.h"
#include "controllers/devices_controller.h"

#include "fake_capture_app.h"

#include "platform/database.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace devices_test;
using testing_support::await;
using testing_support::binPath;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &value, std::ostream *os) { *os << '"' << value.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

bool inTestNamespace() { return qEnvironmentVariableIsSet("VELLOWAY_IN_NETNS"); }

class Discovery : public testing_support::TempHomeTest {
protected:
    void SetUp() override {
        if (!inTestNamespace())
            GTEST_SKIP() << "runs only inside the test network namespace";
    }
    std::unique_ptr<DevicesController> make(bool subnetScan) {
        DevicesControllerOptions options;
        options.autoStart = false;
        options.usbLibrary.clear();
        options.subnetScan = subnetScan;
        options.dnsSdProgram = binPath(QStringLiteral("dns-sd"));
        auto controller = await(DevicesController::create(db, std::move(options)));
        QObject::connect(controller.get(), &DevicesController::toastRequested,
                         [this](int, int, const QString &title, const QString &, int) { toasts << title; });
        return controller;
    }
    std::optional<Device> named(DevicesController &devices, const QString &name) {
        for (const Device &d : devices.devices.value())
            if (d.name == name)
                return d;
        return std::nullopt;
    }

    Database db{home.dataFolder() + QStringLiteral("/.velloway.db")};
    testing_support::LogCapture log;
    QStringList toasts;
};

} // namespace

TEST_F(Discovery, RegisteredCaptureAppIsFoundResolvedAddedAndRemovedWhenItStops) {
    const QString address = testing_support::serviceEnv(QStringLiteral("avahi")).value(QStringLiteral("ADDRESS"));
    ASSERT_FALSE(address.isEmpty());
    auto app = std::make_unique<FakeCaptureApp>(address.toStdString(), 6000);
    ASSERT_TRUE(app->listening());
    const QString name = QStringLiteral("iPad Booth %1").arg(getpid());
    const QString station = QStringLiteral("Station %1").arg(getpid());
    QProcess reg, web;
    reg.start(binPath(QStringLiteral("dns-sd")), {QStringLiteral("-R"), name, QStringLiteral("_http._tcp"),
                                                  QStringLiteral("local"), QStringLiteral("6000")});
    web.start(binPath(QStringLiteral("dns-sd")), {QStringLiteral("-R"), station, QStringLiteral("_http._tcp"),
                                                  QStringLiteral("local"), QStringLiteral("8080")});
    ASSERT_TRUE(reg.waitForStarted() && web.waitForStarted());

    auto devices = make(false);
    // The announcement may take a moment to reach the browser: a few passes at most.
    for (int pass = 0; pass < 8 && !named(*devices, name); ++pass)
        await(devices->discover());
    const std::optional<Device> found = named(*devices, name);
    ASSERT_TRUE(found) << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(found->host, address);
    EXPECT_EQ(found->port, 6000);
    EXPECT_EQ(found->id, address + QStringLiteral("_6000"));
    EXPECT_EQ(found->connection, DeviceConnection::wireless);
    EXPECT_TRUE(devices->isEnabled(found->id));
    EXPECT_TRUE(toasts.contains(QStringLiteral("'%1' connected").arg(name)));
    EXPECT_TRUE(db.store(DevicesController::knownDevicesStore).contains(address));
    // The other web service (the station's own port) is looked up and left out.
    EXPECT_TRUE(log.contains(QStringLiteral("dns-sd resolved %1: host=").arg(station)));
    EXPECT_FALSE(named(*devices, station));
    EXPECT_GE(devices->discoveryAttempts.value(), 1);
    EXPECT_EQ(devices->consecutiveFailures.value(), 0);
    EXPECT_TRUE(devices->lastDiscoveryTime.value().has_value());

    // avahi's own browser sees the same service at the same address and port.
    QString seen;
    bool agrees = false;
    for (const QStringList &fields : testing_support::avahiBrowseResolved(QStringLiteral("_http._tcp"))) {
        seen += fields.join(u';') + u'\n';
        agrees = agrees || (fields[7] == address && fields[8] == QStringLiteral("6000") &&
                            fields[3].contains(QStringLiteral("Booth")));
    }
    EXPECT_TRUE(agrees) << seen.toStdString();

    // The app stops: after three failed health checks the device goes, with a notice.
    app.reset();
    reg.kill();
    web.kill();
    reg.waitForFinished();
    web.waitForFinished();
    for (int i = 0; i < 3; ++i)
        await(devices->_healthCheckDevices());
    EXPECT_FALSE(named(*devices, name));
    EXPECT_EQ(toasts.last(), QStringLiteral("'%1' disconnected").arg(name));
    devices->dispose();
}
