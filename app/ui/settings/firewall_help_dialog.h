#pragma once

// "Firewall Configuration": what the firewall must let in for capture devices and phones to
// reach the station (mDNS on UDP 5353, the capture devices' TCP 6000 and the station's own
// web port), how to allow it in the firewall that runs here (firewalld, else ufw), and the
// same as terminal commands to copy. It changes nothing itself.
//
//   FirewallHelpBackend { id: backend; scope: dialog.scope }
//   backend.profile.status; backend.refresh(); backend.copyCommands()

#include "ui/scope_backend.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace firewall_help {

enum class Firewall { firewalld, ufw };

// The network section's status row: text, explanation, icon and its tone ("grey", "red",
// "green", "blue").
struct ProfileStatus {
    QString status;
    QString explanation;
    QString icon;
    QString tone;
    bool operator==(const ProfileStatus &) const = default;
};
inline const QString noSettingsProgramText =
    QStringLiteral("No firewall settings program was found: install firewall-config or gufw");
ProfileStatus profileStatus(bool loading, const QString &category);
// How to move the connection out of a public zone.
QStringList privateSteps();

struct PortCard {
    QString title; // "Port 5353", or "Its web port" before the server has one
    QString protocol;
    QString subtitle;
    QString icon;
};
QList<PortCard> portCards(std::optional<int> webPort);
QStringList instructions(Firewall firewall, std::optional<int> webPort);
// The command block: firewalld's zone rules once per zone given, as the firewall fix
// applies them; without a zone they go to firewalld's default zone.
QStringList commandLines(Firewall firewall, std::optional<int> webPort, const QStringList &zones = {});
// The command block laid out `columns` characters wide (0 or less: one line per command). A
// longer command goes on over further lines, broken only between its words (never inside
// a quoted text), each line but its last ending in " \" and the lines after its first
// indented by four blanks, so a shell reads them back as the one command; nothing is ever
// broken inside a word. A word longer than a line stands alone on its line, past the edge.
QStringList fitToColumns(const QStringList &lines, int columns);

// The firewall this machine uses for the help: firewalld when it runs, else ufw when it is
// installed (its status needs root), else firewalld; and firewalld's active zones (those
// with a plain name, which the fix acts on too).
struct Detected {
    Firewall firewall = Firewall::firewalld;
    QStringList zones;
};
QCoro::Task<Detected> detectFirewall();

} // namespace firewall_help

class FirewallHelpBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY profileChanged)
    Q_PROPERTY(QString category READ category NOTIFY profileChanged)
    // {"status", "explanation", "icon", "tone"}
    Q_PROPERTY(QVariantMap profile READ profile NOTIFY profileChanged)
    // The how-to and "Open Network Settings" show for a public zone only.
    Q_PROPERTY(bool isPublic READ isPublic NOTIFY profileChanged)
    Q_PROPERTY(QStringList privateSteps READ privateSteps CONSTANT)
    // [{"title", "protocol", "subtitle", "icon"}]
    Q_PROPERTY(QVariantList portCards READ portCards NOTIFY textsChanged)
    Q_PROPERTY(QStringList instructions READ instructions NOTIFY textsChanged)
    // The command block exactly as shown and copied, laid out commandColumns characters wide.
    Q_PROPERTY(QString commandText READ commandText NOTIFY textsChanged)
    // How many characters of the block's font fit its width (0: one line per command).
    Q_PROPERTY(int commandColumns READ commandColumns WRITE setCommandColumns NOTIFY textsChanged)
public:
    explicit FirewallHelpBackend(QObject *parent = nullptr) : ScopeBackend(parent) {}
    ~FirewallHelpBackend() override;

    bool loading() const { return _loading; }
    QString category() const { return _category; }
    QVariantMap profile() const;
    bool isPublic() const { return !_loading && _category == QLatin1String("public"); }
    QStringList privateSteps() const { return firewall_help::privateSteps(); }
    QVariantList portCards() const;
    QStringList instructions() const;
    QString commandText() const;
    int commandColumns() const { return _columns; }
    void setCommandColumns(int columns);

    // The section's refresh icon; the status shown stays until the answer.
    Q_INVOKABLE void refresh() { loadNetworkProfile(); }
    Q_INVOKABLE void copyCommands();
    Q_INVOKABLE void openNetworkSettings();
    // "Open Firewall Settings": firewall-config, else gufw; without either the operator is
    // told so.
    Q_INVOKABLE void openFirewallSettings();

    // For callers that wait (tests).
    QCoro::Task<void> loadNetworkProfile();
    QCoro::Task<void> loadFirewall();

signals:
    void profileChanged();
    void textsChanged();

private:
    void attach() override;

    bool _loading = true;
    QString _category = QStringLiteral("unknown");
    firewall_help::Detected _firewall;
    int _columns = 0;
    std::vector<QMetaObject::Connection> _connections;
};
