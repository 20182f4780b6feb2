#include "ui/settings/network_diagnostics_dialog.h"

#include "controllers/setup_health_controller.h"
#include "services/network_profile.h"
#include "platform/clock.h"
#include "ui/notice_center.h"
#include "ui/settings/devices_page_backend.h"
#include "ui/settings/network_dialogs.h"
#include "ui/settings/station_web_port.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSysInfo>

DiagnosticsSnapshot DiagnosticsSnapshot::of(const DevicesController &devices) {
    DiagnosticsSnapshot snapshot;
    snapshot.isBonjourAvailable = devices.isBonjourAvailable.value();
    snapshot.networkProfile = devices.networkProfile.value();
    snapshot.isDiscovering = devices.isDiscovering.value();
    snapshot.lastDiscoveryTime = devices.lastDiscoveryTime.value();
    snapshot.discoveryAttempts = devices.discoveryAttempts.value();
    snapshot.consecutiveFailures = devices.consecutiveFailures.value();
    snapshot.lastError = devices.lastError.value();
    snapshot.devices = devices.devices.value();
    snapshot.networkInterfaces = devices.networkInterfaces.value();
    return snapshot;
}

namespace diagnostics {

QString timeText(const QDateTime &time) { return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString lastDiscoveryText(const std::optional<QDateTime> &time) {
    return time && time->isValid() ? timeText(*time) : QStringLiteral("Not yet run");
}

bool isErrorState(const std::optional<QString> &lastError, int consecutiveFailures) {
    return lastError.has_value() && consecutiveFailures > 0;
}

QString platformText() { return QStringLiteral("linux ") + QSysInfo::prettyProductName(); }

QString report(const DiagnosticsSnapshot &s, const QDateTime &now, const QString &platform) {
    QStringList lines{QStringLiteral("=== Quillon Velloway Network Diagnostics ==="),
                      QStringLiteral("Generated: ") + timeText(now),
                      QStringLiteral("Platform: ") + platform,
                      QString(),
                      QStringLiteral("--- Discovery Status ---"),
                      QStringLiteral("Last Discovery: ") + lastDiscoveryText(s.lastDiscoveryTime),
                      QStringLiteral("Discovery Attempts: %1").arg(s.discoveryAttempts),
                      QStringLiteral("Consecutive Failures: %1").arg(s.consecutiveFailures)};
    if (s.lastError)
        lines << QStringLiteral("Last Error: ") + *s.lastError;
    lines << QStringLiteral("Network Profile: ") + NetworkProfile::getProfileDescription(s.networkProfile)
          << QStringLiteral("Avahi Available: ") + (s.isBonjourAvailable ? QStringLiteral("true") : QStringLiteral("false"))
          << QString() << QStringLiteral("--- Network Interfaces ---");
    for (const DeviceNetworkInterface &info : s.networkInterfaces) {
        lines << QStringLiteral("%1 (%2)").arg(info.name, info.type) +
                     (info.isLinkLocal ? QStringLiteral(" [Link-Local]") : QString());
        for (const QString &address : info.addresses)
            lines << QStringLiteral("  - ") + address;
    }
    lines << QString() << QStringLiteral("--- Connected Devices ---");
    for (const Device &device : s.devices)
        lines << QStringLiteral("%1 (%2)").arg(device.name, deviceConnectionKind(device))
              << QStringLiteral("  - Host: %1:%2").arg(device.host).arg(device.port);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QVariantList tips(std::optional<int> webPort, const QString &avahiPackageUrl) {
    QString address = avahiPackageUrl;
    address.remove(QRegularExpression(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://")));
    const QString web = webPort ? QStringLiteral("TCP port %1 (web)").arg(*webPort) : QStringLiteral("its web port");
    const auto tip = [](const char *title, const char *icon, const QString &text) {
        return QVariantMap{{QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("icon"), QString::fromUtf8(icon)},
                           {QStringLiteral("text"), text}};
    };
    return {tip("Avahi (mDNS)", "dns",
                QStringLiteral("Avahi (mDNS) is required for automatic device discovery on Linux. Install and start "
                               "avahi-daemon (sudo apt install avahi-daemon; see %1), then restart Velloway.")
                    .arg(address)),
            tip("Firewall", "shield",
                QStringLiteral("Ensure UDP port 5353 (mDNS), TCP port 6000 and %1 are allowed. Click \"Firewall "
                               "Help\" for detailed instructions.")
                    .arg(web)),
            tip("Network Type", "wifi",
                QStringLiteral("Make sure your connection is in a trusted firewall zone (\"home\") in the network "
                               "settings. Public zones may block device discovery.")),
            tip("Direct Connection", "cable",
                QStringLiteral("For the most reliable connection, use USB or connect via Ethernet directly to the "
                               "device (link-local).")),
            tip("Manual Entry", "add",
                QStringLiteral("If automatic discovery fails, try adding the device manually using its IP address."))};
}

} // namespace diagnostics

NetworkDiagnosticsBackend::~NetworkDiagnosticsBackend() {
    for (const auto &connection : _connections)
        QObject::disconnect(connection);
}

DevicesController *NetworkDiagnosticsBackend::_devices() const { return scope() ? scope()->devices() : nullptr; }

void NetworkDiagnosticsBackend::attach() {
    // The devices page's avahi addresses.
    std::tie(_avahiProjectUrl, _avahiPackageUrl) = DevicesPageBackend::avahiAddresses(scope()->database());
    if (DevicesController *devices = _devices())
        _connections.push_back(connect(devices, &DevicesController::discoveryStateChanged, this,
                                       &NetworkDiagnosticsBackend::discoveryChanged));
    for (auto &connection : station_web_port::follow(scope(), this, [this] { emit tipsChanged(); }))
        _connections.push_back(std::move(connection));
    emit attachedChanged();
    emit discoveryChanged();
    emit tipsChanged();
}

QObject *NetworkDiagnosticsBackend::controller() const { return _devices(); }

bool NetworkDiagnosticsBackend::errorState() const {
    DevicesController *devices = _devices();
    return devices && diagnostics::isErrorState(devices->lastError.value(), devices->consecutiveFailures.value());
}

QString NetworkDiagnosticsBackend::lastDiscoveryText() const {
    DevicesController *devices = _devices();
    return diagnostics::lastDiscoveryText(devices ? devices->lastDiscoveryTime.value() : std::nullopt);
}

QVariantList NetworkDiagnosticsBackend::tips() const {
    return diagnostics::tips(station_web_port::bound(scope()), _avahiPackageUrl);
}

void NetworkDiagnosticsBackend::refresh() {
    if (DevicesController *devices = _devices())
        devices->refreshDiagnostics();
}

void NetworkDiagnosticsBackend::retry() {
    if (DevicesController *devices = _devices())
        devices->retry();
}

void NetworkDiagnosticsBackend::copyDiagnostics() {
    DevicesController *devices = _devices();
    if (!devices)
        return;
    const QString text = diagnostics::report(DiagnosticsSnapshot::of(*devices), clock_now::now().toLocalTime());
    QGuiApplication::clipboard()->setText(text);
    scope()->notices()->showSnackBar(QStringLiteral("Diagnostics copied to clipboard"), false, 2000);
}

void NetworkDiagnosticsBackend::openNetworkSettings() {
    if (SetupHealthController *health = scope() ? scope()->setupHealth() : nullptr)
        health->openNetworkSettings();
    else
        NetworkProfile::openNetworkSettings();
}

void NetworkDiagnosticsBackend::openAddress(const QString &url) {
    if (scope())
        scope()->openUrl(url);
}

void NetworkDiagnosticsBackend::openFirewallHelp() {
    if (scope())
        network_dialogs::openFirewallHelp(*scope()->dialogs());
}
