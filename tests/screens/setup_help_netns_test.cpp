// The network diagnostics over the real devices controller inside the test network
// namespace, where avahi runs: a capture app stand-in registered over avahi shows up in the
// report after "Retry Now", and without avahi the diagnostics say so.
#include "network_pages.h"

#include "../devices/fake_capture_app.h"
#include "controllers/devices_controller.h"
#include "platform/dnssd_publisher.h"
#include "ui/settings/network_diagnostics_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace screens_test;
using testing_support::binPath;
using testing_support::waitUntil;

namespace {

bool inTestNamespace() { return qEnvironmentVariableIsSet("VELLOWAY_IN_NETNS"); }

QCoro::Task<bool> avahiAnswers() {
    DnsSdPublisher publisher;
    co_return co_await publisher.isDaemonReachable(5000);
}

// Discovery over our dns-sd and the namespace's avahi, only ever on request after the first
// pass; capture apps are looked for on `port`.
void discoveryInNamespace(AppScopeOptions &options, int port) {
    options.devices.usbLibrary.clear();
    options.devices.subnetScan = false;
    options.devices.dnsSdProgram = binPath(QStringLiteral("dns-sd"));
    options.devices.isBonjourLibraryAvailable = [] { return avahiAnswers(); };
    options.devices.devicePort = port;
    options.devices.browseMs = 800;
    options.devices.intervalNoFailures = options.devices.intervalFewFailures = options.devices.intervalManyFailures =
        std::chrono::hours(1);
}

TEST(DiagnosticsInNamespace, RetryFindsTheRegisteredAppAndTheReportListsIt) {
    if (!inTestNamespace())
        GTEST_SKIP() << "runs only inside the test network namespace";
    const QString address = testing_support::serviceEnv(QStringLiteral("avahi")).value(QStringLiteral("ADDRESS"));
    ASSERT_FALSE(address.isEmpty());
    // A free port of its own: other tests of the namespace run capture apps of theirs.
    devices_test::FakeCaptureApp app(address.toStdString(), 0);
    ASSERT_TRUE(app.listening());
    const QString name = QStringLiteral("Diagnostics iPad %1").arg(getpid());
    QProcess registration;
    registration.start(binPath(QStringLiteral("dns-sd")), {QStringLiteral("-R"), name, QStringLiteral("_http._tcp"),
                                                           QStringLiteral("local"), QString::number(app.port())});
    ASSERT_TRUE(registration.waitForStarted());

    Station station([&](AppScopeOptions &options) { discoveryInNamespace(options, app.port()); });
    DevicesController &devices = *station.scope->devices();
    auto dialog = showPage<NetworkDiagnosticsBackend>(*station.scope);
    const auto listed = [&] {
        for (const Device &device : devices.devices.value())
            if (device.name == name)
                return true;
        return false;
    };
    // The announcement may take a moment to reach the browser: a few retries at most.
    for (int retry = 0; retry < 8 && !listed(); ++retry) {
        ASSERT_TRUE(waitUntil([&] { return !devices.isDiscovering.value(); }));
        const int attempts = devices.discoveryAttempts.value();
        dialog->retry();
        ASSERT_TRUE(waitUntil([&] { return devices.discoveryAttempts.value() > attempts && !devices.isDiscovering.value(); }));
    }
    ASSERT_TRUE(listed());
    EXPECT_TRUE(devices.isBonjourAvailable.value());
    EXPECT_EQ(dialog->lastDiscoveryText(), diagnostics::lastDiscoveryText(devices.lastDiscoveryTime.value()));
    EXPECT_NE(dialog->lastDiscoveryText(), "Not yet run");

    dialog->copyDiagnostics();
    const QString report = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(report.contains(QStringLiteral("%1 (Wi-Fi)\n  - Host: %2:%3\n").arg(name, address).arg(app.port())))
        << report.toStdString();
    EXPECT_TRUE(report.contains("Avahi Available: true\n"));
    registration.terminate();
    registration.waitForFinished();
}

TEST(DiagnosticsInNamespace, WithoutAvahiTheBannerShows) {
    if (!inTestNamespace())
        GTEST_SKIP() << "runs only inside the test network namespace";
    testing_support::LogCapture log;
    const QByteArray bus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velloway-no-bus");
    {
        Station station([](AppScopeOptions &options) { discoveryInNamespace(options, 6000); });
        ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("Bonjour not detected")); }));
        auto dialog = showPage<NetworkDiagnosticsBackend>(*station.scope);
        EXPECT_FALSE(station.scope->devices()->isBonjourAvailable.value());
        dialog->copyDiagnostics();
        EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("Avahi Available: false\n"));
    }
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus);
}

} // namespace
