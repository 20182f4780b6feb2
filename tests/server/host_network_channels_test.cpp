// The host's network category and host-name channels, called through the app's clients
// the way the station calls them; the host-name record against avahi in the test namespace.
#include "mdns_hostname_channel.h"
#include "support/wait_until.h"
#include "native_print_log.h"
#include "network_channel.h"
#include "services/network_profile.h"
#include "server_test_util.h"

#include <QDir>
#include <QFile>
#include <QUuid>

using namespace servertest;
using testing_support::await;
using testing_support::waitUntil;

namespace {

// The host's "MDNSHostname: " lines while it lives.
struct HostLog {
    // Every line passed to the sink, kept in arrival order, so positions from indexOf can be
    // compared to check which message came first.
    std::vector<QString> lines;
    // The sink is added when the object is built, and the lambda holds this. The destructor
    // removes the sink again, so no line is delivered to an object that is gone.
    int sink = host::addLogSink([this](const QString &line) { lines.push_back(line); });
    ~HostLog() { host::removeLogSink(sink); }
    // A linear scan for an exact whole-line match that returns the first position or -1. Tests
    // check ">= 0" to mean "was logged" and use "< another index" to check order.
    qsizetype indexOf(const QString &text) const {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == text)
                return qsizetype(i);
        return -1;
    }
};

// Binds both host channels into the fixture's own registry. Calls made through `channels` then
// reach them by name, the same way the app's clients reach them.
class HostChannels : public ServerTest {
protected:
    void SetUp() override {
        // The base SetUp runs first, so HOME, the database and the system bus address are already
        // set when the channels are bound.
        ServerTest::SetUp();
        network.bind(channels);
        mdns.bind(channels);
    }
    // Invokes by channel and method name through the registry and blocks on the reply. The default
    // `arguments` is an invalid QVariant, which the "no argument" case of the register test
    // depends on.
    MethodReply call(const QString &channel, const QString &method, const QVariant &arguments = {}) {
        return await(channels.invokeMethod(channel, method, arguments));
    }
    host::NetworkChannel network;
    host::MdnsHostnameChannel mdns;
};

// A directory on PATH with stand-ins for commands this machine does not have.
class CommandDir {
public:
    // Saves PATH and replaces it with the temporary directory followed only by /usr/bin and /bin.
    // A script added here therefore shadows a real command of the same name in those two
    // directories.
    CommandDir() : _oldPath(qgetenv("PATH")) {
        qputenv("PATH", (_dir.path() + QStringLiteral(":/usr/bin:/bin")).toLocal8Bit());
    }
    // Puts the saved PATH back when the object goes out of scope, so later tests see the original
    // lookup.
    ~CommandDir() { qputenv("PATH", _oldPath); }
    // Writes the script under `name` with a /bin/sh shebang added at the front. If the file cannot
    // be opened, ASSERT_TRUE returns only from this function, not from the test.
    void add(const QString &name, const QByteArray &script) {
        QFile file(_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script);
        file.close();
        // Owner execute permission is what lets the file be found and run as a command through
        // PATH.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    // A QTemporaryDir removes its directory and the scripts in it when it is destroyed.
    QTemporaryDir _dir;
    QByteArray _oldPath;
};

} // namespace

TEST_F(HostChannels, NetworkCategoryWithoutNetworkManagerIsUnknown) {
    CommandDir commands; // neither nmcli nor firewall-cmd on PATH
    EXPECT_EQ(await(NetworkProfile::getNetworkProfile(&channels)), QStringLiteral("unknown"));
    EXPECT_EQ(call(host::kNetworkChannelName, QStringLiteral("getNetworkCategory")).kind,
              MethodReply::Kind::NotImplemented);
}

TEST(NetworkCategory, ZonesGiveTheCategory) {
    struct Case {
        QStringList zones;
        const char *category;
    };
    // One row per zone list. From the rows: a single public-type zone anywhere makes the result
    // "public", an empty zone string is skipped, and otherwise the last readable zone decides, so
    // "my-custom" last gives "unknown".
    const Case cases[] = {
        {{}, "unknown"},
        {{"home"}, "private"},
        {{"trusted"}, "private"},
        {{"drop"}, "public"},
        {{"home", "public"}, "public"},      // any public network decides
        {{"external", "home"}, "public"},
        {{"home", ""}, "private"},          // a zone nobody could read is skipped
        {{"home", "work", "dmz"}, "public"},
        {{"work", "my-custom"}, "unknown"}, // the last readable network decides
    };
    // The joined zone list is streamed into the failure message, so a failing row can be
    // identified.
    for (const Case &c : cases)
        EXPECT_EQ(host::NetworkChannel::categoryOfZones(c.zones), QString::fromLatin1(c.category))
            << c.zones.join(u',').toStdString();
}

TEST_F(HostChannels, NetworkCategoryReadsNetworkManagerAndFirewalld) {
    // Any nmcli call other than the three expected ones exits with status 10, and firewall-cmd
    // exits with 2 for anything but eth0. An unexpected invocation therefore shows up as a command
    // failure, not as data.
    CommandDir commands;
    // Two active connections: the wired one without a zone of its own (firewalld's zone of
    // its interface counts), the wireless one in the zone the test chooses.
    commands.add(QStringLiteral("nmcli"), R"(case "$*" in
  "-t -f UUID,DEVICE connection show --active") printf 'u-wired:eth0\nu-lo:lo\nu-wifi:wlan0\n' ;;
  "-g connection.zone connection show u-wired") printf '\n' ;;
  "-g connection.zone connection show u-wifi") printf '%s\n' "$WIFI_ZONE" ;;
  *) exit 10 ;;
esac
)");
    // The wired connection's empty connection.zone falls through to this call, so eth0 counts as
    // "home".
    commands.add(QStringLiteral("firewall-cmd"), R"(case "$1" in
  --get-zone-of-interface=eth0) echo home ;;
  *) exit 2 ;;
esac
)");
    // Eth0 is always "home", so the wireless zone decides. For example, WIFI_ZONE=public gives
    // "public" even next to "home", and "my-zone" gives "unknown".
    const char *zones[][2] = {{"home", "private"}, {"public", "public"}, {"my-zone", "unknown"}};
    for (const auto &[zone, category] : zones) {
        qputenv("WIFI_ZONE", zone);
        EXPECT_EQ(await(NetworkProfile::getNetworkProfile(&channels)), QString::fromLatin1(category)) << zone;
    }
    // Removed so that later tests in the same process do not inherit it.
    qunsetenv("WIFI_ZONE");
}

TEST_F(HostChannels, RegisterWithMissingArgumentsIsRefused) {
    struct Case {
        const char *what;
        QVariant arguments;
        const char *message;
    };
    // Anything that is not a map fails first with "Missing arguments". A map fails with "Missing
    // hostname or ipAddress" when either value is absent, empty, null or not text; the integer 5
    // counts as not text.
    const Case cases[] = {
        {"no argument", QVariant(), "Missing arguments"},
        {"a list", QVariantList{"host", "10.0.0.1"}, "Missing arguments"},
        {"empty map", QVariantMap{}, "Missing hostname or ipAddress"},
        {"no address", QVariantMap{{"hostname", "station"}}, "Missing hostname or ipAddress"},
        {"empty host name", QVariantMap{{"hostname", ""}, {"ipAddress", "10.0.0.1"}}, "Missing hostname or ipAddress"},
        {"null host name", QVariantMap{{"hostname", QVariant()}, {"ipAddress", "10.0.0.1"}},
         "Missing hostname or ipAddress"},
        {"host name not a text", QVariantMap{{"hostname", 5}, {"ipAddress", "10.0.0.1"}},
         "Missing hostname or ipAddress"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must give INVALID_ARGS with exactly its message and no details payload.
        const MethodReply reply = call(host::kMdnsHostnameChannelName, QStringLiteral("register"), c.arguments);
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.code, QStringLiteral("INVALID_ARGS"));
        EXPECT_EQ(reply.message, QString::fromLatin1(c.message));
        EXPECT_FALSE(reply.details.isValid());
    }
    // A method name the channel does not handle answers NotImplemented, not INVALID_ARGS.
    EXPECT_EQ(call(host::kMdnsHostnameChannelName, QStringLiteral("publish")).kind, MethodReply::Kind::NotImplemented);
}

TEST_F(HostChannels, RegisterAndUnregisterAgainstAvahi) {
    // Needs the avahi fixture's environment; without ADDRESS no registration can be resolved.
    ASSERT_FALSE(avahiEnv("ADDRESS").isEmpty()) << "the avahi fixture did not run";
    const QString address = avahiEnv("ADDRESS");
    // Id128 gives 32 hex digits with no braces, and the first 8 make a fresh name per run, for
    // example "vwname-1a2b3c4d". This keeps records from earlier runs from matching.
    const QString first = QStringLiteral("vwname-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString second = first + QStringLiteral("-b");
    HostLog log;

    EXPECT_TRUE(await(MDNSHostname::isBonjourAvailable(&channels)));
    // Nothing registered: unregister answers and logs nothing.
    EXPECT_TRUE(call(host::kMdnsHostnameChannelName, QStringLiteral("unregister")).isSuccess());
    // With nothing registered, unregister still succeeds but must not log an unregistration.
    EXPECT_EQ(log.indexOf(QStringLiteral("MDNSHostname: Unregistered hostname")), -1);

    ASSERT_TRUE(await(MDNSHostname::registerHostname(first, address, &channels)));
    // Both the registration line and the daemon's confirmation line must appear before the name is
    // resolved.
    EXPECT_GE(log.indexOf(QStringLiteral("MDNSHostname: Registered %1.local. -> %2").arg(first, address)), 0);
    EXPECT_GE(log.indexOf(QStringLiteral("MDNSHostname: Record registration confirmed")), 0);
    EXPECT_EQ(resolve(first + QStringLiteral(".local")), address);

    // A second registration replaces the first.
    ASSERT_TRUE(await(MDNSHostname::registerHostname(second, address, &channels)));
    // The old record's removal must be logged before the new name's registration line.
    const qsizetype dropped = log.indexOf(QStringLiteral("MDNSHostname: Unregistered hostname"));
    EXPECT_GE(dropped, 0);
    EXPECT_LT(dropped, log.indexOf(QStringLiteral("MDNSHostname: Registered %1.local. -> %2").arg(second, address)));
    EXPECT_EQ(resolve(second + QStringLiteral(".local")), address);
    // Polled rather than checked once, because the withdrawn name may still resolve for a while
    // after the call returns.
    EXPECT_TRUE(waitUntil([&] { return resolve(first + QStringLiteral(".local")).isEmpty(); }));

    // Not an IPv4 address: false, and the earlier record is gone all the same.
    EXPECT_FALSE(await(MDNSHostname::registerHostname(first, QStringLiteral("fe80::1"), &channels)));
    EXPECT_GE(log.indexOf(QStringLiteral("MDNSHostname: Invalid IP address: fe80::1")), 0);
    EXPECT_TRUE(waitUntil([&] { return resolve(second + QStringLiteral(".local")).isEmpty(); }));

    // A record the daemon refuses is reported false: never a success it did not give.
    EXPECT_FALSE(await(MDNSHostname::registerHostname(QString(70, u'n'), address, &channels)));
    EXPECT_GE(log.indexOf(QStringLiteral("MDNSHostname: Failed to register A record: Invalid host name")), 0);

    ASSERT_TRUE(await(MDNSHostname::registerHostname(first, address, &channels)));
    // Unregister is awaited through the client; the test then polls until the name stops
    // resolving.
    await(MDNSHostname::unregister(&channels));
    EXPECT_TRUE(waitUntil([&] { return resolve(first + QStringLiteral(".local")).isEmpty(); }));
}
