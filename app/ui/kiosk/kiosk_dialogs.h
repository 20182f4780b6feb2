#pragma once

// The dialogs of the guest kiosk and of the Kiosk Mode page, by kind, over the dialog
// service. Each helper turns the raw answer into what the flow needs, so tests script
// plain values:
//
//   dialogs.script(kiosk_dialogs::copies, 3);      // "Print 3"
//   dialogs.script(kiosk_dialogs::pin, true);      // the right PIN
//   dialogs.script(kiosk_dialogs::pin, false);     // "Cancel"
//   dialogs.script(kiosk_dialogs::pin, QVariant()); // a tap outside
//
// The keypad is given only the PIN's length; it checks a full entry with the print
// controller itself. Inside a coroutine, pass named values.

#include "ui/dialog_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <optional>

namespace kiosk_dialogs {

inline const QString copies = QStringLiteral("kioskCopies");
inline const QString pin = QStringLiteral("kioskPin");
inline const QString eventPicker = QStringLiteral("kioskEventPicker");
inline const QString pinChange = QStringLiteral("kioskPinChange");
inline const QString videoFile = QStringLiteral("kioskVideoFile");

// "How Many Copies?": 1 to 10, or none ("Cancel", a tap outside).
QCoro::Task<std::optional<int>> showKioskCopiesDialog(DialogService &dialogs);
// "Enter PIN to Exit": true for the right PIN, false for "Cancel", none for a tap outside.
// The keypad counts wrong PINs on `guard` (the kiosk's, kept across keypads).
QCoro::Task<std::optional<bool>> showKioskPinDialog(DialogService &dialogs, int pinLength,
                                                    QPointer<QObject> guard = nullptr);
// "Select Event" over [{"eventcode", "name"}]: the chosen code, or none.
QCoro::Task<std::optional<QString>> showKioskEventPicker(DialogService &dialogs, const QVariantList &events);
// "Change Exit PIN": a PIN of digits (trimmed), or none.
QCoro::Task<std::optional<QString>> showKioskPinChangeDialog(DialogService &dialogs);
// The video file chooser: the chosen file's full path, or none.
QCoro::Task<std::optional<QString>> chooseVideoFile(DialogService &dialogs);

// What the video chooser offers.
QStringList videoNameFilters();

} // namespace kiosk_dialogs
