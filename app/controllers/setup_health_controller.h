#pragma once

// The station's network set-up health: the network category, whether the station's ports
// pass the firewall, and the direct Ethernet link to an iPad; plus the three fixes, run one
// at a time, each followed by a refresh, with their progress and result in `statusText`.
// The Setup & Health page shows it and the sidebar's badge follows `needsAttention`.
//
//   auto health = co_await SetupHealthController::create();   // first refresh starts
//   health->httpPort = [web] { return web->port.value(); };
//   co_await health->addAppToFirewall();
//
// Everything runs on the app thread; `isRefreshing` and `isBusy` stand in for locks.

#include "services/network_profile.h"

#include <QObject>
#include <QProperty>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// The probes and fixes the controller runs; system() is NetworkProfile's. Tests hand in
// their own.
struct SetupHealthOperations {
    std::function<QCoro::Task<QString>()> getNetworkProfile;
    std::function<QCoro::Task<std::optional<bool>>(int httpPort)> getFirewallStatus;
    std::function<QCoro::Task<EthernetSetupState>()> getEthernetSetupState;
    std::function<QCoro::Task<int>()> setToPrivate;
    std::function<QCoro::Task<int>(int httpPort)> addAppToFirewall;
    std::function<QCoro::Task<ProvisioningResult>(QString programPath, QString scriptPath, int httpPort)>
        runProvisioningScript;
    // The path of the installed provisioning script; throws when it is not there.
    std::function<QString()> provisioningScript;
    // Opens the desktop's network settings; does not wait.
    std::function<void()> openNetworkSettings;

    static SetupHealthOperations system();
};

class SetupHealthController : public QObject {
    Q_OBJECT
    // "public", "private", "domain" or "unknown".
    Q_PROPERTY(QString networkProfile READ networkProfile NOTIFY networkProfileChanged BINDABLE bindableNetworkProfile)
    // true allowed, false blocked, null unknown.
    Q_PROPERTY(QVariant firewallAllowed READ firewallAllowed NOTIFY firewallAllowedChanged BINDABLE
                   bindableFirewallAllowed)
    // {"ipConfigured": bool, "taskRegistered": bool, "adapter": text or null,
    //  "partiallyConfigured": bool}
    Q_PROPERTY(QVariantMap ethernetState READ ethernetState NOTIFY ethernetStateChanged BINDABLE bindableEthernetState)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged BINDABLE bindableIsRefreshing)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged BINDABLE bindableIsBusy)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged BINDABLE bindableStatusText)
    // A public network or a blocked firewall (an unknown firewall and the Ethernet set-up
    // never count).
    Q_PROPERTY(bool needsAttention READ needsAttention NOTIFY needsAttentionChanged BINDABLE bindableNeedsAttention)

public:
    static inline const QString privateLabel = QStringLiteral("Switch network profile to Private");
    static inline const QString firewallLabel = QStringLiteral("Allow Velloway through Firewall");
    static inline const QString provisioningLabel = QStringLiteral("Set up direct Ethernet connection");

    // Constructs the controller; its first refresh starts at once, without being waited for.
    static QCoro::Task<std::unique_ptr<SetupHealthController>> create(
        SetupHealthOperations operations = SetupHealthOperations::system());

    explicit SetupHealthController(SetupHealthOperations operations, QObject *parent = nullptr);
    ~SetupHealthController() override;

    QString networkProfile() const { return _networkProfile.value(); }
    QVariant firewallAllowed() const { return _firewallAllowed.value(); }
    std::optional<bool> firewallAllowedValue() const;
    QVariantMap ethernetState() const { return _ethernetState.value(); }
    EthernetSetupState ethernetStateValue() const { return _ethernet; }
    bool isRefreshing() const { return _isRefreshing.value(); }
    bool isBusy() const { return _isBusy.value(); }
    QString statusText() const { return _statusText.value(); }
    bool needsAttention() const { return _needsAttention.value(); }

    QBindable<QString> bindableNetworkProfile() { return &_networkProfile; }
    QBindable<QVariant> bindableFirewallAllowed() { return &_firewallAllowed; }
    QBindable<QVariantMap> bindableEthernetState() { return &_ethernetState; }
    QBindable<bool> bindableIsRefreshing() { return &_isRefreshing; }
    QBindable<bool> bindableIsBusy() { return &_isBusy; }
    QBindable<QString> bindableStatusText() { return &_statusText; }
    QBindable<bool> bindableNeedsAttention() { return &_needsAttention; }

    // The web server's bound port (0 while it has none): the firewall check and fix use it.
    std::function<int()> httpPort = [] { return 0; };
    // The program the autostart entry starts (the running program unless set).
    std::function<QString()> programPath;

    // Completes when the three probes are done. Asked for while one runs, it runs once more
    // after that one (however often it was asked meanwhile) and completes with that run.
    QCoro::Task<void> refresh();
    // Each completes when its fix and the refresh after it are done. A fix asked for while
    // another runs does nothing, but the refresh still follows.
    QCoro::Task<void> setNetworkProfileToPrivate();
    QCoro::Task<void> addAppToFirewall();
    QCoro::Task<void> runEthernetProvisioning();

    // For the page: the same, without waiting.
    Q_INVOKABLE void startRefresh();
    Q_INVOKABLE void startSetNetworkProfileToPrivate();
    Q_INVOKABLE void startAddAppToFirewall();
    Q_INVOKABLE void startEthernetProvisioning();
    Q_INVOKABLE static QString profileDescription(const QString &category);
    Q_INVOKABLE void openNetworkSettings() const;

    // Ends the controller: running flows stop at their next step.
    void dispose();

signals:
    void networkProfileChanged();
    void firewallAllowedChanged();
    void ethernetStateChanged();
    void isRefreshingChanged();
    void isBusyChanged();
    void statusTextChanged();
    void needsAttentionChanged();

private:
    using Action = std::function<QCoro::Task<std::optional<QString>>()>;
    QCoro::Task<void> _refreshOnce();
    QCoro::Task<void> _runAction(const QString &label, const Action &action);
    QCoro::Task<std::optional<QString>> _provision();
    QString _programPath() const;
    void _setEthernetState(const EthernetSetupState &state);
    void _detach(QCoro::Task<void> task);

    SetupHealthOperations _operations;
    EthernetSetupState _ethernet;
    // Set once the provisioning output is in the log: the closing line goes below it.
    bool _appendResult = false;
    bool _disposed = false;
    // Refreshes started and finished, and whether one more was asked for meanwhile.
    quint64 _refreshesStarted = 0;
    quint64 _refreshesDone = 0;
    bool _refreshAgain = false;

    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(SetupHealthController, QString, _networkProfile, QStringLiteral("unknown"),
                                         &SetupHealthController::networkProfileChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SetupHealthController, QVariant, _firewallAllowed,
                               &SetupHealthController::firewallAllowedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SetupHealthController, QVariantMap, _ethernetState,
                               &SetupHealthController::ethernetStateChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(SetupHealthController, bool, _isRefreshing, false,
                                         &SetupHealthController::isRefreshingChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(SetupHealthController, bool, _isBusy, false,
                                         &SetupHealthController::isBusyChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SetupHealthController, QString, _statusText, &SetupHealthController::statusTextChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(SetupHealthController, bool, _needsAttention, false,
                                         &SetupHealthController::needsAttentionChanged)
};
