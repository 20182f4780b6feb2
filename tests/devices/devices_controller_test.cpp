// The devices controller on a real database: how devices are merged, enabled and
// remembered across restarts, health checks against a fake capture app on loopback, the
// known-device scan, and the USB pass through the real bridge library with a fake usbmuxd
// and a fake iproxy.
#include "../support/event_wait.h"
#include "controllers/devices_controller.h"

#include "fake_capture_app.h"
#include "fake_usbmuxd.h"
#include "usb_test_support.h"

#include "platform/clock.h"
#include "platform/database.h"
#include "platform/network_monitor.h"
#include "support/test_support.h"
#include "support/wait_until.h"
#include "tetherkit/tether_link.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace devices_test;
using nlohmann::ordered_json;
using testing_support::await;
using testing_support::keepTurning;
using testing_support::waitUntil;
using namespace std::chrono_literals;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &value, std::ostream *os) { *os << '"' << value.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

Device wireless(const QString &name, const QString &host, int port = 6000) {
    Device d;
    d.id = QStringLiteral("%1_%2").arg(host).arg(port);
    d.name = name;
    d.host = host;
    d.port = port;
    d.connection = DeviceConnection::wireless;
    d.isLinkLocal = isLinkLocalIpv4(host);
    return d;
}

Device usb(const QString &udid, const QString &name, int port) {
    Device d;
    d.id = udid;
    d.name = name;
    d.host = QStringLiteral("127.0.0.1");
    d.port = port;
    d.connection = DeviceConnection::usb;
    return d;
}

struct Toast {
    int kind;
    QString title;
    int closeAfterMs;
};

class DevicesTest : public testing_support::TempHomeTest {
protected:
    void TearDown() override {
        if (devices)
            devices->dispose();
    }
    std::unique_ptr<DevicesController> make(DevicesControllerOptions options = {}) {
        options.autoStart = false;
        if (options.usbLibrary == QStringLiteral("libtetherlink.so") && !useUsb)
            options.usbLibrary.clear();
        options.subnetScan = false;
        auto controller = await(DevicesController::create(db, std::move(options)));
        QObject::connect(controller.get(), &DevicesController::toastRequested,
                         [this](int, int kind, const QString &title, const QString &, int ms) {
                             toasts.push_back({kind, title, ms});
                         });
        return controller;
    }
    QStringList names() const {
        QStringList list;
        for (const Device &d : devices->devices.value())
            list << d.name;
        return list;
    }
    QStringList stored(const char *record) {
        QStringList list;
        for (const auto &item : db.store(DevicesController::enabledStore).get(QString::fromLatin1(record)).value_or(ordered_json::array()))
            list << QString::fromStdString(item.get<std::string>());
        return list;
    }

    bool useUsb = false;
    Database db{home.dataFolder() + QStringLiteral("/.velloway.db")};
    testing_support::LogCapture log;
    std::unique_ptr<DevicesController> devices;
    std::vector<Toast> toasts;
};

} // namespace

TEST_F(DevicesTest, NamesUpgradeInPlaceAndSameNamedDevicesMergeToThePreferredOne) {
    devices = make();
    // Found by a scan, disabled by the operator, then announced by name on the same address.
    const Device scanned = wireless(QStringLiteral("Device at 192.168.1.20"), QStringLiteral("192.168.1.20"));
    devices->add(scanned);
    devices->setEnabled(scanned, false, true);
    devices->add(wireless(QStringLiteral("iPad Booth"), QStringLiteral("192.168.1.20")));
    ASSERT_EQ(devices->devices.value().size(), 1u);
    EXPECT_EQ(devices->devices.value()[0].name, QStringLiteral("iPad Booth"));
    EXPECT_EQ(devices->devices.value()[0].id, QStringLiteral("192.168.1.20_6000"));
    EXPECT_EQ(stored("disabled-by-user"), QStringList{QStringLiteral("iPad Booth")});
    const ordered_json known = *db.store(DevicesController::knownDevicesStore).get(QStringLiteral("192.168.1.20"));
    EXPECT_EQ(known["name"], "iPad Booth");
    EXPECT_EQ(known["port"], 6000);
    // A later scan of the same address keeps the name.
    devices->_addScannedDevice(QStringLiteral("192.168.1.20"), 6000);
    EXPECT_EQ(names(), QStringList{QStringLiteral("iPad Booth")});

    // The same device over USB (its name normalises alike) takes the place of the network
    // entry; an enabled network entry passes its enabled state on.
    devices->setEnabled(devices->devices.value()[0], true, true);
    devices->add(usb(QStringLiteral("UDID-1"), QStringLiteral("IPAD-booth"), 5100));
    ASSERT_EQ(devices->devices.value().size(), 1u);
    EXPECT_TRUE(devices->devices.value()[0].isUsb());
    EXPECT_TRUE(devices->isEnabled(QStringLiteral("UDID-1")));
    EXPECT_FALSE(devices->isEnabled(QStringLiteral("192.168.1.20_6000")));
    // The network entry cannot push the USB one out again.
    devices->add(wireless(QStringLiteral("iPad Booth"), QStringLiteral("192.168.1.21")));
    EXPECT_TRUE(devices->devices.value()[0].isUsb());

    // Two network entries of one name: the link-local one wins, else the first listed.
    devices->add(wireless(QStringLiteral("Cam"), QStringLiteral("10.0.0.2")));
    devices->add(wireless(QStringLiteral("cam"), QStringLiteral("169.254.3.4")));
    devices->add(wireless(QStringLiteral("Roamer"), QStringLiteral("10.0.0.7")));
    devices->add(wireless(QStringLiteral("ROAMER"), QStringLiteral("10.0.0.8")));
    QStringList hosts;
    for (const Device &d : devices->devices.value())
        hosts << d.host;
    EXPECT_EQ(hosts, (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("169.254.3.4"), QStringLiteral("10.0.0.7")}));

    // Only new devices are announced; a merge is not.
    QStringList titles;
    for (const Toast &t : toasts)
        titles << t.title;
    EXPECT_EQ(titles, (QStringList{QStringLiteral("'Device at 192.168.1.20' connected"), QStringLiteral("'Cam' connected"),
                                   QStringLiteral("'Roamer' connected")}));
}

TEST_F(DevicesTest, NamesFromTheNetworkAreEscapedInNoticesAndLogLines) {
    // A device's own name (a phone's, a DNS-SD service's) may carry line breaks and terminal
    // codes: they show escaped, never as a line of their own.
    devices = make();
    devices->add(wireless(QStringLiteral("Cam\n[events] forged\x1b[2J"), QStringLiteral("10.0.0.2")));
    devices->add(wireless(QStringLiteral("cam\n[events] forged\x1b[2J"), QStringLiteral("169.254.3.4")));
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].title, QStringLiteral("'Cam\\n[events] forged\\x1b[2J' connected"));
    EXPECT_TRUE(log.contains(QStringLiteral("Replaced device \"cam\\n[events] forged\\x1b[2J\"")));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QChar(0x1b))) << line.toStdString();
}

TEST_F(DevicesTest, EnabledSetAndOperatorChoicesSurviveARestart) {
    db.store(DevicesController::enabledStore)
        .put(QStringLiteral("current"), ordered_json{"srv-192.168.1.20-6000", "srv-abc", "10.0.0.9_6000"});
    devices = make();
    EXPECT_EQ(devices->enabled(), (QStringList{QStringLiteral("192.168.1.20_6000"), QStringLiteral("srv-abc"),
                                               QStringLiteral("10.0.0.9_6000")}));
    EXPECT_EQ(stored("current"), devices->enabled());

    const Device booth = wireless(QStringLiteral("Booth"), QStringLiteral("10.0.0.5"));
    const Device roamer = wireless(QStringLiteral("Roamer"), QStringLiteral("10.0.0.6"));
    devices->add(booth);
    devices->add(roamer);
    devices->setEnabled(roamer, false, true);
    // Not listed: nothing changes and nothing is written.
    devices->setEnabled(wireless(QStringLiteral("Ghost"), QStringLiteral("10.0.0.99")), true, true);
    EXPECT_FALSE(devices->isEnabled(QStringLiteral("10.0.0.99_6000")));
    devices->setShowDeviceNotifications(false);
    devices->dispose();
    toasts.clear();

    devices = make();
    EXPECT_TRUE(devices->isEnabled(booth.id));
    EXPECT_FALSE(devices->isEnabled(roamer.id));
    EXPECT_FALSE(devices->showDeviceNotifications.value());
    // Discovery finds the disabled device again, at a new address: it stays off, and no
    // notice shows with notifications off.
    devices->add(booth);
    devices->add(wireless(QStringLiteral("Roamer"), QStringLiteral("10.0.0.16")));
    EXPECT_TRUE(devices->isEnabled(booth.id));
    EXPECT_FALSE(devices->isEnabled(QStringLiteral("10.0.0.16_6000")));
    EXPECT_TRUE(toasts.empty());
    // The operator turns it on again: the name leaves the disabled list.
    devices->setDeviceEnabled(QStringLiteral("10.0.0.16_6000"), true);
    EXPECT_TRUE(devices->isEnabled(QStringLiteral("10.0.0.16_6000")));
    EXPECT_TRUE(stored("disabled-by-user").isEmpty());
}

TEST_F(DevicesTest, NetworkDeviceGoesAfterThreeFailedHealthChecksUsbDeviceStays) {
    auto app = std::make_unique<FakeCaptureApp>();
    ASSERT_TRUE(app->listening());
    devices = make();
    const Device booth = wireless(QStringLiteral("Booth"), QStringLiteral("127.0.0.1"), app->port());
    const Device phone = usb(QStringLiteral("UDID-9"), QStringLiteral("Phone"), testing_support::freeLoopbackPort());
    devices->add(booth);
    devices->add(phone);
    // A loopback address is not remembered.
    EXPECT_FALSE(db.store(DevicesController::knownDevicesStore).contains(QStringLiteral("127.0.0.1")));

    await(devices->_healthCheckDevices());
    EXPECT_EQ(devices->_healthFailures.value(booth.id), 0);
    EXPECT_EQ(devices->_healthFailures.value(phone.id), 1);
    app->stop();
    await(devices->_healthCheckDevices());
    await(devices->_healthCheckDevices());
    EXPECT_EQ(devices->devices.value().size(), 2u);
    EXPECT_TRUE(log.contains(QStringLiteral("Device Booth health check failed (2/3)")));
    await(devices->_healthCheckDevices());
    EXPECT_EQ(names(), QStringList{QStringLiteral("Phone")});
    EXPECT_FALSE(devices->isEnabled(booth.id));
    EXPECT_TRUE(log.contains(QStringLiteral("Device Booth failed 3 health checks, removing")));
    EXPECT_TRUE(log.contains(QStringLiteral("Device Phone (USB) health probe failed (#4) -- keeping")));
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.back().title, QStringLiteral("'Booth' disconnected"));
    EXPECT_EQ(toasts.back().kind, DevicesController::Error);
    EXPECT_EQ(toasts.back().closeAfterMs, 0);
}

TEST_F(DevicesTest, KnownDeviceScanProbesRememberedAddressesAndOldOnesArePruned) {
    FakeCaptureApp app;
    ASSERT_TRUE(app.listening());
    const qint64 now = clock_now::nowMs();
    Store known = db.store(DevicesController::knownDevicesStore);
    known.put(QStringLiteral("127.0.0.1"), ordered_json{{"lastSeen", now}, {"port", app.port()}});
    known.put(QStringLiteral("127.0.0.2"), ordered_json{{"lastSeen", now}, {"name", "Silent"},
                                                        {"port", testing_support::freeLoopbackPort()}});
    known.put(QStringLiteral("10.9.9.9"), ordered_json{{"lastSeen", now - 31LL * 24 * 3600 * 1000}});
    known.put(QStringLiteral("10.9.9.10"), ordered_json{{"name", "No date"}});
    devices = make();
    EXPECT_FALSE(known.contains(QStringLiteral("10.9.9.9")));
    EXPECT_FALSE(known.contains(QStringLiteral("10.9.9.10")));
    EXPECT_TRUE(log.contains(QStringLiteral("Pruned 2 stale known device(s) older than 30 days")));

    EXPECT_EQ(await(devices->_scanKnownDevices()), 1);
    ASSERT_EQ(devices->devices.value().size(), 1u);
    const Device found = devices->devices.value()[0];
    EXPECT_EQ(found.name, QStringLiteral("Device at 127.0.0.1"));
    EXPECT_EQ(found.id, QStringLiteral("127.0.0.1_%1").arg(app.port()));
    EXPECT_TRUE(found.autoRemove);
    EXPECT_TRUE(devices->isEnabled(found.id));
}

TEST_F(DevicesTest, InterfaceTypesFollowLinuxNamesAndVirtualAdaptersAreSkipped) {
    const std::vector<std::pair<const char *, const char *>> types{
        {"wlp2s0", "Wi-Fi"}, {"wlan0", "Wi-Fi"}, {"enp3s0", "Ethernet"}, {"eth0", "Ethernet"},
        {"eno1", "Ethernet"}, {"docker0", "Unknown"}, {"usb0", "Unknown"}};
    for (const auto &[name, type] : types)
        EXPECT_EQ(DeviceNetworkInterface::typeForName(QString::fromLatin1(name)), QString::fromLatin1(type)) << name;
    for (const char *name : {"veth1a2b", "br-5f3c", "virbr0", "docker0", "tailscale0", "vboxnet0"})
        EXPECT_TRUE(DevicesController::_isVirtualAdapter(QString::fromLatin1(name))) << name;
    for (const char *name : {"wlp2s0", "enp3s0", "eth0"})
        EXPECT_FALSE(DevicesController::_isVirtualAdapter(QString::fromLatin1(name))) << name;
    const DeviceNetworkInterface info{QStringLiteral("enx00"), {QStringLiteral("169.254.1.2")}, true,
                                      QStringLiteral("Ethernet")};
    EXPECT_EQ(info.toString(), QStringLiteral("enx00 (Ethernet): 169.254.1.2 [Link-Local]"));
}

TEST_F(DevicesTest, SubnetScanSwitch) {
    devices = make();
    EXPECT_FALSE(devices->subnetScanAllowed()); // this test's option
    DevicesControllerOptions options;
    options.autoStart = false;
    options.usbLibrary.clear();
    auto fromSettings = await(DevicesController::create(db, options));
    // Outside a test namespace the tests' environment switches it off.
    EXPECT_EQ(qEnvironmentVariable("VELLOWAY_SUBNET_SCAN"), QStringLiteral("0"));
    EXPECT_FALSE(fromSettings->subnetScanAllowed());
    EXPECT_EQ(await(fromSettings->_scanSubnet()), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Subnet scan: switched off")));
    qunsetenv("VELLOWAY_SUBNET_SCAN");
    EXPECT_TRUE(fromSettings->subnetScanAllowed());
    db.store(DevicesController::settingsStore).put(DevicesController::subnetScanKey, false);
    EXPECT_FALSE(fromSettings->subnetScanAllowed());
    qputenv("VELLOWAY_SUBNET_SCAN", "0");
    fromSettings->dispose();
}

TEST_F(DevicesTest, UsbDeviceGetsItsNameAndOwnForwardAndGoesAfterThreeMissedPasses) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string udid = "00008101000a1b2c3d4e5f60718293a4b5c6d7e8";
    const std::string recordPath = folder + "/iproxy-record";
    usbtest::EnvGuard program("USBMUX_IPROXY_PATH", std::string(FAKE_IPROXY_PATH));
    usbtest::EnvGuard record("FAKE_IPROXY_RECORD", recordPath);
    auto mux = std::make_unique<FakeUsbmuxd>(folder, std::vector<FakeMuxDevice>{{7, 0x12a8, udid, "USB", "Booth iPhone", true}});
    usbtest::EnvGuard address("USBMUXD_SOCKET_ADDRESS", mux->address());
    useUsb = true;
    devices = make();
    ASSERT_TRUE(devices->usbMux() && devices->usbMux()->isAvailable());

    await(devices->_discoverUsb());
    ASSERT_EQ(devices->devices.value().size(), 1u);
    const Device phone = devices->devices.value()[0];
    EXPECT_EQ(phone.id, QString::fromStdString(udid));
    EXPECT_EQ(phone.name, QStringLiteral("Booth iPhone"));
    EXPECT_EQ(phone.host, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(phone.isUsb());
    EXPECT_TRUE(devices->isEnabled(phone.id));
    ASSERT_TRUE(phone.proxy);
    ASSERT_TRUE(waitUntil([&] { return !usbtest::readRecord(recordPath).empty(); }));
    const auto started = usbtest::readRecord(recordPath);
    EXPECT_EQ(started.at("args"), std::to_string(phone.port) + " 6000 -u " + udid);
    const pid_t forward = std::stoi(started.at("pid"));
    // A second pass with the device still there changes nothing.
    await(devices->_discoverUsb());
    EXPECT_EQ(devices->devices.value().size(), 1u);

    // Unplugged: kept through two passes, gone at the third with its forward stopped.
    mux.reset(); // its socket goes with it
    mux = std::make_unique<FakeUsbmuxd>(folder, std::vector<FakeMuxDevice>{});
    await(devices->_discoverUsb());
    await(devices->_discoverUsb());
    EXPECT_EQ(devices->devices.value().size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("[USB] Booth iPhone missing this cycle (2/3), keeping")));
    EXPECT_FALSE(usbtest::processGone(forward));
    await(devices->_discoverUsb());
    EXPECT_TRUE(devices->devices.value().empty());
    EXPECT_TRUE(log.contains(QStringLiteral("[USB] Booth iPhone absent for 3 cycles, removing")));
    EXPECT_TRUE(phone.proxy->closed());
    EXPECT_TRUE(waitUntil([&] { return usbtest::processGone(forward); }));
}

TEST_F(DevicesTest, CyclesRearmUntilPausedAndTheWarningShowsOnceAtThreeFailures) {
    DevicesControllerOptions options;
    options.dnsSdProgram = home.path() + QStringLiteral("/no-such-dns-sd");
    options.intervalNoFailures = options.intervalFewFailures = options.intervalManyFailures =
        std::chrono::milliseconds(20);
    devices = make(options);
    EXPECT_FALSE(devices->discoveryScheduled());
    devices->startDiscovery();
    EXPECT_TRUE(devices->discoveryScheduled());
    ASSERT_TRUE(waitUntil([&] { return devices->consecutiveFailures.value() >= 5; }));
    devices->stopTimer();
    EXPECT_FALSE(devices->discoveryScheduled());
    ASSERT_TRUE(waitUntil([&] { return !devices->isDiscovering.value(); }));
    const int attempts = devices->discoveryAttempts.value();
    keepTurning(300ms);
    EXPECT_EQ(devices->discoveryAttempts.value(), attempts);
    EXPECT_TRUE(devices->lastError.value().has_value());
    int warnings = 0;
    for (const Toast &t : toasts)
        warnings += t.title == QStringLiteral("Device Discovery Issues") ? 1 : 0;
    EXPECT_EQ(warnings, 1);

    // A retry clears the count; while the kiosk is shown no notice appears.
    devices->dispose();
    toasts.clear();
    options.kioskActive = [] { return true; };
    devices = make(options);
    for (int i = 0; i < 3; ++i)
        await(devices->discover());
    EXPECT_EQ(devices->consecutiveFailures.value(), 3);
    devices->add(wireless(QStringLiteral("Booth"), QStringLiteral("10.0.0.5")));
    EXPECT_TRUE(toasts.empty());
    await(devices->retryDiscovery());
    EXPECT_EQ(devices->consecutiveFailures.value(), 1);
}
