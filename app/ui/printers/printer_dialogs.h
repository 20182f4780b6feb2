#pragma once

// The dialogs the printers page and the printer configuration screen await, by kind, over
// the dialog service. Each helper turns the raw answer into what the flow needs, so tests
// script plain values:
//
//   dialogs.script(printer_dialogs::unsavedChanges, "Discard");
//   dialogs.script(printer_dialogs::visualMarginAdjust, QVariantMap{{"topMm", 3.0}});
//
// Kinds and their shapes:
//   "printerMessage", "unsavedChanges", "resetPrinterConfig": a message dialog
//       arguments {"title", "text", "buttons": [texts, the last one the action]}
//       answer: the text of the button pressed, or nothing when closed another way.
//   "visualMarginAdjust": the visual margin editor
//       arguments {"config": the margins to edit (MarginConfig JSON: set fields only),
//                  "mode": "normal" | "strip",
//                  "size": {"name", "code", "widthMm", "heightMm"},
//                  "printer": {"name", "driverName", "isDefault", "status"} or null,
//                  "dpi": [horizontal, vertical] (always whole numbers above 0),
//                  "defaultsMode": bool}
//       answer: the edited margins (MarginConfig JSON, unset fields left out) on "Apply",
//       or nothing.
//   "deletePool": the message dialog with {"destructive": true} (a filled "Delete").
//   "poolConfig": the pool editor
//       arguments {"pool": {"name", "printers": [names], "sizes": [texts], "isDefault"}}
//       or {} for a new pool
//       answer: {"name" (trimmed), "printers", "sizes", "isDefault"} on "Save", or nothing.

#include "models/margin_config.h"
#include "models/print_pool.h"
#include "models/print_size.h"
#include "models/printer.h"
#include "ui/dialog_service.h"
#include "ui/printers/pool_rules.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <utility>

namespace printer_dialogs {

inline const QString printerMessage = QStringLiteral("printerMessage");
inline const QString unsavedChanges = QStringLiteral("unsavedChanges");
inline const QString resetPrinterConfig = QStringLiteral("resetPrinterConfig");
inline const QString visualMarginAdjust = QStringLiteral("visualMarginAdjust");
inline const QString deletePool = QStringLiteral("deletePool");
inline const QString poolConfig = QStringLiteral("poolConfig");

// A message with one "Close" button; ends when it is closed.
QCoro::Task<void> showAlertDialog(DialogService &dialogs, const QString &title, const QString &text);

// "Unsaved Changes": true only for "Discard"; "Cancel" or any other close keeps the page.
QCoro::Task<bool> confirmDiscardChanges(DialogService &dialogs);

// "Reset to CDN Defaults?" for the printer: true only for "Reset".
QCoro::Task<bool> confirmResetToRemoteDefaults(DialogService &dialogs, const QString &printerName);

// What the visual margin editor is opened with.
struct MarginEditRequest {
    MarginConfig config;
    PrintMode mode = PrintMode::normal;
    QString sizeName;
    QString sizeCode;
    double widthMm = 0;
    double heightMm = 0;
    std::optional<Printer> printer;
    // Given: the printer is not asked for its resolution.
    std::optional<std::pair<int, int>> dpi;
    bool defaultsMode = false;
};
QVariantMap marginEditArguments(const MarginEditRequest &request);

// The resolution the editor draws and counts pixels with: the given one; else the
// printer's, where a failed lookup or one that is not above 0 both ways counts as unknown;
// unknown is 300 x 300.
QCoro::Task<std::pair<int, int>> editorResolution(const MarginEditRequest &request);

// The edited margins on "Apply", or none. Asks the printer for its resolution first when
// none is given; when `caller` (the page that asked) is gone by then, nothing is shown.
QCoro::Task<std::optional<MarginConfig>> showVisualMarginAdjustDialog(DialogService &dialogs,
                                                                      const MarginEditRequest &request,
                                                                      QObject *caller);

// "Delete Pool" for the pool: true only for "Delete"; none for a close without an answer.
QCoro::Task<std::optional<bool>> confirmDeletePool(DialogService &dialogs, const QString &poolName);

// The pool editor for a new pool (none) or an existing one: what "Save" answers, or none.
QCoro::Task<std::optional<pool_rules::PoolEdit>> showPoolConfigDialog(DialogService &dialogs,
                                                                      const std::optional<PrintPool> &existingPool);

} // namespace printer_dialogs
