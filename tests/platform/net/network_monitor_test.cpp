// NetworkMonitor: interface kinds, the interface list, and change signals from the kernel
// in a network namespace of its own (a veth pair appears, gets an address, goes).
#include "net_test_util.h"
#include "platform/network_monitor.h"
#include "support/wait_until.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

using testing_support::keepTurning;
using testing_support::waitUntil;
using namespace std::chrono_literals;

namespace {

using Kind = NetworkInterfaceInfo::Kind;

// Each row pairs Qt's interface type, the name, the device type and the physical flag with the
// expected kind. The same Qt type can end up as a different kind. For example, "wlp2s0" reports
// Ethernet, but its "wlan" device type makes it Wifi. "veth1" has no device type and is not
// physical, so it becomes Other.
TEST(NetworkMonitor, ClassifiesInterfaceKinds) {
    struct Case {
        QNetworkInterface::InterfaceType type;
        const char *name, *devType;
        bool physical;
        Kind expected;
    } cases[] = {
        {QNetworkInterface::Ethernet, "enp3s0", "", true, Kind::Ethernet},
        {QNetworkInterface::Ethernet, "eth0", "", true, Kind::Ethernet},
        {QNetworkInterface::Ethernet, "wlp2s0", "wlan", true, Kind::Wifi},
        {QNetworkInterface::Wifi, "wlan0", "", true, Kind::Wifi},
        {QNetworkInterface::Ethernet, "wwan0", "wwan", true, Kind::Mobile},
        {QNetworkInterface::Ppp, "ppp0", "", false, Kind::Mobile},
        {QNetworkInterface::Ethernet, "br0", "bridge", false, Kind::Other},
        {QNetworkInterface::Ethernet, "veth1", "", false, Kind::Other},
        {QNetworkInterface::Virtual, "tun0", "", false, Kind::Other},
        {QNetworkInterface::Loopback, "lo", "", false, Kind::Other},
    };
    // All rows share one assertion, so streaming c.name identifies the failing row.
    for (const Case &c : cases)
        EXPECT_EQ(NetworkMonitor::classify(c.type, c.name, c.devType, c.physical), c.expected) << c.name;
    EXPECT_EQ(NetworkMonitor::kindName(Kind::Wifi), "wifi");
}

TEST(NetworkMonitor, ListsLoopbackButNeverCountsItAsAConnection) {
    bool sawLoopback = false;
    for (const NetworkInterfaceInfo &i : NetworkMonitor::interfaces()) {
        if (!i.loopback)
            continue;
        sawLoopback = true;
        EXPECT_TRUE(i.ipv4.contains(QHostAddress("127.0.0.1")));
        EXPECT_EQ(i.kind, Kind::Other);
    }
    EXPECT_TRUE(sawLoopback);
}

TEST(NetworkMonitor, SignalsOnceForABurstOfKernelChanges) {
    // The test runs in two passes. As root, the first pass starts this program again under
    // `unshare --net` with the marker variable set, then judges only the child's exit code and
    // gtest output. The child sees the variable and runs the body below in an empty namespace. Its
    // veth pair and kernel events therefore touch no real interface.
    if (!qEnvironmentVariableIsSet("VELLOWAY_NET_OWN_NAMESPACE")) {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root for a network namespace";
        // Run this test again inside a fresh, private network namespace.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELLOWAY_NET_OWN_NAMESPACE", "1");
        child.setProcessEnvironment(env);
        // The gtest filter limits the child to this one test, which is why the parent looks for "1
        // test" passed.
        child.start("unshare", {"--net", QCoreApplication::applicationFilePath(),
                                "--gtest_filter=NetworkMonitor.SignalsOnceForABurstOfKernelChanges"});
        // The wait is bounded at 60 s, so a hung child fails the assertion instead of blocking the
        // suite.
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }

    // The four ip commands below make several kernel changes in quick succession. The monitor is
    // expected to merge them into one changed signal, and the wait after the first signal checks
    // that no second one follows.
    NetworkMonitor monitor(150);
    ASSERT_TRUE(monitor.isListening());
    QSignalSpy changed(&monitor, &NetworkMonitor::changed);
    auto ip = [](const QStringList &args) { return QProcess::execute("ip", args); };
    ASSERT_EQ(ip({"link", "add", "vmon0", "type", "veth", "peer", "name", "vmon1"}), 0);
    ASSERT_EQ(ip({"addr", "add", "10.77.0.1/24", "dev", "vmon0"}), 0);
    ASSERT_EQ(ip({"link", "set", "vmon0", "up"}), 0);
    ASSERT_EQ(ip({"link", "set", "vmon1", "up"}), 0);
    ASSERT_TRUE(waitUntil([&] { return changed.count() >= 1; }));
    keepTurning(400ms); // a second signal would come by now
    EXPECT_EQ(changed.count(), 1);

    bool found = false;
    for (const NetworkInterfaceInfo &i : NetworkMonitor::interfaces()) {
        if (i.name != "vmon0")
            continue;
        found = true;
        EXPECT_TRUE(i.up);
        EXPECT_EQ(i.ipv4, QList<QHostAddress>{QHostAddress("10.77.0.1")});
        EXPECT_EQ(i.kind, Kind::Other); // a veth is no ethernet card
    }
    EXPECT_TRUE(found);

    // Clearing before each step means the following waitUntil sees only signals caused by that
    // step. The steps are deleting the address, then deleting the link, which also removes its
    // peer vmon1.
    changed.clear();
    ASSERT_EQ(ip({"addr", "del", "10.77.0.1/24", "dev", "vmon0"}), 0);
    EXPECT_TRUE(waitUntil([&] { return changed.count() >= 1; }));
    changed.clear();
    ASSERT_EQ(ip({"link", "del", "vmon0"}), 0);
    EXPECT_TRUE(waitUntil([&] { return changed.count() >= 1; }));
}

} // namespace
