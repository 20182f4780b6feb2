#include "ui/settings/setup_health_page_backend.h"

#include "controllers/setup_health_controller.h"
#include "ui/settings/station_web_port.h"
#include "ui/settings/network_dialogs.h"

#include <QVariantList>

namespace setup_cards {

QVariantMap Card::toMap() const {
    QVariantList buttons;
    for (const Action &action : actions)
        buttons << QVariantMap{{QStringLiteral("id"), action.id},
                               {QStringLiteral("label"), action.label},
                               {QStringLiteral("icon"), action.icon},
                               {QStringLiteral("filled"), action.filled},
                               {QStringLiteral("enabled"), action.enabled}};
    return {{QStringLiteral("title"), title},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("description"), description},
            {QStringLiteral("pill"), QVariantMap{{QStringLiteral("colour"), pill.colour},
                                                 {QStringLiteral("icon"), pill.icon},
                                                 {QStringLiteral("label"), pill.label}}},
            {QStringLiteral("actions"), buttons}};
}

Card networkProfileCard(const QString &profile, bool busy) {
    Card card;
    card.title = QStringLiteral("Network Profile");
    card.icon = QStringLiteral("wifi");
    card.description = QStringLiteral("This PC's connection must be in a trusted firewall zone (\"Private\") for "
                                      "device discovery (mDNS) to reach it.");
    const Action settings{openNetworkSettings, QStringLiteral("Open Network Settings"), QStringLiteral("settings")};
    if (profile == QLatin1String("private")) {
        card.pill = {QStringLiteral("green"), QStringLiteral("check_circle"), QStringLiteral("Private")};
    } else if (profile == QLatin1String("public")) {
        card.pill = {QStringLiteral("red"), QStringLiteral("warning"), QStringLiteral("Public")};
        card.actions << Action{switchToPrivate, QStringLiteral("Switch to Private (Recommended)"),
                               QStringLiteral("shield"), true, !busy};
    } else if (profile == QLatin1String("domain")) {
        card.pill = {QStringLiteral("blue"), QStringLiteral("business"), QStringLiteral("Domain")};
    } else {
        card.pill = {QStringLiteral("grey"), QStringLiteral("help"), QStringLiteral("Unknown")};
    }
    card.actions << settings;
    return card;
}

QString firewallDescription(std::optional<int> webPort) {
    const QString web = webPort ? QStringLiteral("its web port (TCP %1)").arg(*webPort) : QStringLiteral("its web port");
    return QStringLiteral("Velloway must be allowed through the firewall so devices can reach it on %1, mDNS "
                          "(UDP 5353) and TCP 6000.")
        .arg(web);
}

Card firewallCard(std::optional<bool> allowed, bool busy, std::optional<int> webPort) {
    Card card;
    card.title = QStringLiteral("Firewall App Permission");
    card.icon = QStringLiteral("security");
    card.description = firewallDescription(webPort);
    if (!allowed) {
        card.pill = {QStringLiteral("grey"), QStringLiteral("help"), QStringLiteral("Unknown")};
    } else if (*allowed) {
        card.pill = {QStringLiteral("green"), QStringLiteral("check_circle"), QStringLiteral("Allowed")};
    } else {
        card.pill = {QStringLiteral("red"), QStringLiteral("block"), QStringLiteral("Not allowed")};
        card.actions << Action{allowFirewall, QStringLiteral("Allow Velloway through Firewall"), QString(), true, !busy};
    }
    return card;
}

Card ethernetCard(const EthernetSetupState &state, bool busy) {
    Card card;
    card.title = QStringLiteral("Direct Ethernet Setup");
    card.icon = QStringLiteral("cable");
    QString label = QStringLiteral("Set up direct Ethernet connection");
    if (state.ipConfigured && state.taskRegistered) {
        card.pill = {QStringLiteral("green"), QStringLiteral("check_circle"), QStringLiteral("Configured")};
        card.description = QStringLiteral("Adapter %1 is set to 192.168.50.1/24. Auto-launch task is registered.")
                               .arg(state.adapter.value_or(QStringLiteral("?")));
        label = QStringLiteral("Re-run direct Ethernet setup");
    } else if (state.partiallyConfigured()) {
        card.pill = {QStringLiteral("orange"), QStringLiteral("warning"), QStringLiteral("Partial")};
        QStringList missing;
        if (!state.ipConfigured)
            missing << QStringLiteral("static IP");
        if (!state.taskRegistered)
            missing << QStringLiteral("auto-launch task");
        card.description =
            QStringLiteral("Missing: %1. Re-run setup to complete it.").arg(missing.join(QStringLiteral(" and ")));
    } else {
        card.pill = {QStringLiteral("grey"), QStringLiteral("help"), QStringLiteral("Not configured")};
        card.description = QStringLiteral(
            "Plug an Ethernet cable into this PC and the iPad-side device, then click \"Set up direct Ethernet "
            "connection\" to provision the adapter, firewall, and auto-launch task.");
    }
    card.actions << Action{setupEthernet, label, QStringLiteral("play_arrow"), true, !busy};
    return card;
}

} // namespace setup_cards

SetupHealthPageBackend::~SetupHealthPageBackend() {
    for (const auto &connection : _connections)
        QObject::disconnect(connection);
}

SetupHealthController *SetupHealthPageBackend::_health() const { return scope() ? scope()->setupHealth() : nullptr; }

void SetupHealthPageBackend::attach() {
    if (SetupHealthController *health = _health()) {
        for (auto signal : {&SetupHealthController::networkProfileChanged, &SetupHealthController::firewallAllowedChanged,
                            &SetupHealthController::ethernetStateChanged, &SetupHealthController::isRefreshingChanged,
                            &SetupHealthController::isBusyChanged, &SetupHealthController::statusTextChanged})
            _connections.push_back(connect(health, signal, this, &SetupHealthPageBackend::changed));
    }
    // The firewall text names the port the web server is bound to.
    for (auto &connection : station_web_port::follow(scope(), this, [this] { emit changed(); }))
        _connections.push_back(std::move(connection));
    emit changed();
}

std::optional<int> SetupHealthPageBackend::_webPort() const { return station_web_port::bound(scope()); }

bool SetupHealthPageBackend::_busy() const {
    SetupHealthController *health = _health();
    return health && health->isBusy();
}

bool SetupHealthPageBackend::refreshing() const {
    SetupHealthController *health = _health();
    return health && health->isRefreshing();
}

QVariantMap SetupHealthPageBackend::networkCard() const {
    SetupHealthController *health = _health();
    return setup_cards::networkProfileCard(health ? health->networkProfile() : QString(), _busy()).toMap();
}

QVariantMap SetupHealthPageBackend::firewallCard() const {
    SetupHealthController *health = _health();
    return setup_cards::firewallCard(health ? health->firewallAllowedValue() : std::nullopt, _busy(), _webPort())
        .toMap();
}

QVariantMap SetupHealthPageBackend::ethernetCard() const {
    SetupHealthController *health = _health();
    return setup_cards::ethernetCard(health ? health->ethernetStateValue() : EthernetSetupState(), _busy()).toMap();
}

QString SetupHealthPageBackend::statusText() const {
    SetupHealthController *health = _health();
    return health ? health->statusText() : QString();
}

void SetupHealthPageBackend::refresh() {
    if (SetupHealthController *health = _health(); health && !health->isRefreshing())
        health->startRefresh();
}

void SetupHealthPageBackend::runAction(const QString &action) {
    SetupHealthController *health = _health();
    if (!health)
        return;
    if (action == setup_cards::openNetworkSettings) {
        health->openNetworkSettings();
        return;
    }
    // A fix button pressed while another fix runs does nothing (it shows disabled).
    if (health->isBusy())
        return;
    if (action == setup_cards::switchToPrivate)
        health->startSetNetworkProfileToPrivate();
    else if (action == setup_cards::allowFirewall)
        health->startAddAppToFirewall();
    else if (action == setup_cards::setupEthernet)
        confirmAndRun();
}

QCoro::Task<void> SetupHealthPageBackend::confirmAndRun() {
    QPointer<SetupHealthPageBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const bool run = co_await network_dialogs::confirmEthernetSetup(*scope->dialogs());
    if (!self || !scope || !run)
        co_return;
    SetupHealthController *health = _health();
    if (!health)
        co_return;
    QCoro::Task<void> provisioning = health->runEthernetProvisioning();
    co_await std::move(provisioning);
}
