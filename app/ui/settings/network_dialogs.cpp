#include "ui/settings/network_dialogs.h"

#include "controllers/devices_controller.h"
#include "platform/network_monitor.h"

#include <algorithm>

namespace pin_rules {

QString error(const QString &text) {
    if (text.isEmpty())
        return {};
    if (!server_pin::isDigits(text))
        return notDigits;
    if (text.size() < minLength)
        return tooShort;
    return {};
}

std::optional<QString> saveAnswer(const QString &text) {
    if (text.isEmpty())
        return QString();
    if (server_pin::isPin(text))
        return text;
    return std::nullopt;
}

} // namespace pin_rules

QVariant PinRules::saveAnswer(const QString &text) const {
    const std::optional<QString> answer = pin_rules::saveAnswer(text);
    return answer ? QVariant(*answer) : QVariant();
}

namespace network_dialogs {

std::optional<Device> manualDeviceFromAnswer(const QVariant &answer) {
    if (answer.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = answer.toMap();
    const QString host = map.value(QStringLiteral("host")).toString();
    if (host.isEmpty())
        return std::nullopt;
    int port = 6000;
    if (const QVariant given = map.value(QStringLiteral("port")); given.isValid() && !given.isNull()) {
        bool ok = false;
        port = given.toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return std::nullopt;
    }
    // Only an IPv4 link-local host counts: the dialog takes IPv4 addresses only.
    return ::manualDevice(host, port, host, isLinkLocalIpv4(host));
}

QCoro::Task<std::optional<Device>> showManualDeviceDialog(DialogService &dialogs) {
    const QVariantMap none;
    const QVariant answer = co_await dialogs.open(manualDevice, none);
    co_return manualDeviceFromAnswer(answer);
}

QCoro::Task<void> showFirewallHelpDialog(DialogService &dialogs) {
    const QVariantMap none;
    co_await dialogs.open(firewallHelp, none);
}

void openFirewallHelp(DialogService &dialogs) {
    QCoro::Task<void> shown = showFirewallHelpDialog(dialogs);
    Q_UNUSED(shown);
}

QCoro::Task<std::optional<QString>> showPinDialog(DialogService &dialogs, bool hasPin, const QString &currentPin) {
    const QVariantMap arguments{{QStringLiteral("hasPin"), hasPin}, {QStringLiteral("pin"), currentPin}};
    const QVariant answer = co_await dialogs.open(pin, arguments);
    if (answer.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return pin_rules::saveAnswer(answer.toString());
}

QCoro::Task<bool> confirmRemovePin(DialogService &dialogs) {
    const QVariantMap none;
    const QVariant answer = co_await dialogs.open(removePin, none);
    co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

QStringList ethernetSetupChanges() {
    return {QStringLiteral("Assign static IP 192.168.50.1/24 to the connected Ethernet adapter"),
            QStringLiteral("Put that adapter's connection in the trusted \"home\" firewall zone"),
            QStringLiteral("Add firewall rules for Velloway (web port, mDNS UDP 5353, TCP 6000)"),
            QStringLiteral("Add an autostart entry that launches Velloway at user login")};
}

QCoro::Task<bool> confirmEthernetSetup(DialogService &dialogs) {
    const QVariantMap arguments{{QStringLiteral("changes"), ethernetSetupChanges()}};
    const QVariant answer = co_await dialogs.open(ethernetSetup, arguments);
    co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

} // namespace network_dialogs
