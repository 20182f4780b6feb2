// The avahi fixture, seen from a test built with NETNS: the binary runs inside the test
// namespace, reaches avahi-daemon over the namespace's private bus, and a service
// published there is found by browsing there.
#include "support/test_support.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QUuid>

#include <chrono>

using namespace testing_support;

namespace {

class AvahiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        env = serviceEnv(QStringLiteral("avahi"));
        // An empty bus address means the avahi fixture left no values, so every test stops here
        // instead of comparing against empty strings.
        ASSERT_FALSE(env.value(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS")).isEmpty()) << "the avahi fixture did not run";
    }
    QMap<QString, QString> env;
};

} // namespace

TEST_F(AvahiFixture, TestRunsInsideTheNamespaceOnItsBus) {
    // The process's own bus variable must equal the one the fixture recorded, which shows that
    // this binary talks to the namespace's private bus and not the host's.
    EXPECT_EQ(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"), env.value(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS")));

    // Only the namespace's own links are visible: loopback and the veth pair, the
    // fixture's end carrying its address and able to multicast.
    const QNetworkInterface iface = QNetworkInterface::interfaceFromName(env.value(QStringLiteral("IFACE")));
    // IFACE names the fixture's end of the veth pair; it must exist in this namespace, be up and
    // be able to multicast, since mDNS needs multicast.
    ASSERT_TRUE(iface.isValid());
    EXPECT_TRUE(iface.flags().testFlag(QNetworkInterface::IsUp));
    EXPECT_TRUE(iface.flags().testFlag(QNetworkInterface::CanMulticast));
    QStringList addresses;
    // Every address on the interface is collected so that the failure message lists what was there
    // when ADDRESS is missing.
    for (const auto &entry : iface.addressEntries())
        addresses << entry.ip().toString();
    EXPECT_TRUE(addresses.contains(env.value(QStringLiteral("ADDRESS")))) << addresses.join(u',').toStdString();
    // Three covers loopback and the two veth ends; a larger count would mean the host's links are
    // visible here.
    EXPECT_LE(QNetworkInterface::allInterfaces().size(), 3);
}

TEST_F(AvahiFixture, PublishedServiceIsFoundByBrowsing) {
    // Eight hex digits from a fresh UUID make the name unique per run, so a record left from an
    // earlier run cannot be mistaken for this one.
    const QString name = QStringLiteral("Velloway smoke ") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QProcess publisher;
    // Channels are merged so that the "Established under name" line is seen whichever stream
    // avahi-publish writes it to.
    publisher.setProcessChannelMode(QProcess::MergedChannels);
    publisher.start(QStringLiteral("avahi-publish"),
                    {QStringLiteral("-s"), name, QStringLiteral("_http._tcp"), QStringLiteral("8080"),
                     QStringLiteral("path=/smoke")});
    ASSERT_TRUE(publisher.waitForStarted(5000));

    // One 20 s deadline covers both waiting for the publisher and browsing for its record.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    QByteArray published;
    // The loop also ends if avahi-publish exits, so a failed start shows its output at once
    // instead of waiting out the deadline.
    while (!published.contains("Established under name") && std::chrono::steady_clock::now() < deadline &&
           publisher.state() == QProcess::Running) {
        publisher.waitForReadyRead(200);
        published += publisher.readAll();
    }
    ASSERT_TRUE(published.contains("Established under name")) << published.toStdString();

    // A resolved record: =;iface;proto;name;type;domain;host;address;port;txt
    QString found;
    // Browsing is repeated until the record appears or the shared deadline passes.
    while (found.isEmpty() && std::chrono::steady_clock::now() < deadline) {
        // avahi-browse escapes spaces in names as \032, so the name is compared in that form:
        // "Velloway smoke ab12cd34" becomes "Velloway\032smoke\032ab12cd34".
        for (const QStringList &fields : testing_support::avahiBrowseResolved(QStringLiteral("_http._tcp"), 10000))
            if (fields[3] == QString(name).replace(u' ', QStringLiteral("\\032")))
                found = fields.join(u';');
    }
    // The publisher is stopped here, before the assertions below can return early.
    publisher.terminate();
    publisher.waitForFinished(5000);

    ASSERT_FALSE(found.isEmpty()) << "not browsed: " << name.toStdString();
    const QStringList fields = found.split(u';');
    EXPECT_EQ(fields[1], env.value(QStringLiteral("IFACE")));
    EXPECT_EQ(fields[6], env.value(QStringLiteral("AVAHI_HOST_NAME")) + QStringLiteral(".local"));
    EXPECT_EQ(fields[7], env.value(QStringLiteral("ADDRESS")));
    EXPECT_EQ(fields[8], QStringLiteral("8080"));
    // The TXT field arrives inside double quotes.
    EXPECT_EQ(fields[9], QStringLiteral("\"path=/smoke\""));
}
