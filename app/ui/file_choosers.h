#pragma once

// The file chooser's open and save dialogs as dialog service kinds, so flows await a path
// and tests script one:
//
//   dialogs.script(file_choosers::saveFile, "/tmp/DS620-linux.pcfg");
//   const std::optional<QString> path = co_await file_choosers::chooseSaveFile(dialogs, suggested);
//
// Arguments of "openFile": {"title": text, "nameFilters": ["Printer configuration (*.pcfg)"]
// (no filters: any file), "folder": file URL to start in}; of "saveFile": the same and
// "suggestedName": "DS620-linux.pcfg". Both start in the Documents folder and answer the
// chosen file's local path (or file: URL), or nothing on cancel.

#include "ui/dialog_service.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace file_choosers {

inline const QString openFile = QStringLiteral("openFile");
inline const QString saveFile = QStringLiteral("saveFile");

QCoro::Task<std::optional<QString>> chooseOpenFile(DialogService &dialogs, const QString &title,
                                                   const QStringList &nameFilters);
// `nameFilters` name the kind of file written ("Printer configuration (*.pcfg)").
QCoro::Task<std::optional<QString>> chooseSaveFile(DialogService &dialogs, const QString &title,
                                                   const QString &suggestedName, const QStringList &nameFilters);

} // namespace file_choosers
