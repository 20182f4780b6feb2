#pragma once

// The machine's network interfaces and a change signal.
//
//   NetworkMonitor monitor;                       // listens to the kernel's route socket
//   connect(&monitor, &NetworkMonitor::changed, ...);   // links or IPv4 addresses changed
//   for (const NetworkInterfaceInfo &i : NetworkMonitor::interfaces()) ...
//
// changed() is debounced: a burst of kernel notices (an interface coming up with its
// address and routes) gives one signal, debounceMs after the last notice.

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

struct NetworkInterfaceInfo {
    enum class Kind { Ethernet, Wifi, Mobile, Other };
    QString name;
    Kind kind = Kind::Other;
    QList<QHostAddress> ipv4;
    bool up = false;
    bool running = false;
    bool loopback = false;
};

// Whether an address written as text is IPv4 link-local (169.254.x.x): what an interface
// takes when no DHCP server answers, as on a direct cable to a capture device. Inline, so
// the libraries that only read addresses need not link the monitor.
inline bool isLinkLocalIpv4(QStringView address) { return address.startsWith(QLatin1String("169.254.")); }

class NetworkMonitor : public QObject {
    Q_OBJECT
public:
    explicit NetworkMonitor(int debounceMs = 500, QObject *parent = nullptr);
    ~NetworkMonitor() override;

    // False when the kernel's route socket could not be opened (no change signals then).
    bool isListening() const { return _fd >= 0; }

    // Every interface, in the system's order.
    static QList<NetworkInterfaceInfo> interfaces();
    // Kinds of the interfaces that carry traffic now: up, running, not loopback, with an
    // IPv4 address; each kind once, in interface order.
    static QList<NetworkInterfaceInfo::Kind> connectionKinds();
    // "ethernet", "wifi", "mobile", "other".
    static QString kindName(NetworkInterfaceInfo::Kind kind);
    // Kind from what the system says of an interface: Qt's type, the name, the DEVTYPE of
    // its sysfs uevent ("wlan", "wwan", "bridge", ...) and whether it sits on a device.
    static NetworkInterfaceInfo::Kind classify(QNetworkInterface::InterfaceType type, const QString &name,
                                               const QString &devType, bool physical);

signals:
    void changed();

private:
    void readNotices();

    int _fd = -1;
    QSocketNotifier *_notifier = nullptr;
    QTimer _debounce;
};
