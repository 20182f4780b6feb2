#pragma once

// The Setup & Health page's backend, living as long as the page: each card of the page
// (status pill, description, action buttons) built from the set-up health controller's
// state by the tables below, and the page's actions. The Ethernet set-up runs only after
// its confirmation dialog said "Run setup".
//
//   SetupHealthPageBackend { id: backend; scope: page.scope }
//   SetupSectionCard { card: backend.firewallCard; onActionClicked: id => backend.runAction(id) }
//
// Every fix button is disabled while a fix runs; "Open Network Settings" never is.

#include "services/network_profile.h"
#include "ui/scope_backend.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

class SetupHealthController;

namespace setup_cards {

// Action ids of the cards' buttons.
inline const QString switchToPrivate = QStringLiteral("switchToPrivate");
inline const QString openNetworkSettings = QStringLiteral("openNetworkSettings");
inline const QString allowFirewall = QStringLiteral("allowFirewall");
inline const QString setupEthernet = QStringLiteral("setupEthernet");

// A card's verdict: colour "green" (good), "red" (needs fixing), "orange" (partly done),
// "blue" (neutral) or "grey" (unknown), a Material icon name and the label.
struct Pill {
    QString colour;
    QString icon;
    QString label;
    bool operator==(const Pill &) const = default;
};

struct Action {
    QString id;
    QString label;
    QString icon;
    bool filled = false;
    bool enabled = true;
    bool operator==(const Action &) const = default;
};

struct Card {
    QString title;
    QString icon;
    QString description;
    Pill pill;
    QList<Action> actions;

    // {"title", "icon", "description", "pill": {"colour", "icon", "label"},
    //  "actions": [{"id", "label", "icon", "filled", "enabled"}]}
    QVariantMap toMap() const;
};

// The network category card: "private", "public", "domain" or anything else (unknown).
Card networkProfileCard(const QString &profile, bool busy);
// The firewall card; webPort is the port the web server is bound to (none before it is).
Card firewallCard(std::optional<bool> allowed, bool busy, std::optional<int> webPort);
QString firewallDescription(std::optional<int> webPort);
// The direct Ethernet card.
Card ethernetCard(const EthernetSetupState &state, bool busy);

} // namespace setup_cards

class SetupHealthPageBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(QVariantMap networkCard READ networkCard NOTIFY changed)
    Q_PROPERTY(QVariantMap firewallCard READ firewallCard NOTIFY changed)
    Q_PROPERTY(QVariantMap ethernetCard READ ethernetCard NOTIFY changed)
    // The action log ("" while there is none).
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
public:
    explicit SetupHealthPageBackend(QObject *parent = nullptr) : ScopeBackend(parent) {}
    ~SetupHealthPageBackend() override;

    bool refreshing() const;
    QVariantMap networkCard() const;
    QVariantMap firewallCard() const;
    QVariantMap ethernetCard() const;
    QString statusText() const;

    // "Re-run checks" (nothing while a refresh runs).
    Q_INVOKABLE void refresh();
    // A card's button, by its action id.
    Q_INVOKABLE void runAction(const QString &action);

    // The Ethernet set-up: the confirmation, then the provisioning only for "Run setup".
    // Completes when the provisioning (and its refresh) is done, for callers that wait.
    QCoro::Task<void> confirmAndRun();

signals:
    void changed();

private:
    void attach() override;
    SetupHealthController *_health() const;
    std::optional<int> _webPort() const;
    bool _busy() const;

    std::vector<QMetaObject::Connection> _connections;
};
