#pragma once

// "Network Diagnostics": a live view of what capture-device discovery sees (avahi, the
// firewall zone, the last passes, the devices, the adapters) and a plain-text report of it
// for the clipboard. The report is a pure function of a snapshot and the time, so a test
// compares it line by line.
//
//   NetworkDiagnosticsBackend { id: backend; scope: dialog.scope }
//   backend.retry(); backend.copyDiagnostics(); backend.openFirewallHelp()

#include "controllers/devices_controller.h"
#include "models/device.h"
#include "ui/scope_backend.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

// What the dialog reads of the devices controller at one moment.
struct DiagnosticsSnapshot {
    bool isBonjourAvailable = true;
    QString networkProfile = QStringLiteral("unknown");
    bool isDiscovering = false;
    std::optional<QDateTime> lastDiscoveryTime;
    int discoveryAttempts = 0;
    int consecutiveFailures = 0;
    std::optional<QString> lastError;
    std::vector<Device> devices;
    std::vector<DeviceNetworkInterface> networkInterfaces;

    static DiagnosticsSnapshot of(const DevicesController &devices);
};

namespace diagnostics {

// "yyyy-MM-dd HH:mm:ss" (24-hour clock) of the time as given.
QString timeText(const QDateTime &time);
// The time of the last pass, or "Not yet run".
QString lastDiscoveryText(const std::optional<QDateTime> &time);
// The status box turns red only for an error that is still counting failures.
bool isErrorState(const std::optional<QString> &lastError, int consecutiveFailures);
// "linux " and the distribution's name as the system gives it.
QString platformText();
// The report: every line ends with a line feed.
QString report(const DiagnosticsSnapshot &snapshot, const QDateTime &now, const QString &platform = platformText());

// The five tips (title, icon, text); the firewall tip names the bound web port.
QVariantList tips(std::optional<int> webPort, const QString &avahiPackageUrl);

} // namespace diagnostics

class NetworkDiagnosticsBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    // The devices controller itself (isBonjourAvailable, networkProfile, isDiscovering,
    // discoveryAttempts, consecutiveFailures, lastError, networkInterfaces, devices with the
    // connectionKind role); null until attached.
    Q_PROPERTY(QObject *controller READ controller NOTIFY attachedChanged)
    Q_PROPERTY(bool errorState READ errorState NOTIFY discoveryChanged)
    Q_PROPERTY(QString lastDiscoveryText READ lastDiscoveryText NOTIFY discoveryChanged)
    Q_PROPERTY(QVariantList tips READ tips NOTIFY tipsChanged)
    Q_PROPERTY(QString avahiProjectUrl READ avahiProjectUrl NOTIFY attachedChanged)
    Q_PROPERTY(QString avahiPackageUrl READ avahiPackageUrl NOTIFY attachedChanged)
public:
    explicit NetworkDiagnosticsBackend(QObject *parent = nullptr) : ScopeBackend(parent) {}
    ~NetworkDiagnosticsBackend() override;

    QObject *controller() const;
    bool errorState() const;
    QString lastDiscoveryText() const;
    QVariantList tips() const;
    QString avahiProjectUrl() const { return _avahiProjectUrl; }
    QString avahiPackageUrl() const { return _avahiPackageUrl; }

    // The title's refresh icon: the adapters and the firewall zone, not awaited.
    Q_INVOKABLE void refresh();
    // "Retry Now": a discovery pass at once, not awaited.
    Q_INVOKABLE void retry();
    // "Copy to Clipboard": the report of this moment, confirmed by a snack bar.
    Q_INVOKABLE void copyDiagnostics();
    // "Change Network Settings".
    Q_INVOKABLE void openNetworkSettings();
    // The avahi banner's buttons; a launcher failure is not reported.
    Q_INVOKABLE void openAddress(const QString &url);
    // "Firewall Help" after this dialog has closed: the firewall help, not awaited.
    Q_INVOKABLE void openFirewallHelp();

signals:
    void attachedChanged();
    void discoveryChanged();
    void tipsChanged();

private:
    void attach() override;
    DevicesController *_devices() const;

    QString _avahiProjectUrl;
    QString _avahiPackageUrl;
    std::vector<QMetaObject::Connection> _connections;
};
