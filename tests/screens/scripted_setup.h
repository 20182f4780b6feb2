#pragma once

// The network set-up probes and fixes as a test or a screenshot tour scripts them: the
// probes answer the fields, each fix counts itself, waits while `holdFixes` is set until
// `released`, and then takes effect (the firewall allows the station, the direct link is
// configured on "enp3s0").

#include "controllers/setup_health_controller.h"
#include "platform/reactive.h"

#include <QCoro/QCoroSignal>
#include <QString>

#include <optional>

namespace screens_test {

struct ScriptedSetup {
    QString profile = QStringLiteral("public");
    std::optional<bool> firewall = false;
    EthernetSetupState ethernet;
    bool holdFixes = false;
    Reactive<bool> released{false};
    int provisioning = 0;
    int firewallFixes = 0;
    int settingsOpened = 0;

    QCoro::Task<void> held() {
        while (holdFixes && !released.value())
            co_await qCoro(&released, &ReactiveBase::changed);
    }

    // Copies are returned: GCC 12 moves from a member named in co_return.
    SetupHealthOperations operations() {
        SetupHealthOperations ops;
        ops.getNetworkProfile = [this]() -> QCoro::Task<QString> { co_return QString(profile); };
        ops.getFirewallStatus = [this](int) -> QCoro::Task<std::optional<bool>> {
            co_return std::optional<bool>(firewall);
        };
        ops.getEthernetSetupState = [this]() -> QCoro::Task<EthernetSetupState> {
            co_return EthernetSetupState(ethernet);
        };
        ops.setToPrivate = [this]() -> QCoro::Task<int> {
            co_await held();
            profile = QStringLiteral("private");
            co_return 0;
        };
        ops.addAppToFirewall = [this](int) -> QCoro::Task<int> {
            ++firewallFixes;
            co_await held();
            firewall = true;
            co_return 0;
        };
        ops.runProvisioningScript = [this](QString, QString, int) -> QCoro::Task<ProvisioningResult> {
            ++provisioning;
            co_await held();
            ethernet = {true, true, QStringLiteral("enp3s0")};
            co_return ProvisioningResult{0, QStringLiteral("192.168.50.1/24 is up on enp3s0")};
        };
        ops.provisioningScript = [] { return QStringLiteral("/usr/share/velloway/provision-ethernet.sh"); };
        ops.openNetworkSettings = [this] { ++settingsOpened; };
        return ops;
    }
};

} // namespace screens_test
