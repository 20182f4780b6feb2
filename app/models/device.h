#pragma once

// A capture device: an iPad or iPhone running the capture app, whose HTTP service the
// station reaches on host:port (port 6000 over the network, a local forward over USB).

#include <QHash>
#include <QString>
#include <QUrl>

#include <memory>

class UsbMuxProxy;

enum class DeviceConnection { usb, wireless };

// "usb" / "wireless".
QString deviceConnectionName(DeviceConnection connection);
// "DeviceConnection.usb" / "DeviceConnection.wireless".
QString deviceConnectionText(DeviceConnection connection);

struct Device {
    QString id;
    QString name;
    QString host;
    int port = 6000;
    bool autoRemove = true;
    DeviceConnection connection = DeviceConnection::wireless;
    // The running forward of a USB device; shared by the copies of one device.
    std::shared_ptr<UsbMuxProxy> proxy;
    bool isLinkLocal = false;

    // The same device under another name (everything else kept).
    Device withName(const QString &newName) const {
        Device copy = *this;
        copy.name = newName;
        return copy;
    }
    bool isUsb() const { return connection == DeviceConnection::usb; }

    // Devices are the same when they are reached at the same place.
    bool operator==(const Device &other) const { return host == other.host && port == other.port; }
};

// How the device is reached, as the operator reads it: "USB"; a network device on a
// link-local address is on a direct cable, "Ethernet"; any other network device "Wi-Fi".
QString deviceConnectionKind(const Device &device);

inline size_t qHash(const Device &device, size_t seed = 0) { return qHashMulti(seed, device.host, device.port); }

// http://<host>:<port>/print-connection: the capture app answers 200 there while it is up.
QUrl printConnectionUrl(const QString &host, int port);

// A device entered by hand (the manual device dialog, the web API): never removed by
// discovery's rules, no forward.
Device manualDevice(const QString &host, int port, const QString &name, bool isLinkLocal);

// What is wrong with an IPv4 address typed by the operator (the manual device dialog, the
// web API), checked as given: four dot-separated parts (format), each of one to three ASCII
// digits (notANumber), at most 255 (outOfRange), without a leading zero, which resolvers
// read as octal ("010" is 8: leadingZero), and not 0.0.0.0, which reaches this machine
// (unspecified). The first problem in that order.
enum class Ipv4Problem { none, format, notANumber, outOfRange, leadingZero, unspecified };
Ipv4Problem ipv4AddressProblem(const QString &host);
