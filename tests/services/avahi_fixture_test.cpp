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
        ASSERT_FALSE(env.value(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS")).isEmpty()) << "the avahi fixture did not run";
    }
    QMap<QString, QString> env;
};

} // namespace

TEST_F(AvahiFixture, TestRunsInsideTheNamespaceOnItsBus) {
    EXPECT_EQ(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"), env.value(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS")));

    // Only the namespace's own links are visible: loopback and the veth pair, the
    // fixture's end carrying its address and able to multicast.
    const QNetworkInterface iface = QNetworkInterface::interfaceFromName(env.value(QStringLiteral("IFACE")));
    ASSERT_TRUE(iface.isValid());
    EXPECT_TRUE(iface.flags().testFlag(QNetworkInterface::IsUp));
    EXPECT_TRUE(iface.flags().testFlag(QNetworkInterface::CanMulticast));
    QStringList addresses;
    for (const auto &entry : iface.addressEntries())
        addresses << entry.ip().toString();
    EXPECT_TRUE(addresses.contains(env.value(QStringLiteral("ADDRESS")))) << addresses.join(u',').toStdString();
    EXPECT_LE(QNetworkInterface::allInterfaces().size(), 3);
}

TEST_F(AvahiFixture, PublishedServiceIsFoundByBrowsing) {
    const QString name = QStringLiteral("Velloway smoke ") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QProcess publisher;
    publisher.setProcessChannelMode(QProcess::MergedChannels);
    publisher.start(QStringLiteral("avahi-publish"),
                    {QStringLiteral("-s"), name, QStringLiteral("_http._tcp"), QStringLiteral("8080"),
                     QStringLiteral("path=/smoke")});
    ASSERT_TRUE(publisher.waitForStarted(5000));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    QByteArray published;
    while (!published.contains("Established under name") && std::chrono::steady_clock::now() < deadline &&
           publisher.state() == QProcess::Running) {
        publisher.waitForReadyRead(200);
        published += publisher.readAll();
    }
    ASSERT_TRUE(published.contains("Established under name")) << published.toStdString();

    // A resolved line: =;iface;IPv4;name;type;domain;host;address;port;txt
    QString found;
    while (found.isEmpty() && std::chrono::steady_clock::now() < deadline) {
        QProcess browse;
        browse.start(QStringLiteral("avahi-browse"), {QStringLiteral("-rpt"), QStringLiteral("_http._tcp")});
        ASSERT_TRUE(browse.waitForFinished(10000));
        for (const QString &line : QString::fromUtf8(browse.readAllStandardOutput()).split(u'\n')) {
            const QStringList fields = line.split(u';');
            // IPv4 records only: an IPv6 copy resolves to the link-local address.
            if (fields.size() >= 10 && fields[0] == u'=' && fields[2] == u"IPv4" &&
                fields[3] == QString(name).replace(u' ', QStringLiteral("\\032")))
                found = line;
        }
    }
    publisher.terminate();
    publisher.waitForFinished(5000);

    ASSERT_FALSE(found.isEmpty()) << "not browsed: " << name.toStdString();
    const QStringList fields = found.split(u';');
    EXPECT_EQ(fields[1], env.value(QStringLiteral("IFACE")));
    EXPECT_EQ(fields[6], env.value(QStringLiteral("AVAHI_HOST_NAME")) + QStringLiteral(".local"));
    EXPECT_EQ(fields[7], env.value(QStringLiteral("ADDRESS")));
    EXPECT_EQ(fields[8], QStringLiteral("8080"));
    EXPECT_EQ(fields[9], QStringLiteral("\"path=/smoke\""));
}
