#pragma once

// The app's clients of the host program's network channels: the category of the connected
// networks ("com.orvella/network") and the station's mDNS host name
// ("com.orvella/mdns_hostname"), plus the choice of the address to publish. Every
// operation answers with a neutral value instead of failing. The registry is the app's
// (MethodChannelRegistry::instance()) unless one is given.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class MethodChannelRegistry;

class NetworkProfile {
public:
    static inline const QString channelName = QStringLiteral("com.orvella/network");

    // "public", "private", "domain" or "unknown"; a null answer or any error gives
    // "unknown" (logged).
    static QCoro::Task<QString> getNetworkProfile(MethodChannelRegistry *registry = nullptr);
};

class MDNSHostname {
public:
    static inline const QString channelName = QStringLiteral("com.orvella/mdns_hostname");

    // Publishes "<hostname>.local" -> ipAddress; true once the host has it registered. Named
    // so because `register` is a C++ keyword.
    static QCoro::Task<bool> registerHostname(QString hostname, QString ipAddress,
                                              MethodChannelRegistry *registry = nullptr);
    // Withdraws it; failures are logged, never passed on.
    static QCoro::Task<void> unregister(MethodChannelRegistry *registry = nullptr);
    // Whether the host can publish at all (avahi-daemon reachable).
    static QCoro::Task<bool> isBonjourAvailable(MethodChannelRegistry *registry = nullptr);
    // The first IPv4 address of the interfaces that are up, in the system's order, that is
    // neither loopback nor link-local (169.254.x.x); none when there is none.
    static std::optional<QString> getPrimaryIPv4();
};
