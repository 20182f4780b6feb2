/*
 * Opens the printer screens' dialogs through `DialogService` and turns their answers into typed
 * results. Message dialogs report whether the answer equals the confirming button's label. The
 * margin editor first resolves a resolution (from the request, then the printer, else 300 dpi),
 * then checks that the service and the calling page survived that wait. It sends its arguments as
 * a variant map and parses the answer back into a `MarginConfig`. Pool dialogs convert a
 * `PrintPool` to a `PoolEdit` variant and back.
 */
#include "ui/printers/printer_dialogs.h"

#include "platform/log.h"
#include "printers/printers.h"
#include "printers/printers_windows.h"
#include "ui/json_variant.h"
#include "ui/printers/printer_config_rules.h"

#include <QPointer>

namespace printer_dialogs {

namespace {

// Shared argument shape of the message dialogs. The answer is compared against one of these button
// labels.
QVariantMap message(const QString &title, const QString &text, const QStringList &buttons) {
    return {{QStringLiteral("title"), title}, {QStringLiteral("text"), text}, {QStringLiteral("buttons"), buttons}};
}

} // namespace

QCoro::Task<void> showAlertDialog(DialogService &dialogs, const QString &title, const QString &text) {
    const QVariantMap arguments = message(title, text, {QStringLiteral("Close")});
    // The answer is ignored, and awaiting only holds the caller until the dialog closes.
    co_await dialogs.open(printerMessage, arguments);
}

QCoro::Task<bool> confirmDiscardChanges(DialogService &dialogs) {
    const QVariantMap arguments = message(QStringLiteral("Unsaved Changes"),
                                          QStringLiteral("You have unsaved changes. Do you want to discard them?"),
                                          {QStringLiteral("Cancel"), QStringLiteral("Discard")});
    const QVariant answer = co_await dialogs.open(unsavedChanges, arguments);
    // Any answer whose text is not "Discard" counts as keeping the changes.
    co_return answer.toString() == QLatin1String("Discard");
}

QCoro::Task<bool> confirmResetToRemoteDefaults(DialogService &dialogs, const QString &printerName) {
    const QVariantMap arguments =
        message(QStringLiteral("Reset to CDN Defaults?"),
                QStringLiteral("This will clear all local settings for \"%1\" and reload from CDN.").arg(printerName),
                {QStringLiteral("Cancel"), QStringLiteral("Reset")});
    const QVariant answer = co_await dialogs.open(resetPrinterConfig, arguments);
    co_return answer.toString() == QLatin1String("Reset");
}

// Every key is always present. An absent printer or dpi is passed as an invalid `QVariant`, and
// dpi goes as a two-element list [x, y].
QVariantMap marginEditArguments(const MarginEditRequest &request) {
    QVariantMap size{{QStringLiteral("name"), request.sizeName},
                     {QStringLiteral("code"), request.sizeCode},
                     {QStringLiteral("widthMm"), request.widthMm},
                     {QStringLiteral("heightMm"), request.heightMm}};
    return {{QStringLiteral("config"), json_variant::toVariant(request.config.toJson())},
            {QStringLiteral("mode"), printModeName(request.mode)},
            {QStringLiteral("size"), size},
            {QStringLiteral("printer"),
             request.printer ? QVariant(printer_config::printerToVariant(*request.printer)) : QVariant()},
            {QStringLiteral("dpi"),
             request.dpi ? QVariant(QVariantList{request.dpi->first, request.dpi->second}) : QVariant()},
            {QStringLiteral("defaultsMode"), request.defaultsMode}};
}

// A dpi already in the request wins without asking the printer: (600, 0) is unusable and gives
// (300, 300). Without a printer the result is 300 by 300. Otherwise the driver is asked, and a
// non-positive answer or an exception falls back to 300 by 300 with a log line.
QCoro::Task<std::pair<int, int>> editorResolution(const MarginEditRequest &requestArg) {
    const std::pair<int, int> unknown(300, 300);
    const auto usable = [](const std::pair<int, int> &dpi) { return dpi.first > 0 && dpi.second > 0; };
    if (requestArg.dpi)
        co_return usable(*requestArg.dpi) ? *requestArg.dpi : unknown;
    if (!requestArg.printer)
        co_return unknown;
    const QString name = requestArg.printer->name;
    try {
        const PrintersWindows &printers = Printers::instance();
        const std::pair<int, int> dpi = co_await printers.getDpi(name);
        if (usable(dpi))
            co_return dpi;
        devLog(QStringLiteral("[printers] No resolution reported for %1; the margin editor uses 300 dpi").arg(name));
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("visual_margin_adjust@showVisualMarginAdjustDialog"),
                    QStringLiteral("Resolution of %1 unknown; using 300 dpi").arg(name), error);
    }
    co_return unknown;
}

QCoro::Task<std::optional<MarginConfig>> showVisualMarginAdjustDialog(DialogService &dialogsArg,
                                                                      const MarginEditRequest &requestArg,
                                                                      QObject *caller) {
    // The request is copied and the service and page are held through `QPointer`, so no reference
    // parameter is used after the first suspension. A destroyed object shows up as null.
    MarginEditRequest request = requestArg;
    QPointer<DialogService> dialogs(&dialogsArg);
    QPointer<QObject> page(caller);
    // This separates a caller that was never given, where there is no page to watch, from one
    // destroyed during the wait, which a null `QPointer` alone can't tell apart.
    const bool hasCaller = caller != nullptr;
    const std::pair<int, int> dpi = co_await editorResolution(request);
    // The page that asked may have closed while the printer answered.
    if (!dialogs || (hasCaller && !page))
        co_return std::nullopt;
    // The arguments always carry the resolved, usable pair.
    request.dpi = dpi;
    const QVariantMap arguments = marginEditArguments(request);
    const QVariant answer = co_await dialogs->open(visualMarginAdjust, arguments);
    const nlohmann::ordered_json config = json_variant::fromVariant(answer);
    // A non-object answer, such as a cancelled editor, means no change. Unparsable margins are
    // logged and also give none.
    if (!config.is_object())
        co_return std::nullopt;
    try {
        co_return MarginConfig::fromJson(config);
    } catch (const std::exception &error) {
        devLog(QStringLiteral("[printers] The margin editor answered unreadable margins: ") +
               QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> confirmDeletePool(DialogService &dialogs, const QString &poolName) {
    QVariantMap arguments = message(QStringLiteral("Delete Pool"),
                                    QStringLiteral("Are you sure you want to delete \"%1\"?").arg(poolName),
                                    {QStringLiteral("Cancel"), QStringLiteral("Delete")});
    arguments.insert(QStringLiteral("destructive"), true);
    const QVariant answer = co_await dialogs.open(deletePool, arguments);
    // A null answer (dismissed without a button) gives none, while Cancel gives false.
    if (answer.isNull())
        co_return std::nullopt;
    co_return answer.toString() == QLatin1String("Delete");
}

QCoro::Task<std::optional<pool_rules::PoolEdit>> showPoolConfigDialog(DialogService &dialogs,
                                                                      const std::optional<PrintPool> &existingPool) {
    QVariantMap arguments;
    // An existing pool prefills the dialog with only its printers' names, its sizes and its
    // default flag. Without one the arguments are empty and the dialog starts blank.
    if (existingPool) {
        pool_rules::PoolEdit current;
        current.name = existingPool->name;
        for (const PoolPrinter &printer : existingPool->printers)
            current.printers << printer.printerName;
        current.sizes = existingPool->sizes;
        current.isDefault = existingPool->isDefault;
        arguments.insert(QStringLiteral("pool"), current.toVariant());
    }
    const QVariant answer = co_await dialogs.open(poolConfig, arguments);
    co_return pool_rules::PoolEdit::fromVariant(answer);
}

} // namespace printer_dialogs
