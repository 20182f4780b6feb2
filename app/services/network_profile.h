#pragma once

// The app's clients of the host program's network channels: the category of the connected
// networks ("com.orvella/network") and the station's mDNS host name
// ("com.orvella/mdns_hostname"), plus the choice of the address to publish; and the
// network set-up that lets devices reach the station (firewall, category, direct Ethernet
// link) over the Linux layer in platform/network_setup. Every probe answers with a neutral
// value instead of failing. The registry is the app's (MethodChannelRegistry::instance())
// unless one is given.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class MethodChannelRegistry;

// The direct-Ethernet probe: 192.168.50.1 on a wired adapter (named by `adapter`) and the
// autostart entry "QuillonVellowayAutoStart".
struct EthernetSetupState {
    bool ipConfigured = false;
    bool taskRegistered = false;
    std::optional<QString> adapter;

    // Exactly one of the two is in place.
    bool partiallyConfigured() const { return ipConfigured != taskRegistered; }
    bool operator==(const EthernetSetupState &) const = default;
};

struct ProvisioningResult {
    int exitCode = 0;
    QString output;
};

class NetworkProfile {
public:
    static inline const QString channelName = QStringLiteral("com.orvella/network");

    // "public", "private", "domain" or "unknown"; a null answer or any error gives
    // "unknown" (logged).
    static QCoro::Task<QString> getNetworkProfile(MethodChannelRegistry *registry = nullptr);
    // The category as the operator reads it; "Unknown" for anything unexpected.
    static QString getProfileDescription(const QString &category);
    // The desktop's network settings (see netsetup::openNetworkSettings); does not wait.
    static void openNetworkSettings();

    // Whether the station's ports pass the firewall: httpPort/tcp (the web server's bound
    // port; 0 while it has none), 5353/udp and 6000/tcp. None when no firewall manager can
    // be read.
    static QCoro::Task<std::optional<bool>> getFirewallStatus(int httpPort);
    static QCoro::Task<EthernetSetupState> getEthernetSetupState();

    // The changes run elevated (pkexec); the result is the exit code, non-zero when the
    // operator dismissed the prompt or the change failed. A missing script or pkexec is
    // thrown to the caller.
    static QCoro::Task<int> setToPrivate();
    static QCoro::Task<int> addAppToFirewall(int httpPort);
    // Runs the provisioning script elevated, then (when it succeeded) writes the autostart
    // entry that starts programPath at log-in. The output holds the script's standard
    // output and error and the entry's line.
    static QCoro::Task<ProvisioningResult> runProvisioningScript(QString programPath, QString scriptPath,
                                                                 int httpPort);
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
