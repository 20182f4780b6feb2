#pragma once

// The host side of the method channel "com.orvella/network": the category of the connected
// networks ("public", "private" or "unknown"), read from the firewall zones the system puts
// them in: NetworkManager's zone of each active connection, else firewalld's zone of its
// interface. Each "getNetworkProfile" call runs on a worker thread and answers from there;
// the window never waits for nmcli or firewall-cmd.

#include "platform/method_channel.h"

#include <QObject>
#include <QStringList>
#include <QThreadPool>

namespace host {

inline const QString kNetworkChannelName = QStringLiteral("com.orvella/network");

class NetworkChannel : public QObject {
    Q_OBJECT
public:
    explicit NetworkChannel(QObject *parent = nullptr);
    // Waits for the calls still running.
    ~NetworkChannel() override;

    void handle(const QString &method, const QVariant &arguments, const MethodResult &result);
    // Binds the channel in the registry (replacing what was bound before).
    void bind(MethodChannelRegistry &registry);

    // Blocking: asks NetworkManager and firewalld. Any public network makes the answer
    // "public"; otherwise the last network whose zone is known decides; none: "unknown".
    static QString networkCategory();
    // public, external, dmz, block, drop -> "public"; home, internal, work, trusted ->
    // "private"; anything else -> "unknown".
    static QString categoryOfZone(const QString &zone);
    // The category of a list of zones, walked as above.
    static QString categoryOfZones(const QStringList &zones);

private:
    QThreadPool _workers;
};

} // namespace host
