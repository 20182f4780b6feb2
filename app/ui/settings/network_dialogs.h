#pragma once

// The dialogs the devices, web server and set-up pages await, by kind, over the dialog
// service. Each helper turns the dialog's raw answer into what the page needs, so a test
// scripts plain values:
//
//   dialogs.script(network_dialogs::manualDevice, QVariantMap{{"host", "10.0.0.7"}, {"port", 6000}});
//   dialogs.script(network_dialogs::pin, "1234");      // "Save" with 1234 ("" removes the PIN)
//   dialogs.script(network_dialogs::removePin, true);  // "Remove"
//   dialogs.script(network_dialogs::ethernetSetup, true); // "Run setup"

#include "models/device.h"
#include "server/server_pin.h"
#include "ui/dialog_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QtQml/qqmlregistration.h>

#include <optional>

// The web server PIN's rules, for the PIN dialog's live check and its "Save".
namespace pin_rules {

inline constexpr int minLength = server_pin::minLength;
inline constexpr int maxLength = server_pin::maxLength;
inline const QString notDigits = QStringLiteral("PIN must contain only numbers");
inline const QString tooShort = QStringLiteral("PIN must be at least 4 digits");

// The message under the field while typing, or "" when there is nothing to say.
QString error(const QString &text);
// What "Save" closes the dialog with: "" for an empty field, the text for 4 to 6 digits;
// none (the dialog stays open) for anything else.
std::optional<QString> saveAnswer(const QString &text);

} // namespace pin_rules

// pin_rules for QML (the PIN dialog).
class PinRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int maxLength READ maxLength CONSTANT)
public:
    explicit PinRules(QObject *parent = nullptr) : QObject(parent) {}
    int maxLength() const { return pin_rules::maxLength; }
    Q_INVOKABLE QString error(const QString &text) const { return pin_rules::error(text); }
    // The answer to close with (a text), or nothing while the dialog must stay open.
    Q_INVOKABLE QVariant saveAnswer(const QString &text) const;
};

namespace network_dialogs {

inline const QString manualDevice = QStringLiteral("manualDevice");
inline const QString pin = QStringLiteral("serverPin");
inline const QString removePin = QStringLiteral("removePin");
inline const QString ethernetSetup = QStringLiteral("ethernetSetup");
inline const QString firewallHelp = QStringLiteral("firewallHelp");
inline const QString networkDiagnostics = QStringLiteral("networkDiagnostics");

// "Add Device Manually": the device built from the typed address, or none when the operator
// cancelled. The dialog answers {"host": text, "port": number (6000 when absent)}; the
// device is a manual one (id "manual-<host>-<port>", named after its host, link-local for
// a 169.254. host).
QCoro::Task<std::optional<Device>> showManualDeviceDialog(DialogService &dialogs);
// The device an answer of the manual device dialog stands for; none for anything else.
std::optional<Device> manualDeviceFromAnswer(const QVariant &answer);

// The PIN dialog, its field filled with the current PIN: the text saved ("" removes the
// PIN), or none for "Cancel" or a close without an answer. Only what the dialog's own save
// rule lets through counts as an answer.
QCoro::Task<std::optional<QString>> showPinDialog(DialogService &dialogs, bool hasPin, const QString &currentPin);

// "Remove PIN?": true only for "Remove".
QCoro::Task<bool> confirmRemovePin(DialogService &dialogs);

// "Firewall Configuration": completes when it closes. openFirewallHelp opens it without
// waiting (the network diagnostics hand over to it as they close).
QCoro::Task<void> showFirewallHelpDialog(DialogService &dialogs);
void openFirewallHelp(DialogService &dialogs);

// "Set up direct Ethernet connection?": true only for "Run setup".
QCoro::Task<bool> confirmEthernetSetup(DialogService &dialogs);
// The changes that dialog announces, one line each.
QStringList ethernetSetupChanges();

} // namespace network_dialogs
