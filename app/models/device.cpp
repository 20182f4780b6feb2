#include "models/device.h"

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
