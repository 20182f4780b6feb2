// The subnet scan, in a network namespace that each test makes for itself (nothing here
// reaches a real network): a /24 on a veth pair with two fake capture apps and a plain TCP
// listener is scanned, its progress reported, and the scan stops when the controller goes.
#include "controllers/devices_controller.h"

#include "fake_capture_app.h"

#include "platform/database.h"
#include "support/test_support.h"

#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <sched.h>

using namespace devices_test;
using testing_support::await;

namespace {

bool run(const QStringList &args) {
    QProcess ip;
    ip.start(QStringLiteral("ip"), args);
    return ip.waitForFinished(20'000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

// A /24 on a veth pair in the namespace: prefix.1 on one end, the given hosts on the other.
class TestSubnet {
public:
      TestSubnet(QString name, QString prefix, const QList<int> &hosts) : _name(std::move(name)) {
        const QString peer = _name + QStringLiteral("p");
        run({QStringLiteral("link"), QStringLiteral("del"), _name});
        ok = run({QStringLiteral("link"), QStringLiteral("add"), _name, QStringLiteral("type"), QStringLiteral("veth"),
                  QStringLiteral("peer"), QStringLiteral("name"), peer}) &&
             run({QStringLiteral("addr"), QStringLiteral("add"), prefix + QStringLiteral(".1/24"), QStringLiteral("dev"), _name});
        for (int host : hosts)
            ok = ok && run({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("%1.%2/24").arg(prefix).arg(host),
                            QStringLiteral("dev"), peer});
        ok = ok && run({QStringLiteral("link"), QStringLiteral("set"), _name, QStringLiteral("up")}) &&
             run({QStringLiteral("link"), QStringLiteral("set"), peer, QStringLiteral("up")});
    }
    ~TestSubnet() { run({QStringLiteral("link"), QStringLiteral("del"), _name}); }
    bool ok = false;

private:
    QString _name;
};

class SubnetScan : public testing_support::TempHomeTest {
protected:
    void SetUp() override {
        // A fresh, empty network namespace for this process (each test runs in a process
        // of its own): only the test's own addresses exist in it.
        if (::unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "cannot make a network namespace (needs root)";
        ASSERT_TRUE(run({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}));
    }
    std::unique_ptr<DevicesController> make() {
        DevicesControllerOptions options;
        options.autoStart = false;
        options.usbLibrary.clear();
        options.subnetScan = true;
        return await(DevicesController::create(db, std::move(options)));
    }
    std::optional<Device> named(DevicesController &devices, const QString &name) {
        for (const Device &d : devices.devices.value())
            if (d.name == name)
                return d;
        return std::nullopt;
    }

    Database db{home.dataFolder() + QStringLiteral("/.velloway.db")};
    testing_support::LogCapture log;
};

} // namespace

TEST_F(SubnetScan, SubnetScanFindsAppsOnALocal24AndSkipsOtherListeners) {
    TestSubnet subnet(QStringLiteral("vsa0"), QStringLiteral("10.77.3"), {5, 9, 77});
    ASSERT_TRUE(subnet.ok);
    FakeCaptureApp first("10.77.3.5", 6000), second("10.77.3.77", 6000);
    ASSERT_TRUE(first.listening() && second.listening());
    QTcpServer other; // accepts TCP on 6000 but is no capture app
    ASSERT_TRUE(other.listen(QHostAddress(QStringLiteral("10.77.3.9")), 6000));

    auto devices = make();
    QList<int> progress;
    QObject::connect(&devices->subnetScanProgress, &ReactiveBase::changed,
                     [&] { progress << devices->subnetScanProgress.value(); });
    const int found = await(devices->_scanSubnet());
    EXPECT_EQ(found, 2);
    ASSERT_TRUE(named(*devices, QStringLiteral("Device at 10.77.3.5")));
    ASSERT_TRUE(named(*devices, QStringLiteral("Device at 10.77.3.77")));
    EXPECT_EQ(named(*devices, QStringLiteral("Device at 10.77.3.5"))->id, QStringLiteral("10.77.3.5_6000"));
    EXPECT_FALSE(named(*devices, QStringLiteral("Device at 10.77.3.9")));
    EXPECT_TRUE(log.contains(QStringLiteral("TCP hit at 10.77.3.9:6000 but not a Quillon device, skipping")));
    // Both ends of the pair are on 10.77.3: the prefix is scanned once.
    EXPECT_EQ(log.lines().filter(QStringLiteral("Scanning subnet 10.77.3.1-254 for port 6000...")).size(), 1);
    EXPECT_TRUE(progress.contains(25));
    EXPECT_TRUE(progress.contains(254));
    EXPECT_FALSE(devices->isScanningSubnet.value());
    devices->dispose();
}

TEST_F(SubnetScan, SubnetScanStopsAtTheNextBatchWhenTheControllerIsDisposed) {
    TestSubnet subnet(QStringLiteral("vsb0"), QStringLiteral("10.77.4"), {200});
    ASSERT_TRUE(subnet.ok);
    FakeCaptureApp late("10.77.4.200", 6000);
    auto devices = make();
    int lastProgress = 0;
    QObject::connect(&devices->subnetScanProgress, &ReactiveBase::changed, [&] {
        lastProgress = devices->subnetScanProgress.value();
        if (lastProgress == 25)
            devices->dispose();
    });
    await(devices->_scanSubnet());
    EXPECT_EQ(lastProgress, 25);
    EXPECT_FALSE(log.contains(QStringLiteral("Subnet scan complete")));
    EXPECT_FALSE(named(*devices, QStringLiteral("Device at 10.77.4.200")));
}
