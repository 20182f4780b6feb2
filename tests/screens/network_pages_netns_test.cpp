// The devices and web server pages inside the test network namespace, where avahi runs: the
// avahi notice after the start-up check, discovery paused and started from the page, and
// the web server's published address, its PIN set through the page and checked by curl.
#include "network_pages.h"

#include "controllers/devices_controller.h"
#include "platform/dnssd_publisher.h"
#include "server/server_test_util.h"
#include "server/web_server_controller.h"
#include "ui/settings/devices_page_backend.h"
#include "ui/settings/network_dialogs.h"
#include "ui/settings/web_server_page_backend.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace screens_test;
using testing_support::await;
using testing_support::binPath;
using testing_support::waitUntil;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &value, std::ostream *os) { *os << '"' << value.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

bool inTestNamespace() { return qEnvironmentVariableIsSet("VELLOWAY_IN_NETNS"); }

// Whether avahi answers on the system bus, as the host program checks it.
QCoro::Task<bool> avahiAnswers() {
    DnsSdPublisher publisher;
    co_return co_await publisher.isDaemonReachable(5000);
}

// Capture-device discovery over our dns-sd and the namespace's avahi; no USB, no subnet scan.
void discoveryInNamespace(AppScopeOptions &options) {
    options.devices.usbLibrary.clear();
    options.devices.subnetScan = false;
    options.devices.dnsSdProgram = binPath(QStringLiteral("dns-sd"));
    options.devices.isBonjourLibraryAvailable = [] { return avahiAnswers(); };
}

struct NoticeCase {
    const char *name;
    bool busReachable;
    bool dnsSdInstalled;
    bool noticeShown;
};
void PrintTo(const NoticeCase &c, std::ostream *os) { *os << c.name; }

class AvahiNotice : public ::testing::TestWithParam<NoticeCase> {
protected:
    void SetUp() override {
        if (!inTestNamespace())
            GTEST_SKIP() << "runs only inside the test network namespace";
    }
};

TEST_P(AvahiNotice, ShowsOnceTheStartUpCheckFoundAvahiMissing) {
    const NoticeCase c = GetParam();
    testing_support::LogCapture log;
    const QByteArray bus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (!c.busReachable)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velloway-no-bus");
    Station station([&](AppScopeOptions &options) {
        discoveryInNamespace(options);
        if (!c.dnsSdInstalled)
            options.devices.dnsSdProgram = binPath(QStringLiteral("no-such-dns-sd"));
    });
    auto page = showPage<DevicesPageBackend>(*station.scope);
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("Bonjour detected")) ||
                                     log.contains(QStringLiteral("Bonjour not detected")); }));
    EXPECT_EQ(page->bonjourAvailable(), !c.noticeShown);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus);
}

INSTANTIATE_TEST_SUITE_P(Cases, AvahiNotice,
                         ::testing::Values(NoticeCase{"AvahiAndDnsSd", true, true, false},
                                           NoticeCase{"NoAvahiDaemon", false, true, true},
                                           NoticeCase{"NoDnsSdCommand", true, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DevicesPageDiscovery, PauseStopsThePassesStartWaitsForTheInterval) {
    if (!inTestNamespace())
        GTEST_SKIP() << "runs only inside the test network namespace";
    Station station([](AppScopeOptions &options) {
        discoveryInNamespace(options);
        using std::chrono::milliseconds;
        options.devices.intervalNoFailures = options.devices.intervalFewFailures =
            options.devices.intervalManyFailures = milliseconds(300);
        options.devices.browseMs = 200;
        options.devices.resolveMs = 200;
    });
    DevicesController &devices = *station.scope->devices();
    int passes = 0;
    QObject::connect(&devices.isDiscovering, &ReactiveBase::changed, [&] { passes += devices.isDiscovering.value(); });
    auto page = showPage<DevicesPageBackend>(*station.scope);
    QSignalSpy discoveryChanged(page.get(), &DevicesPageBackend::discoveryChanged);

    // Discovery runs on its own: a pass after each interval.
    ASSERT_TRUE(waitUntil([&] { return passes >= 2; }));
    EXPECT_TRUE(page->discoveryScheduled());

    page->toggleDiscovery();
    EXPECT_FALSE(page->discoveryScheduled());
    EXPECT_GE(discoveryChanged.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return !devices.isDiscovering.value(); })); // a pass under way finishes
    const int paused = passes;
    // Several intervals go by without a pass (nothing to wait for: the absence is the point).
    testing_support::keepTurning(std::chrono::seconds(2));
    EXPECT_EQ(passes, paused);
    EXPECT_FALSE(page->discoveryScheduled());

    // Start: armed now, the first pass only when the interval has passed.
    page->toggleDiscovery();
    EXPECT_TRUE(page->discoveryScheduled());
    EXPECT_FALSE(devices.isDiscovering.value());
    EXPECT_EQ(passes, paused);
    ASSERT_TRUE(waitUntil([&] { return passes == paused + 1; }));
}

// The station's web server in the namespace, published over its avahi under names of its
// own (host name, and the printer the virtual printers are named after); requests go to it
// over loopback.
class WebServerPageInNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inTestNamespace())
            GTEST_SKIP() << "runs only inside the test network namespace";
        StationOptions stationOptions;
        stationOptions.printer = QStringLiteral("Station Printer %1").arg(getpid());
        stationOptions.adjust = [this](AppScopeOptions &options) {
            options.webServer.ports = {testing_support::freeLoopbackPort()};
            options.webServer.hostname = hostname;
            options.webServer.assetsFolder = testing_support::sourcePath(QStringLiteral("app/assets"));
            options.startWebServer = true;
        };
        station = std::make_unique<Station>(stationOptions);
        web = qobject_cast<WebServerController *>(station->scope->webServerController());
        page = showPage<WebServerPageBackend>(*station->scope);
        snacks = std::make_unique<SnackBars>(*station->scope->notices());
    }
    void TearDown() override {
        if (web)
            await(web->stop());
    }
    servertest::HttpAnswer health(const QString &pin = {}) {
        QStringList args;
        if (!pin.isEmpty())
            args << QStringLiteral("-H") << QStringLiteral("X-Pin: ") + pin;
        return servertest::curl(args << servertest::url(quint16(web->port.value()), QStringLiteral("/api/health")));
    }

    const QString hostname = QStringLiteral("vwpage-%1").arg(getpid());
    std::unique_ptr<Station> station;
    WebServerController *web = nullptr;
    std::unique_ptr<WebServerPageBackend> page;
    std::unique_ptr<SnackBars> snacks;
};

TEST_F(WebServerPageInNamespace, RecommendedAddressThenTheMachinesAddresses) {
    const QString port = QString::number(web->port.value());
    // The published name comes first, once avahi has it; then one line per IPv4 address.
    ASSERT_TRUE(waitUntil([&] { return !page->localUrl().isEmpty() && !page->networkUrls().isEmpty(); }));
    EXPECT_EQ(page->localUrl(), QStringLiteral("http://%1.local:%2").arg(hostname, port));
    EXPECT_EQ(page->networkUrls(),
              QStringList{QStringLiteral("http://%1:%2").arg(servertest::avahiEnv("ADDRESS"), port)});

    await(web->stop());
    EXPECT_FALSE(page->running());
    EXPECT_EQ(page->localUrl(), QString());
    EXPECT_TRUE(page->networkUrls().isEmpty());
}

TEST_F(WebServerPageInNamespace, PinSetThroughThePageGuardsTheApiAndFollowsTheApi) {
    ASSERT_TRUE(waitUntil([&] { return page->running(); }));
    EXPECT_EQ(health().status, 200);

    station->dialogs().script(network_dialogs::pin, QStringLiteral("4821"));
    await(page->pinDialogFlow());
    EXPECT_EQ(page->pinSubtitle(), "PIN enabled (4 digits)");
    EXPECT_EQ(health().status, 401);
    EXPECT_EQ(health(QStringLiteral("4821")).status, 200);

    // Changed over the web API: the row follows.
    const servertest::HttpAnswer changed = servertest::curl(
        {QStringLiteral("-X"), QStringLiteral("PUT"), QStringLiteral("-H"), QStringLiteral("X-Pin: 4821"),
         QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
         QStringLiteral("{\"pin\": \"730519\"}"),
         servertest::url(quint16(web->port.value()), QStringLiteral("/api/settings/server"))});
    ASSERT_EQ(changed.status, 200) << changed.body.toStdString();
    EXPECT_TRUE(page->hasPin());
    EXPECT_EQ(page->pinSubtitle(), "PIN enabled (6 digits)");
    EXPECT_EQ(health(QStringLiteral("730519")).status, 200);

    // The dialog opens with the PIN in force now.
    QVariantMap arguments;
    QObject::connect(&station->dialogs(), &DialogService::requested, &station->dialogs(),
                     [&](int id, const QString &, const QVariantMap &args) {
                         arguments = args;
                         station->dialogs().complete(id, QVariant());
                     });
    await(page->pinDialogFlow());
    EXPECT_EQ(arguments.value(QStringLiteral("pin")), QStringLiteral("730519"));
    EXPECT_EQ(arguments.value(QStringLiteral("hasPin")), true);

    station->dialogs().script(network_dialogs::removePin, true);
    await(page->clearPinFlow());
    EXPECT_EQ(health().status, 200);
    EXPECT_EQ(page->pinSubtitle(), WebServerPageBackend::noPinText);
    ASSERT_TRUE(waitUntil([&] { return snacks->shown().size() == 2; }));
    EXPECT_EQ(snacks->shown(), (QStringList{"PIN set successfully", "PIN removed"}));
}

} // namespace
