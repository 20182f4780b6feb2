#include "models/device.h"

#include <QStringList>

QString deviceConnectionName(DeviceConnection connection) {
    return connection == DeviceConnection::usb ? QStringLiteral("usb") : QStringLiteral("wireless");
}

QString deviceConnectionText(DeviceConnection connection) {
    return QStringLiteral("DeviceConnection.") + deviceConnectionName(connection);
}

QString deviceConnectionKind(const Device &device) {
    if (device.isUsb())
        return QStringLiteral("USB");
    return device.isLinkLocal ? QStringLiteral("Ethernet") : QStringLiteral("Wi-Fi");
}

QUrl printConnectionUrl(const QString &host, int port) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(QStringLiteral("/print-connection"));
    return url;
}

Device manualDevice(const QString &host, int port, const QString &name, bool isLinkLocal) {
    Device device;
    device.id = QStringLiteral("manual-%1-%2").arg(host).arg(port);
    device.name = name;
    device.host = host;
    device.port = port;
    device.autoRemove = false;
    device.connection = DeviceConnection::wireless;
    device.isLinkLocal = isLinkLocal;
    return device;
}

Ipv4Problem ipv4AddressProblem(const QString &host) {
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return Ipv4Problem::format;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return Ipv4Problem::notANumber;
        for (const QChar c : part)
            if (c < u'0' || c > u'9')
                return Ipv4Problem::notANumber;
    }
    for (const QString &part : parts)
        if (part.toInt() > 255)
            return Ipv4Problem::outOfRange;
    for (const QString &part : parts)
        if (part.size() > 1 && part.startsWith(QLatin1Char('0')))
            return Ipv4Problem::leadingZero;
    if (parts == QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")})
        return Ipv4Problem::unspecified;
    return Ipv4Problem::none;
}
