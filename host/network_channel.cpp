#include "network_channel.h"

#include <QNetworkInterface>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <optional>

namespace host {

namespace {

constexpr int kCommandLimitMs = 3000;

// Standard output of a command, or nothing when it is missing, fails or takes too long.
std::optional<QString> runCommand(const QString &program, const QStringList &arguments) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return std::nullopt;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(path, arguments);
    if (!process.waitForFinished(kCommandLimitMs)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// firewalld's zone of an interface; an interface it has not bound is in its default zone.
std::optional<QString> firewalldZone(const QString &interface) {
    if (auto zone = runCommand(QStringLiteral("firewall-cmd"), {QStringLiteral("--get-zone-of-interface=") + interface});
        zone && !zone->isEmpty())
        return zone;
    if (auto zone = runCommand(QStringLiteral("firewall-cmd"), {QStringLiteral("--get-default-zone")});
        zone && !zone->isEmpty())
        return zone;
    return std::nullopt;
}

// Zones of the active NetworkManager connections, or nothing when NetworkManager does not
// answer.
std::optional<QStringList> networkManagerZones() {
    const auto active = runCommand(QStringLiteral("nmcli"), {QStringLiteral("-t"), QStringLiteral("-f"),
                                                             QStringLiteral("UUID,DEVICE"), QStringLiteral("connection"),
                                                             QStringLiteral("show"), QStringLiteral("--active")});
    if (!active)
        return std::nullopt;
    QStringList zones;
    for (const QString &line : active->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "uuid:device"; a colon inside a value comes escaped as "\:".
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString uuid = line.left(colon);
        const QString device = line.mid(colon + 1).replace(QStringLiteral("\\:"), QStringLiteral(":"));
        if (device == QLatin1String("lo"))
            continue;
        std::optional<QString> zone = runCommand(QStringLiteral("nmcli"),
                                                 {QStringLiteral("-g"), QStringLiteral("connection.zone"),
                                                  QStringLiteral("connection"), QStringLiteral("show"), uuid});
        if (!zone || zone->isEmpty())
            zone = device.isEmpty() ? std::nullopt : firewalldZone(device);
        zones << zone.value_or(QString());
    }
    return zones;
}

// Without NetworkManager: firewalld's zones of the interfaces that carry IPv4 traffic.
QStringList interfaceZones() {
    QStringList zones;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        bool ipv4 = false;
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            ipv4 = ipv4 || entry.ip().protocol() == QAbstractSocket::IPv4Protocol;
        if (ipv4)
            zones << firewalldZone(iface.name()).value_or(QString());
    }
    return zones;
}

} // namespace

NetworkChannel::NetworkChannel(QObject *parent) : QObject(parent) { _workers.setMaxThreadCount(4); }

NetworkChannel::~NetworkChannel() { _workers.waitForDone(); }

void NetworkChannel::bind(MethodChannelRegistry &registry) {
    QPointer<NetworkChannel> self(this);
    registry.setHandler(kNetworkChannelName, [self](const QString &method, const QVariant &arguments, MethodResult result) {
        if (self)
            self->handle(method, arguments, result);
        else
            result.notImplemented();
    });
}

void NetworkChannel::handle(const QString &method, const QVariant &, const MethodResult &result) {
    if (method != QLatin1String("getNetworkProfile")) {
        result.notImplemented();
        return;
    }
    _workers.start([result] { result.success(networkCategory()); });
}

QString NetworkChannel::categoryOfZone(const QString &zone) {
    static const QStringList publicZones{QStringLiteral("public"), QStringLiteral("external"), QStringLiteral("dmz"),
                                         QStringLiteral("block"), QStringLiteral("drop")};
    static const QStringList privateZones{QStringLiteral("home"), QStringLiteral("internal"), QStringLiteral("work"),
                                          QStringLiteral("trusted")};
    if (publicZones.contains(zone))
        return QStringLiteral("public");
    if (privateZones.contains(zone))
        return QStringLiteral("private");
    return QStringLiteral("unknown");
}

QString NetworkChannel::categoryOfZones(const QStringList &zones) {
    QString category = QStringLiteral("unknown");
    for (const QString &zone : zones) {
        if (zone.isEmpty())
            continue; // a network whose zone cannot be read is skipped
        category = categoryOfZone(zone);
        if (category == QLatin1String("public"))
            break;
    }
    return category;
}

QString NetworkChannel::networkCategory() {
    const std::optional<QStringList> managed = networkManagerZones();
    return categoryOfZones(managed ? *managed : interfaceZones());
}

} // namespace host
