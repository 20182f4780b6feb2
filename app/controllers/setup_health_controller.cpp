#include "setup_health_controller.h"

#include "platform/log.h"
#include "platform/network_setup.h"

#include <QCoreApplication>
#include <QPointer>

#include <QCoro/QCoroTimer>

namespace {

const QString kDash = QStringLiteral(" \u2014 ");

QString exceptionText(const std::exception &error) { return QString::fromUtf8(error.what()); }

// Runs a flow nobody waits for; what still escapes it goes to the developer log.
QCoro::Task<void> detached(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("setup_health_controller@run"), QStringLiteral("failed"), error);
    }
}

} // namespace

SetupHealthOperations SetupHealthOperations::system() {
    SetupHealthOperations operations;
    operations.getNetworkProfile = [] { return NetworkProfile::getNetworkProfile(); };
    operations.getFirewallStatus = [](int port) { return NetworkProfile::getFirewallStatus(port); };
    operations.getEthernetSetupState = [] { return NetworkProfile::getEthernetSetupState(); };
    operations.setToPrivate = [] { return NetworkProfile::setToPrivate(); };
    operations.addAppToFirewall = [](int port) { return NetworkProfile::addAppToFirewall(port); };
    operations.runProvisioningScript = [](QString program, QString script, int port) {
        return NetworkProfile::runProvisioningScript(std::move(program), std::move(script), port);
    };
    operations.provisioningScript = [] { return netsetup::installedScript(netsetup::kProvisioningScript); };
    operations.openNetworkSettings = [] { NetworkProfile::openNetworkSettings(); };
    return operations;
}

QCoro::Task<std::unique_ptr<SetupHealthController>> SetupHealthController::create(SetupHealthOperations operations) {
    co_return std::make_unique<SetupHealthController>(std::move(operations));
}

SetupHealthController::SetupHealthController(SetupHealthOperations operations, QObject *parent)
    : QObject(parent), _operations(std::move(operations)) {
    _setEthernetState(EthernetSetupState());
    _needsAttention.setBinding([this] {
        const QVariant firewall = _firewallAllowed.value();
        const bool blocked = firewall.typeId() == QMetaType::Bool && !firewall.toBool();
        return _networkProfile.value() == QLatin1String("public") || blocked;
    });
    _detach(refresh());
}

SetupHealthController::~SetupHealthController() { dispose(); }

void SetupHealthController::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    // Keep the last value without following the inputs any longer.
    _needsAttention.setValue(_needsAttention.value());
    // Refreshes waiting for a running one stop now.
    emit isRefreshingChanged();
}

std::optional<bool> SetupHealthController::firewallAllowedValue() const {
    const QVariant value = _firewallAllowed.value();
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

void SetupHealthController::_setEthernetState(const EthernetSetupState &state) {
    _ethernet = state;
    _ethernetState = QVariantMap{
        {QStringLiteral("ipConfigured"), state.ipConfigured},
        {QStringLiteral("taskRegistered"), state.taskRegistered},
        {QStringLiteral("adapter"), state.adapter ? QVariant(*state.adapter) : QVariant()},
        {QStringLiteral("partiallyConfigured"), state.partiallyConfigured()},
    };
}

QString SetupHealthController::_programPath() const {
    return programPath ? programPath() : QCoreApplication::applicationFilePath();
}

QCoro::Task<void> SetupHealthController::refresh() {
    if (_disposed)
        co_return;
    QPointer<SetupHealthController> self(this);
    if (_isRefreshing.value()) {
        // The running refresh may have read what this one is asked for (the web server's
        // port, bound meanwhile) before it changed: one more runs after it, for every
        // request that came in the meantime, and this completes with that one.
        _refreshAgain = true;
        const quint64 wanted = _refreshesStarted + 1;
        // A timer of this frame's own, not a signal of this object: the object may go first.
        while (self && !_disposed && _refreshesDone < wanted)
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return;
    }
    _isRefreshing = true;
    do {
        _refreshAgain = false;
        ++_refreshesStarted;
        co_await _refreshOnce();
        if (!self || _disposed)
            co_return;
        ++_refreshesDone;
    } while (_refreshAgain);
    _isRefreshing = false;
}

QCoro::Task<void> SetupHealthController::_refreshOnce() {
    QPointer<SetupHealthController> self(this);
    try {
        // All three start now and run side by side; their results are taken in order.
        QCoro::Task<QString> profile = _operations.getNetworkProfile();
        QCoro::Task<std::optional<bool>> firewall = _operations.getFirewallStatus(httpPort ? httpPort() : 0);
        QCoro::Task<EthernetSetupState> ethernet = _operations.getEthernetSetupState();

        QString category = co_await std::move(profile);
        if (!self || _disposed)
            co_return;
        _networkProfile = category;
        const std::optional<bool> allowed = co_await std::move(firewall);
        if (!self || _disposed)
            co_return;
        _firewallAllowed = allowed ? QVariant(*allowed) : QVariant();
        const EthernetSetupState state = co_await std::move(ethernet);
        if (!self || _disposed)
            co_return;
        _setEthernetState(state);
    } catch (const std::exception &error) {
        if (self)
            devLog(QStringLiteral("SetupHealthController.refresh failed: ") + exceptionText(error));
    }
}

QCoro::Task<void> SetupHealthController::_runAction(const QString &label, const Action &action) {
    if (_disposed || _isBusy.value())
        co_return;
    _isBusy = true;
    _appendResult = false;
    QPointer<SetupHealthController> self(this);
    _statusText = label + kDash + QStringLiteral("in progress (approve the authentication prompt if it appears)\u2026");
    QString result;
    try {
        QCoro::Task<std::optional<QString>> running = action();
        const std::optional<QString> message = co_await std::move(running);
        if (!self)
            co_return;
        result = message ? label + kDash + *message : label + kDash + QStringLiteral("done.");
    } catch (const netsetup::UnsafeScriptError &error) {
        if (!self)
            co_return;
        result = label + kDash + error.message();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        result = label + kDash + QStringLiteral("unexpected error: ") + exceptionText(error);
    }
    _statusText = _appendResult ? _statusText.value() + QLatin1Char('\n') + result : result;
    _appendResult = false;
    _isBusy = false;
}

QCoro::Task<void> SetupHealthController::setNetworkProfileToPrivate() {
    QPointer<SetupHealthController> self(this);
    const Action action = [this]() -> QCoro::Task<std::optional<QString>> {
        const int code = co_await _operations.setToPrivate();
        if (code == 0)
            co_return std::nullopt;
        co_return QStringLiteral("Elevated command exited with code %1. The change was not applied (the "
                                 "authentication prompt may have been cancelled).")
            .arg(code);
    };
    co_await _runAction(privateLabel, action);
    if (self)
        co_await refresh();
}

QCoro::Task<void> SetupHealthController::addAppToFirewall() {
    QPointer<SetupHealthController> self(this);
    const Action action = [this]() -> QCoro::Task<std::optional<QString>> {
        const int port = httpPort ? httpPort() : 0;
        const int code = co_await _operations.addAppToFirewall(port);
        if (code == 0)
            co_return std::nullopt;
        co_return QStringLiteral("Elevated command exited with code %1. Firewall rules were not added.").arg(code);
    };
    co_await _runAction(firewallLabel, action);
    if (self)
        co_await refresh();
}

QCoro::Task<void> SetupHealthController::runEthernetProvisioning() {
    QPointer<SetupHealthController> self(this);
    const Action action = [this] { return _provision(); };
    co_await _runAction(provisioningLabel, action);
    if (self)
        co_await refresh();
}

QCoro::Task<std::optional<QString>> SetupHealthController::_provision() {
    QString script;
    try {
        script = _operations.provisioningScript();
    } catch (const netsetup::UnsafeScriptError &) {
        throw; // the action says so in its own words
    } catch (const std::exception &error) {
        co_return QStringLiteral("Could not extract the provisioning script from the app bundle: ") +
            exceptionText(error);
    }
    QPointer<SetupHealthController> self(this);
    QString program = _programPath();
    QCoro::Task<ProvisioningResult> running =
        _operations.runProvisioningScript(program, script, httpPort ? httpPort() : 0);
    const ProvisioningResult result = co_await std::move(running);
    if (!self)
        co_return std::nullopt;
    _statusText = (_statusText.value() + QLatin1Char('\n') + result.output.trimmed()).trimmed();
    _appendResult = true;
    if (result.exitCode == 0)
        co_return std::nullopt;
    co_return QStringLiteral("Provisioning script exited with code %1. See the log above for details.")
        .arg(result.exitCode);
}

void SetupHealthController::_detach(QCoro::Task<void> task) { detached(std::move(task)); }

void SetupHealthController::startRefresh() { _detach(refresh()); }
void SetupHealthController::startSetNetworkProfileToPrivate() { _detach(setNetworkProfileToPrivate()); }
void SetupHealthController::startAddAppToFirewall() { _detach(addAppToFirewall()); }
void SetupHealthController::startEthernetProvisioning() { _detach(runEthernetProvisioning()); }

QString SetupHealthController::profileDescription(const QString &category) {
    return NetworkProfile::getProfileDescription(category);
}

void SetupHealthController::openNetworkSettings() const {
    if (_operations.openNetworkSettings)
        _operations.openNetworkSettings();
}
