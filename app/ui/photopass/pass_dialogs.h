#pragma once

// The dialogs of the photo pass screens, by kind, over the dialog service, each with a
// helper that turns the raw answer into what the flow needs, so a test scripts plain
// values:
//
//   dialogs.script(pass_dialogs::colorPicker, qint64(0xFF1E88E5));     // "Select"
//   dialogs.script(pass_dialogs::templatePicker, 1);                   // the second card
//   dialogs.script(pass_dialogs::exportTemplate, QVariantMap{{"name", "Gala"}, {"description", ""}});

#include "models/photo_pass_config.h"
#include "ui/dialog_service.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace pass_dialogs {

// The designer itself: full screen, closed only by its close button or "Save".
inline const QString designer = QStringLiteral("photoPassDesigner");
inline const QString colorPicker = QStringLiteral("passColorPicker");
inline const QString templatePicker = QStringLiteral("passTemplatePicker");
inline const QString exportTemplate = QStringLiteral("passTemplateExport");
inline const QString preprint = QStringLiteral("photoPassPreprint");

// The saved design, or none when the designer was closed without saving.
QCoro::Task<std::optional<PhotoPassConfig>> showPhotoPassDesignEditor(DialogService &dialogs);
// The pre-print batch; ends when it closes.
QCoro::Task<void> showPhotoPassPreprintDialog(DialogService &dialogs);

// "Pick a Color", starting at `argb`: the colour chosen (ARGB), or none for "Cancel".
QCoro::Task<std::optional<qint64>> pickColor(DialogService &dialogs, qint64 argb);

// "Choose Template": the index of the chosen card, or none.
QCoro::Task<std::optional<int>> chooseTemplate(DialogService &dialogs, const std::vector<PhotoPassConfig> &templates);

// "Export Template": the entered name and description, or none for "Cancel".
struct ExportDetails {
    QString name;
    QString description;
};
QCoro::Task<std::optional<ExportDetails>> askExportDetails(DialogService &dialogs, const QString &name,
                                                           const QString &description);

} // namespace pass_dialogs
