#include "platform/network_monitor.h"

#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString sysfsDevType(const QString &name) {
    QFile uevent(QStringLiteral("/sys/class/net/%1/uevent").arg(name));
    if (!uevent.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : uevent.readAll().split('\n'))
        if (line.startsWith("DEVTYPE="))
            return QString::fromUtf8(line.mid(8)).trimmed();
    return {};
}

bool sysfsPhysical(const QString &name) {
    return QFileInfo::exists(QStringLiteral("/sys/class/net/%1/device").arg(name));
}

bool sysfsWireless(const QString &name) {
    return QFileInfo::exists(QStringLiteral("/sys/class/net/%1/wireless").arg(name)) ||
           QFileInfo::exists(QStringLiteral("/sys/class/net/%1/phy80211").arg(name));
}

} // namespace

NetworkMonitor::NetworkMonitor(int debounceMs, QObject *parent) : QObject(parent) {
    _debounce.setSingleShot(true);
    _debounce.setInterval(debounceMs);
    connect(&_debounce, &QTimer::timeout, this, &NetworkMonitor::changed);

    _fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (_fd < 0) {
        devLog(QStringLiteral("[network] Cannot open the route socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        devLog(QStringLiteral("[network] Cannot listen for network changes: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        ::close(_fd);
        _fd = -1;
        return;
    }
    _notifier = new QSocketNotifier(_fd, QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &NetworkMonitor::readNotices);
}

NetworkMonitor::~NetworkMonitor() {
    delete _notifier;
    if (_fd >= 0)
        ::close(_fd);
}

void NetworkMonitor::readNotices() {
    alignas(nlmsghdr) char buffer[16384];
    bool relevant = false;
    for (;;) {
        const ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            // ENOBUFS: the kernel dropped notices; something changed anyway.
            if (errno == ENOBUFS)
                relevant = true;
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0)
            break;
        int length = int(n);
        for (auto *h = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(h, length); h = NLMSG_NEXT(h, length)) {
            switch (h->nlmsg_type) {
            case RTM_NEWLINK:
            case RTM_DELLINK:
            case RTM_NEWADDR:
            case RTM_DELADDR:
                relevant = true;
                break;
            default:
                break;
            }
        }
    }
    if (relevant)
        _debounce.start();
}

NetworkInterfaceInfo::Kind NetworkMonitor::classify(QNetworkInterface::InterfaceType type, const QString &name,
                                                    const QString &devType, bool physical) {
    using Kind = NetworkInterfaceInfo::Kind;
    if (type == QNetworkInterface::Loopback)
        return Kind::Other;
    if (devType == QLatin1String("wlan") || type == QNetworkInterface::Wifi || type == QNetworkInterface::Ieee80211)
        return Kind::Wifi;
    if (devType == QLatin1String("wwan") || type == QNetworkInterface::Ieee80216 || type == QNetworkInterface::Phonet ||
        type == QNetworkInterface::Ppp || name.startsWith(QLatin1String("wwan")) || name.startsWith(QLatin1String("ww")) ||
        name.startsWith(QLatin1String("rmnet")))
        return Kind::Mobile;
    if (!devType.isEmpty())
        return Kind::Other; // bridge, vlan, bond, ...
    if (type == QNetworkInterface::Ethernet && physical)
        return Kind::Ethernet;
    return Kind::Other; // veth, tun, dummy and other virtual links
}

QList<NetworkInterfaceInfo> NetworkMonitor::interfaces() {
    QList<NetworkInterfaceInfo> out;
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        NetworkInterfaceInfo info;
        info.name = i.name();
        const auto flags = i.flags();
        info.up = flags.testFlag(QNetworkInterface::IsUp);
        info.running = flags.testFlag(QNetworkInterface::IsRunning);
        info.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        QString devType = sysfsDevType(info.name);
        if (devType.isEmpty() && sysfsWireless(info.name))
            devType = QStringLiteral("wlan");
        info.kind = info.loopback ? NetworkInterfaceInfo::Kind::Other
                                  : classify(i.type(), info.name, devType, sysfsPhysical(info.name));
        for (const QNetworkAddressEntry &entry : i.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                info.ipv4.append(entry.ip());
        out.append(info);
    }
    return out;
}

QList<NetworkInterfaceInfo::Kind> NetworkMonitor::connectionKinds() {
    QList<NetworkInterfaceInfo::Kind> kinds;
    for (const NetworkInterfaceInfo &i : interfaces())
        if (i.up && i.running && !i.loopback && !i.ipv4.isEmpty() && !kinds.contains(i.kind))
            kinds.append(i.kind);
    return kinds;
}

QString NetworkMonitor::kindName(NetworkInterfaceInfo::Kind kind) {
    switch (kind) {
    case NetworkInterfaceInfo::Kind::Ethernet: return QStringLiteral("ethernet");
    case NetworkInterfaceInfo::Kind::Wifi: return QStringLiteral("wifi");
    case NetworkInterfaceInfo::Kind::Mobile: return QStringLiteral("mobile");
    case NetworkInterfaceInfo::Kind::Other: return QStringLiteral("other");
    }
    return QStringLiteral("other");
}
