#include "ui/events/event_dialogs.h"

#include "controllers/print_controller.h"
#include "printers/printers_windows.h"

#include <QUrl>

namespace event_dialogs {

QCoro::Task<std::optional<int>> showCopiesDialog(DialogService &dialogs) {
    const QVariantMap none;
    const QVariant answer = co_await dialogs.open(copies, none);
    bool ok = false;
    const int value = answer.toInt(&ok);
    if (answer.isNull() || !ok || value < 1 || value > kMaxPrintCopies)
        co_return std::nullopt;
    co_return value;
}

CopiesEntry readCopies(const QString &text) {
    if (text.isEmpty())
        return {};
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    // Leading zeros say nothing ("007" is 7); what is left decides, however long it is.
    qsizetype first = 0;
    while (first < text.size() && text[first] == QLatin1Char('0'))
        ++first;
    const QStringView digits = QStringView(text).mid(first);
    if (digits.isEmpty())
        return {CopiesEntry::keepOpen, 0};
    bool fits = false;
    const int value = digits.toInt(&fits);
    if (!fits || value > kMaxPrintCopies)
        return {CopiesEntry::tooMany, 0};
    return {CopiesEntry::number, value};
}

QCoro::Task<std::optional<PhotoPassChoice>> showIssuePhotoPassDialog(DialogService &dialogs,
                                                                      const PhotoPassRequest &requestArg) {
    const QVariantMap arguments{{QStringLiteral("isPaid"), requestArg.isPaid},
                                {QStringLiteral("printerName"), requestArg.printerName},
                                {QStringLiteral("sizeLine"), requestArg.sizeLine},
                                {QStringLiteral("maxCopies"), kMaxPhotoPassCopies}};
    const QVariant answer = co_await dialogs.open(photoPass, arguments);
    if (answer.typeId() != QMetaType::QVariantMap)
        co_return std::nullopt;
    const QVariantMap choice = answer.toMap();
    bool ok = false;
    const int copies = choice.value(QStringLiteral("copies")).toInt(&ok);
    if (!ok || copies < 1 || copies > kMaxPhotoPassCopies)
        co_return std::nullopt;
    co_return PhotoPassChoice{copies, choice.value(QStringLiteral("isPaid")).toBool()};
}

QCoro::Task<std::optional<QString>> chooseFolder(DialogService &dialogs, const QString &title) {
    const QVariantMap arguments{{QStringLiteral("title"), title}};
    const QVariant answer = co_await dialogs.open(folderChooser, arguments);
    QString path = answer.typeId() == QMetaType::QUrl ? answer.toUrl().toString() : answer.toString();
    if (path.startsWith(QLatin1String("file:")))
        path = QUrl(path).toLocalFile();
    if (answer.isNull() || path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

QCoro::Task<QrManualResolution> resolveManualQrPrint(DialogService &dialogs, const PrintController &print) {
    const QrConfig config = print.qrConfig.value();
    if (!config.enabled || config.mode != QrMode::ask)
        co_return QrManualResolution{};
    const QVariantMap none;
    const QVariant answer = co_await dialogs.open(includeQr, none);
    co_return QrManualResolution{answer.typeId() == QMetaType::Bool && answer.toBool()};
}

QCoro::Task<SyncChoice> showSyncDownloadLimitDialog(DialogService &dialogs) {
    const QVariantMap none;
    const QVariant answer = co_await dialogs.open(syncOptions, none);
    if (answer.typeId() == QMetaType::QString && answer.toString() == QLatin1String("all"))
        co_return SyncChoice{SyncChoice::allImages, {}};
    if (answer.typeId() == QMetaType::QDateTime && answer.toDateTime().isValid())
        co_return SyncChoice{SyncChoice::since, answer.toDateTime()};
    co_return SyncChoice{};
}

QCoro::Task<std::optional<QString>> showSearchEventsDialog(DialogService &dialogs) {
    const QVariantMap none;
    const QVariant answer = co_await dialogs.open(searchEvents, none);
    const QString code = answer.toString();
    if (answer.isNull() || code.isEmpty())
        co_return std::nullopt;
    co_return code;
}

QCoro::Task<void> showSizeOverrideDialog(DialogService &dialogs, const QString &eventcode) {
    const QVariantMap arguments{{QStringLiteral("eventcode"), eventcode}};
    co_await dialogs.open(sizeOverrides, arguments);
}

QCoro::Task<void> showCloudAutoprintDialog(DialogService &dialogs, const QString &eventcode) {
    const QVariantMap arguments{{QStringLiteral("eventcode"), eventcode}};
    co_await dialogs.open(autoprintTypes, arguments);
}

} // namespace event_dialogs
