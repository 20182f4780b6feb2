/*
 * Opens the file chooser dialogs through the dialog service with a title, filters and the
 * Documents folder as the start. Whatever the dialog answers is then reduced to a local path or
 * nothing. Both choosers share pathOf, so a cancel, an empty answer and a file: URL with no local
 * part all end as nothing.
 */
#include "ui/file_choosers.h"

#include <QStandardPaths>
#include <QUrl>

namespace file_choosers {

namespace {

// The dialog answers a path or a file: URL; anything else (nothing, an empty text) is a
// cancel.
std::optional<QString> pathOf(const QVariant &answer) {
    if (answer.isNull() || !answer.isValid())
        return std::nullopt;
    // A QUrl answer is read through its text form, so both shapes pass the same file: check below.
    const QString text = answer.typeId() == QMetaType::QUrl ? answer.toUrl().toString() : answer.toString();
    if (text.isEmpty())
        return std::nullopt;
    if (text.startsWith(QLatin1String("file:"))) {
        const QString local = QUrl(text).toLocalFile();
        return local.isEmpty() ? std::nullopt : std::optional<QString>(local);
    }
    // Text that does not start with file: is returned unchanged, so plain paths pass through.
    return text;
}

// Where the choosers start: the Documents folder.
QString startFolder() {
    // Turned into a file URL because the dialog's folder argument is a URL, like the answers it
    // gives.
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).toString();
}

} // namespace

QCoro::Task<std::optional<QString>> chooseOpenFile(DialogService &dialogs, const QString &title,
                                                   const QStringList &nameFilters) {
    const QVariantMap arguments{{QStringLiteral("title"), title},
                                {QStringLiteral("nameFilters"), nameFilters},
                                {QStringLiteral("folder"), startFolder()}};
    const QVariant answer = co_await dialogs.open(openFile, arguments);
    co_return pathOf(answer);
}

QCoro::Task<std::optional<QString>> chooseSaveFile(DialogService &dialogs, const QString &title,
                                                   const QString &suggestedName, const QStringList &nameFilters) {
    const QVariantMap arguments{{QStringLiteral("title"), title},
                                {QStringLiteral("suggestedName"), suggestedName},
                                {QStringLiteral("nameFilters"), nameFilters},
                                {QStringLiteral("folder"), startFolder()}};
    const QVariant answer = co_await dialogs.open(saveFile, arguments);
    co_return pathOf(answer);
}

} // namespace file_choosers
