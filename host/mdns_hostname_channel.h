#pragma once

// The host side of the method channel "com.orvella/mdns_hostname": publishes the station's
// host name as an mDNS address record ("<hostname>.local" -> IPv4 address) through
// avahi-daemon, withdraws it, and tells whether the daemon is reachable. Calls answer on
// the window's thread without ever blocking it; "register" answers once the daemon has
// established or refused the record, or after at most 5 s. Log lines go to standard output
// with the prefix "MDNSHostname: ".

#include "platform/dnssd_publisher.h"
#include "platform/method_channel.h"

#include <QObject>

namespace host {

inline const QString kMdnsHostnameChannelName = QStringLiteral("com.orvella/mdns_hostname");

class MdnsHostnameChannel : public QObject {
    Q_OBJECT
public:
    static constexpr int kDaemonWaitMs = 5000;

    explicit MdnsHostnameChannel(int daemonWaitMs = kDaemonWaitMs, QObject *parent = nullptr);
    // Withdraws the record.
    ~MdnsHostnameChannel() override;

    void handle(const QString &method, const QVariant &arguments, const MethodResult &result);

    // Binds the channel in the registry (replacing what was bound before).
    void bind(MethodChannelRegistry &registry);

private:
    void registerHostname(const QString &hostname, const QString &ipAddress, const MethodResult &result);
    void unregisterHostname();
    void checkAvailable(const MethodResult &result);

    DnsSdPublisher _publisher;
    int _waitMs;
    quint64 _record = 0; // the registered record, or the one being registered
};

} // namespace host
