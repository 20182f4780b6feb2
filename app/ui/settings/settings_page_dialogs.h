#pragma once

// The dialogs the settings page awaits, by kind, over the dialog service. Each helper turns
// the dialog's raw answer into what the page needs, so a test scripts plain values:
//
//   dialogs.script(settings_dialogs::resetAccount, "Reset");
//   dialogs.script(settings_dialogs::clearAppData, "Yes");     // one answer of the session
//   dialogs.script(settings_dialogs::qrPlacement, QVariantMap{{"4x6", placement.toMap()}});

#include "models/qr_config.h"
#include "ui/dialog_service.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace settings_dialogs {

inline const QString resetAccount = QStringLiteral("resetAccount");
inline const QString clearAppData = QStringLiteral("clearAppData");
inline const QString qrPlacement = QStringLiteral("qrPlacement");
inline const QString networkDiagnostics = QStringLiteral("networkDiagnostics");
inline const QString firewallHelp = QStringLiteral("firewallHelp");

// "Reset Account?": true only for "Reset".
QCoro::Task<bool> showResetAccountDialog(DialogService &dialogs);

// "Clear Application Data?" stays open across a failed attempt: open it with
// openSession(clearAppData, {}) and read each answer with isYes(co_await nextAnswer(id)).
bool isYes(const QVariant &answer);

// The QR placement editor on the current configuration: the whole edited map of
// placements, or none when it was closed or cancelled. The editor answers its working copy
// as [{"key", "placement"}] in its order; a map answer ({"<size key>": placement map})
// keeps the keys the configuration had in their place and adds new ones in key order.
QCoro::Task<std::optional<QrPlacements>> showQrPlacementEditor(DialogService &dialogs, const QrConfig &config);
// The placements of an editor's answer; none for anything but a map.
std::optional<QrPlacements> placementsFromAnswer(const QVariant &answer, const QrPlacements &before);

// Dialogs the page does not act on: it waits for the firewall help to close, and does
// not wait for the network diagnostics.
QCoro::Task<void> showFirewallHelpDialog(DialogService &dialogs);
void showNetworkDiagnosticsDialog(DialogService &dialogs);

} // namespace settings_dialogs
