#include "ui/settings/firewall_help_dialog.h"

#include "controllers/devices_controller.h"
#include "controllers/setup_health_controller.h"
#include "services/network_profile.h"
#include "platform/log.h"
#include "platform/network_setup.h"
#include "ui/notice_center.h"
#include "ui/settings/station_web_port.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

#include <utility>

namespace firewall_help {

ProfileStatus profileStatus(bool loading, const QString &category) {
    if (loading)
        return {QStringLiteral("Checking..."), QStringLiteral("Detecting network profile"), QStringLiteral("hourglass_empty"),
                QStringLiteral("grey")};
    if (category == QLatin1String("public"))
        return {QStringLiteral("PUBLIC NETWORK"),
                QStringLiteral("Device discovery is BLOCKED. Change to Private to enable mDNS."), QStringLiteral("warning"),
                QStringLiteral("red")};
    if (category == QLatin1String("private"))
        return {QStringLiteral("Private Network"), QStringLiteral("Device discovery should work correctly."),
                QStringLiteral("check_circle"), QStringLiteral("green")};
    if (category == QLatin1String("domain"))
        return {QStringLiteral("Domain Network"), QStringLiteral("Corporate network - mDNS may be restricted by policy."),
                QStringLiteral("business"), QStringLiteral("blue")};
    return {QStringLiteral("Unknown"), QStringLiteral("Could not determine network profile."), QStringLiteral("help"),
            QStringLiteral("grey")};
}

QStringList privateSteps() {
    return {QStringLiteral("Open the network settings (NetworkManager)"),
            QStringLiteral("Select your connection (Wi-Fi or Ethernet) and edit it"),
            QStringLiteral("Open the \"General\" tab"), QStringLiteral("Set \"Firewall zone\" to \"home\"")};
}

QList<PortCard> portCards(std::optional<int> webPort) {
    QList<PortCard> cards;
    for (const netsetup::PortRule &rule : netsetup::stationRules(webPort.value_or(0))) {
        if (rule.port == netsetup::kMdnsPort)
            cards << PortCard{QStringLiteral("Port 5353"), QStringLiteral("UDP"),
                              QStringLiteral("mDNS/Bonjour device discovery"), QStringLiteral("search")};
        else if (rule.port == netsetup::kCapturePort)
            cards << PortCard{QStringLiteral("Port 6000"), QStringLiteral("TCP"), QStringLiteral("Device communication"),
                              QStringLiteral("devices")};
    }
    // The station's own port comes last; before the server has bound one it is named only.
    cards << PortCard{webPort ? QStringLiteral("Port %1").arg(*webPort) : QStringLiteral("Its web port"),
                      QStringLiteral("TCP"), QStringLiteral("Station web server and printing"), QStringLiteral("dns")};
    return cards;
}

QStringList instructions(Firewall firewall, std::optional<int> webPort) {
    if (firewall == Firewall::ufw)
        return {QStringLiteral("Open Firewall Configuration (gufw)"),
                QStringLiteral("Unlock it with your password"),
                QStringLiteral("Make sure \"Status\" is on"),
                QStringLiteral("Open \"Rules\" and click \"+\""),
                QStringLiteral("On \"Simple\", choose Policy \"Allow\" and Direction \"In\""),
                QStringLiteral("Add protocol \"UDP\" with port \"5353\""),
                QStringLiteral("Add protocol \"TCP\" with port \"6000\""),
                webPort ? QStringLiteral("Add protocol \"TCP\" with port %1").arg(*webPort)
                        : QStringLiteral("Add protocol \"TCP\" with its web port")};
    return {QStringLiteral("Open Firewall (firewall-config)"),
            QStringLiteral("Set \"Configuration\" to \"Permanent\""),
            QStringLiteral("Select the zone of your connection"),
            QStringLiteral("On the \"Services\" tab, tick \"mdns\""),
            QStringLiteral("On the \"Ports\" tab, click \"Add\""),
            webPort ? QStringLiteral("Add port %1 with protocol \"tcp\"").arg(*webPort)
                    : QStringLiteral("Add its web port with protocol \"tcp\""),
            QStringLiteral("Add port 6000 with protocol \"tcp\""),
            QStringLiteral("Choose \"Options → Reload Firewalld\"")};
}

QStringList commandLines(Firewall firewall, std::optional<int> webPort, const QStringList &zones) {
    QStringList lines{QStringLiteral("# Allow mDNS discovery")};
    if (firewall == Firewall::ufw) {
        lines << QStringLiteral("sudo ufw allow 5353/udp comment 'Quillon Velloway (mDNS)'") << QString()
              << QStringLiteral("# Allow device communication")
              << QStringLiteral("sudo ufw allow 6000/tcp comment 'Quillon Velloway (TCP)'");
        if (webPort)
            lines << QStringLiteral("sudo ufw allow %1/tcp comment 'Quillon Velloway (HTTP)'").arg(*webPort);
        return lines;
    }
    QStringList commands;
    for (const QString &zone : zones.isEmpty() ? QStringList{QString()} : zones)
        commands << QStringLiteral("sudo firewall-cmd --permanent") +
                        (zone.isEmpty() ? QString() : QStringLiteral(" --zone=") + zone);
    for (const QString &command : std::as_const(commands))
        lines << command + QStringLiteral(" --add-service=mdns");
    lines << QString() << QStringLiteral("# Allow device communication");
    for (const QString &command : std::as_const(commands))
        lines << command + QStringLiteral(" --add-port=6000/tcp") +
                     (webPort ? QStringLiteral(" --add-port=%1/tcp").arg(*webPort) : QString());
    lines << QStringLiteral("sudo firewall-cmd --reload");
    return lines;
}

QStringList fitToColumns(const QStringList &lines, int columns) {
    if (columns <= 0)
        return lines;
    static const QString indent = QStringLiteral("    ");
    static const QString goesOn = QStringLiteral(" \\");
    QStringList out;
    for (const QString &line : lines) {
        if (line.size() <= columns || line.startsWith(QLatin1Char('#'))) {
            out << line;
            continue;
        }
        // Its words: split at blanks outside quotes.
        QStringList words;
        QString word;
        QChar quote;
        for (const QChar c : line) {
            if (quote.isNull() && c == QLatin1Char(' ')) {
                if (!word.isEmpty())
                    words << std::exchange(word, QString());
                continue;
            }
            if (quote.isNull() && (c == QLatin1Char('\'') || c == QLatin1Char('"')))
                quote = c;
            else if (c == quote)
                quote = QChar();
            word += c;
        }
        if (!word.isEmpty())
            words << word;
        QString current = words.value(0);
        for (qsizetype i = 1; i < words.size(); ++i) {
            const bool last = i + 1 == words.size();
            // Room for the word, and for " \" unless it ends the command.
            if (current.size() + 1 + words[i].size() + (last ? 0 : goesOn.size()) <= columns) {
                current += QLatin1Char(' ') + words[i];
            } else {
                out << current + goesOn;
                current = indent + words[i];
            }
        }
        out << current;
    }
    return out;
}

QCoro::Task<Detected> detectFirewall() {
    Detected detected;
    QStringList stateArgv{QStringLiteral("firewall-cmd"), QStringLiteral("--state")};
    const netsetup::CommandResult state = co_await netsetup::runCommand(stateArgv, 5000);
    if (state.exitCode == 0 && state.output.trimmed() == QLatin1String("running")) {
        QStringList zonesArgv{QStringLiteral("firewall-cmd"), QStringLiteral("--get-active-zones")};
        const netsetup::CommandResult zones = co_await netsetup::runCommand(zonesArgv, 5000);
        const QStringList active = zones.exitCode == 0 ? netsetup::parseActiveZones(zones.output) : QStringList();
        // Zone names come from outside: only plain ones go into a command to paste (the
        // fix passes over the others as well).
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_-]*$"));
        for (const QString &zone : active)
            if (plain.match(zone).hasMatch())
                detected.zones << zone;
        co_return detected;
    }
    // ufw lives in the system folders, which a user's PATH may leave out.
    if (!QStandardPaths::findExecutable(QStringLiteral("ufw")).isEmpty() ||
        !QStandardPaths::findExecutable(QStringLiteral("ufw"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
             .isEmpty())
        detected.firewall = Firewall::ufw;
    co_return detected;
}

} // namespace firewall_help

FirewallHelpBackend::~FirewallHelpBackend() {
    for (const auto &connection : _connections)
        QObject::disconnect(connection);
}

void FirewallHelpBackend::attach() {
    _connections = station_web_port::follow(scope(), this, [this] { emit textsChanged(); });
    loadNetworkProfile();
    loadFirewall();
}

QVariantMap FirewallHelpBackend::profile() const {
    const firewall_help::ProfileStatus status = firewall_help::profileStatus(_loading, _category);
    return {{QStringLiteral("status"), status.status},
            {QStringLiteral("explanation"), status.explanation},
            {QStringLiteral("icon"), status.icon},
            {QStringLiteral("tone"), status.tone}};
}

QVariantList FirewallHelpBackend::portCards() const {
    QVariantList cards;
    for (const firewall_help::PortCard &card : firewall_help::portCards(station_web_port::bound(scope())))
        cards << QVariantMap{{QStringLiteral("title"), card.title},
                             {QStringLiteral("protocol"), card.protocol},
                             {QStringLiteral("subtitle"), card.subtitle},
                             {QStringLiteral("icon"), card.icon}};
    return cards;
}

QStringList FirewallHelpBackend::instructions() const {
    return firewall_help::instructions(_firewall.firewall, station_web_port::bound(scope()));
}

QString FirewallHelpBackend::commandText() const {
    const QStringList lines =
        firewall_help::commandLines(_firewall.firewall, station_web_port::bound(scope()), _firewall.zones);
    return firewall_help::fitToColumns(lines, _columns).join(QLatin1Char('\n'));
}

void FirewallHelpBackend::setCommandColumns(int columns) {
    if (_columns == columns)
        return;
    _columns = columns;
    emit textsChanged();
}

QCoro::Task<void> FirewallHelpBackend::loadNetworkProfile() {
    QPointer<FirewallHelpBackend> self(this);
    DevicesController *devices = scope() ? scope()->devices() : nullptr;
    // The station's one source of the category (the host's network channel unless a test
    // gives its own).
    QCoro::Task<QString> asked = devices && devices->options().getNetworkProfile ? devices->options().getNetworkProfile()
                                                                                 : NetworkProfile::getNetworkProfile();
    const QString category = co_await std::move(asked);
    if (!self)
        co_return;
    _category = category;
    _loading = false;
    emit profileChanged();
}

QCoro::Task<void> FirewallHelpBackend::loadFirewall() {
    QPointer<FirewallHelpBackend> self(this);
    const firewall_help::Detected detected = co_await firewall_help::detectFirewall();
    if (!self)
        co_return;
    _firewall = detected;
    emit textsChanged();
}

void FirewallHelpBackend::copyCommands() {
    QGuiApplication::clipboard()->setText(commandText());
    if (scope())
        scope()->notices()->showSnackBar(QStringLiteral("Commands copied to clipboard"), false, 2000);
}

void FirewallHelpBackend::openNetworkSettings() {
    if (SetupHealthController *health = scope() ? scope()->setupHealth() : nullptr)
        health->openNetworkSettings();
    else
        NetworkProfile::openNetworkSettings();
}

void FirewallHelpBackend::openFirewallSettings() {
    if (!scope())
        return;
    if (scope()->startProgram(QStringLiteral("firewall-config"), {}))
        return;
    if (scope()->startProgram(QStringLiteral("gufw"), {}))
        return;
    devLog(QStringLiteral("[network] No firewall settings program (firewall-config, gufw)"));
    scope()->notices()->showSnackBar(firewall_help::noSettingsProgramText, true);
}
