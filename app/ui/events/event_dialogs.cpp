#include "ui/events/event_dialogs.h"

#include "controllers/print_controller.h"

namespace event_dialogs {

QCoro::Task<std::optional<int>> showCopiesDialog(DialogService &dialogs) {
    const QVariantMap none;
    const QVariant answer = co_await dialogs.open(copies, none);
    bool ok = false;
    const int value = answer.toInt(&ok);
    if (answer.isNull() || !ok || value < 1)
        co_return std::nullopt;
    co_return value;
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
