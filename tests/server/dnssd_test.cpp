// DNS-SD against avahi in the test namespace: the publisher, seen by avahi-browse and
// avahi-resolve; and the web server controller publishing "_http._tcp" and its host name,
// anew after a network change, and withdrawing both on stop.
#include "mdns_hostname_channel.h"
#include "support/wait_until.h"
#include "native_print_log.h"
#include "server_test_util.h"

#include "platform/dnssd_publisher.h"
#include "platform/network_monitor.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QUuid>

using namespace servertest;
using testing_support::await;
using testing_support::LogCapture;
using testing_support::waitUntil;

namespace {

QString uniqueName(const QString &prefix) {
    return prefix + QUuid::createUuid().toString(QUuid::Id128).left(8);
}

// Resolved avahi-browse lines of a type: =;iface;proto;name;type;domain;host;address;port;txt
QList<QStringList> browse(const QString &type) {
    return testing_support::avahiBrowseResolved(type, 20'000);
}

// avahi-browse's form of an instance name: "." as "\.", other punctuation and spaces as
// "\" and their decimal code ("a b#" -> "a\032b\035").
QString browsedName(const QString &name) {
    QString out;
    for (const QChar c : name) {
        if (c.isLetterOrNumber() || c == u'-' || c == u'_')
            out += c;
        else if (c == u'.' || c == u'\\')
            out += u'\\' + QString(c);
        else
            out += QStringLiteral("\\%1").arg(int(c.unicode()), 3, 10, QLatin1Char('0'));
    }
    return out;
}

std::optional<QStringList> browsedInstance(const QString &type, const QString &name) {
    for (const QStringList &fields : browse(type))
        if (fields[3] == browsedName(name))
            return fields;
    return std::nullopt;
}

class DnsSd : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        ASSERT_FALSE(avahiEnv("DBUS_SYSTEM_BUS_ADDRESS").isEmpty()) << "the avahi fixture did not run";
        address = avahiEnv("ADDRESS");
    }
    QString address;
};

} // namespace

TEST_F(DnsSd, PublishedEntriesAreBrowsedResolvedAndWithdrawn) {
    DnsSdPublisher publisher;
    const QString name = uniqueName(QStringLiteral("Velloway test "));
    const QString host = uniqueName(QStringLiteral("vwhost-")) + QStringLiteral(".local");

    DnsSdService service;
    service.name = name;
    service.type = QStringLiteral("_ipp._tcp");
    service.subtypes = {QStringLiteral("_universal")};
    service.port = 8123;
    service.txt = {"txtvers=1", "rp=ipp/print/1-normal"};
    const DnsSdResult published = await(publisher.publish(service, 10'000));
    ASSERT_TRUE(published.ok) << published.error.toStdString();
    EXPECT_EQ(published.name, name);
    const DnsSdResult record = await(publisher.publishAddress(host, QHostAddress(address), 10'000));
    ASSERT_TRUE(record.ok) << record.error.toStdString();

    const std::optional<QStringList> seen = browsedInstance(QStringLiteral("_ipp._tcp"), name);
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)[8], QStringLiteral("8123"));
    EXPECT_EQ((*seen)[9], QStringLiteral("\"txtvers=1\" \"rp=ipp/print/1-normal\""));
    EXPECT_TRUE(browsedInstance(QStringLiteral("_universal._sub._ipp._tcp"), name));
    EXPECT_EQ(resolve(host), address);

    publisher.withdraw(published.handle);
    publisher.withdraw(record.handle);
    EXPECT_TRUE(waitUntil([&] { return !browsedInstance(QStringLiteral("_ipp._tcp"), name); }));
    EXPECT_TRUE(waitUntil([&] { return resolve(host).isEmpty(); }));
}

TEST_F(DnsSd, NameConflictsAndRefusals) {
    DnsSdPublisher first, second;
    const QString name = uniqueName(QStringLiteral("vwconflict-"));
    DnsSdService service;
    service.name = name;
    service.type = QStringLiteral("_http._tcp");
    service.port = 8124;
    ASSERT_TRUE(await(first.publish(service, 10'000)).ok);
    // Another service of that name: published under avahi's next name.
    service.port = 8125;
    const DnsSdResult renamed = await(second.publish(service, 10'000));
    ASSERT_TRUE(renamed.ok) << renamed.error.toStdString();
    EXPECT_EQ(renamed.name, name + QStringLiteral(" #2"));
    const std::optional<QStringList> seen = browsedInstance(QStringLiteral("_http._tcp"), renamed.name);
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)[8], QStringLiteral("8125"));

    // A record the daemon refuses is reported as refused, and nothing stays published.
    const QString tooLong = QString(70, u'x') + QStringLiteral(".local");
    const DnsSdResult refused = await(second.publishAddress(tooLong, QHostAddress(address), 10'000));
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.isEmpty());
}

TEST_F(DnsSd, WithoutDaemonAnswersAtOnce) {
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + home.path() + "/no-bus").toLocal8Bit());
    DnsSdPublisher publisher;
    EXPECT_FALSE(await(publisher.isDaemonReachable(5000)));
    DnsSdService service;
    service.name = QStringLiteral("nobody hears");
    service.type = QStringLiteral("_http._tcp");
    service.port = 1;
    const DnsSdResult r = await(publisher.publish(service, 60'000));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith(QLatin1String("avahi-daemon is not"))) << r.error.toStdString();
}

TEST_F(DnsSd, HostNameRegistrationNeverWaitsLongerThanItsLimit) {
    // A bus that accepts the connection and never says a word: the registration answers
    // false once its wait is over, and the event loop runs all the while.
    QLocalServer silentBus;
    const QString socketPath = home.path() + QStringLiteral("/silent-bus");
    ASSERT_TRUE(silentBus.listen(socketPath));
    std::vector<QLocalSocket *> peers;
    QObject::connect(&silentBus, &QLocalServer::newConnection, [&] {
        while (QLocalSocket *peer = silentBus.nextPendingConnection())
            peers.push_back(peer);
    });
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socketPath).toLocal8Bit());

    std::vector<QString> lines;
    const int sink = host::addLogSink([&](const QString &line) { lines.push_back(line); });
    auto channel = std::make_unique<host::MdnsHostnameChannel>(2000);
    channel->bind(channels);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    MethodReply reply;
    bool answered = false;
    channels.invoke(host::kMdnsHostnameChannelName, QStringLiteral("register"),
                    QVariantMap{{"hostname", "silent"}, {"ipAddress", "10.213.7.1"}}, [&](const MethodReply &r) {
                        reply = r;
                        answered = true;
                    });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_TRUE(reply.isSuccess());
    EXPECT_EQ(reply.value, QVariant(false));
    EXPECT_GE(ticks, 10); // the loop kept turning during the wait
    bool logged = false;
    for (const QString &line : lines)
        logged = logged || line.startsWith(QLatin1String("MDNSHostname: Failed to register A record: No answer"));
    EXPECT_TRUE(logged);
    host::removeLogSink(sink);
    ticker.stop();
    // Hanging up lets the blocked bus call fail, so the channel ends at once.
    for (QLocalSocket *peer : peers)
        peer->abort();
    silentBus.close();
    channel.reset();
}

TEST_F(DnsSd, WebServerPublishesItselfAndItsHostName) {
    LogCapture log;
    host::MdnsHostnameChannel hostChannel;
    hostChannel.bind(channels);
    const QString name = uniqueName(QStringLiteral("vwstation-"));
    WebServerController::Options options;
    options.hostname = name;
    options.republishDelayMs = 50;
    auto web = startedController(options);
    const int port = web->port.value();

    EXPECT_TRUE(log.contains(QStringLiteral("mDNS service registered: %1._http._tcp.local").arg(name)));
    EXPECT_TRUE(log.contains(QStringLiteral("mDNS hostname registered: %1.local -> %2").arg(name, address)));
    EXPECT_EQ(web->localUrl(), QStringLiteral("http://%1.local:%2").arg(name).arg(port));
    const std::optional<QStringList> seen = browsedInstance(QStringLiteral("_http._tcp"), name);
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)[7], address);
    EXPECT_EQ((*seen)[8], QString::number(port));
    EXPECT_EQ((*seen)[9], QString()); // no TXT attributes
    EXPECT_EQ(resolve(name + QStringLiteral(".local")), address);

    // The API answers the published name and the one avahi holds for the machine (the
    // daemon of the test namespace has a host name of its own); no other name.
    const QString avahiName = avahiEnv("AVAHI_HOST_NAME") + QStringLiteral(".local");
    for (const auto &[host, status] : {std::pair{name + QStringLiteral(".local"), 200}, std::pair{avahiName, 200},
                                       std::pair{QStringLiteral("elsewhere.local"), 421}})
        EXPECT_EQ(curl({"-H", "Host: " + host, url(quint16(port), "/api/health")}).status, status) << host.toStdString();

    // A network change withdraws everything and publishes it again a moment later.
    ASSERT_TRUE(web->networkMonitor());
    log.clear();
    emit web->networkMonitor()->changed();
    ASSERT_TRUE(waitUntil(
        [&] { return log.contains(QStringLiteral("mDNS hostname registered: %1.local").arg(name)); }));
    const QStringList lines = log.lines();
    const auto at = [&](const QString &text) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text))
                return i;
        return qsizetype(-1);
    };
    EXPECT_GE(at(QStringLiteral("Network changed, re-registering mDNS...")), 0);
    EXPECT_LT(at(QStringLiteral("Network changed, re-registering mDNS...")), at(QStringLiteral("mDNS service unregistered")));
    EXPECT_LT(at(QStringLiteral("mDNS service unregistered")), at(QStringLiteral("mDNS service registered")));
    EXPECT_TRUE(browsedInstance(QStringLiteral("_http._tcp"), name));
    EXPECT_FALSE(web->localUrl().isEmpty());

    await(web->stop());
    EXPECT_EQ(web->localUrl(), QString());
    EXPECT_TRUE(waitUntil([&] { return !browsedInstance(QStringLiteral("_http._tcp"), name); }));
    EXPECT_TRUE(waitUntil([&] { return resolve(name + QStringLiteral(".local")).isEmpty(); }));
}

TEST_F(DnsSd, StopDuringPublicationLeavesNothingPublished) {
    LogCapture log;
    host::MdnsHostnameChannel hostChannel;
    hostChannel.bind(channels);
    const QString name = uniqueName(QStringLiteral("vwbrief-"));
    WebServerController::Options options;
    options.hostname = name;
    auto web = makeController(options);
    QCoro::Task<void> starting = web->start(); // bound at once, then waits for avahi
    ASSERT_TRUE(web->isRunning.value());
    await(web->stop());
    await(std::move(starting));
    EXPECT_FALSE(web->isRunning.value());
    EXPECT_EQ(web->localUrl(), QString());
    EXPECT_FALSE(log.contains(QStringLiteral("mDNS hostname registered")));
    // Give a late publication time to show up, then make sure none did.
    nettest::await(nettest::sleep(1500));
    EXPECT_FALSE(browsedInstance(QStringLiteral("_http._tcp"), name));
    EXPECT_EQ(resolve(name + QStringLiteral(".local")), QString());
}
