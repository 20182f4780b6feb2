#pragma once

// The dialogs the event screens await, by kind, over the dialog service. Each helper turns
// the dialog's raw answer into what the flow needs, so a test scripts plain values:
//
//   dialogs.script(event_dialogs::copies, 3);          // "Print" with 3
//   dialogs.script(event_dialogs::includeQr, true);    // "Yes"
//   dialogs.script(event_dialogs::syncOptions, "all"); // "All Images"

#include "ui/dialog_service.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

class PrintController;

namespace event_dialogs {

inline const QString copies = QStringLiteral("copies");
inline const QString includeQr = QStringLiteral("includeQr");
inline const QString sizeOverrides = QStringLiteral("sizeOverrides");
inline const QString searchEvents = QStringLiteral("searchEvents");
inline const QString syncOptions = QStringLiteral("syncOptions");
inline const QString autoprintTypes = QStringLiteral("autoprintTypes");
inline const QString photoPass = QStringLiteral("photoPass");
inline const QString refreshing = QStringLiteral("refreshing");
inline const QString photoInfo = QStringLiteral("photoInfo");
inline const QString debugPrintInfo = QStringLiteral("debugPrintInfo");
inline const QString folderChooser = QStringLiteral("folderChooser");

// "Copies": a whole number from 1 to kMaxPrintCopies, or none ("Cancel", an empty field, a
// dismissal).
QCoro::Task<std::optional<int>> showCopiesDialog(DialogService &dialogs);

// What "Print" does with the copies field's text: an empty field (or one that is not a
// whole number) answers none; one of only zeros keeps the prompt open; so does a number
// above kMaxPrintCopies, which the prompt says it cannot take; any other whole number
// ("007" is 7) is the answer.
struct CopiesEntry {
    enum Kind { none, keepOpen, tooMany, number } kind = none;
    int value = 0;
};
CopiesEntry readCopies(const QString &text);

// "Issue Photo Pass": copies 1 to 50 and Paid or Unpaid, over the design's printer and size.
struct PhotoPassRequest {
    bool isPaid = true;
    QString printerName;
    QString sizeLine; // "Size: 4x6 (normal)"
};
struct PhotoPassChoice {
    int copies = 1;
    bool isPaid = true;
};
inline constexpr int kMaxPhotoPassCopies = 50;
// "Print" answers {"copies", "isPaid"}; "Cancel" or a tap outside answers none.
QCoro::Task<std::optional<PhotoPassChoice>> showIssuePhotoPassDialog(DialogService &dialogs,
                                                                      const PhotoPassRequest &request);

// The system's folder chooser: the chosen folder's local path (the chooser may answer a
// file URL), or none when it was cancelled.
QCoro::Task<std::optional<QString>> chooseFolder(DialogService &dialogs, const QString &title);

// What a manual print tells the print road about the QR code; none: the settings decide.
struct QrManualResolution {
    std::optional<bool> includeQr;
};
// Asks "Include QR code?" only while QR on prints is on and set to ask; no answer is "No".
QCoro::Task<QrManualResolution> resolveManualQrPrint(DialogService &dialogs, const PrintController &print);

// "Sync Options". The dialog answers "all" (All Images) or a start time; anything else
// (its "Cancel", or a close without an answer) is a cancel, so nothing is stored then.
struct SyncChoice {
    enum Kind { cancel, allImages, since } kind = cancel;
    QDateTime start;
};
QCoro::Task<SyncChoice> showSyncDownloadLimitDialog(DialogService &dialogs);

// The cloud event search: the chosen event's code, or none.
QCoro::Task<std::optional<QString>> showSearchEventsDialog(DialogService &dialogs);

// Dialogs that store their own changes; these end when they close.
QCoro::Task<void> showSizeOverrideDialog(DialogService &dialogs, const QString &eventcode);
QCoro::Task<void> showCloudAutoprintDialog(DialogService &dialogs, const QString &eventcode);

} // namespace event_dialogs
