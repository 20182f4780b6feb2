#include "ui/settings/settings_page_dialogs.h"

#include "models/model_json.h"
#include "platform/log.h"
#include "ui/settings/qr_placement_editor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace settings_dialogs {

QCoro::Task<bool> showResetAccountDialog(DialogService &dialogs) {
    const QVariantMap none;
    const QVariant answer = co_await dialogs.open(resetAccount, none);
    co_return answer.toString() == QLatin1String("Reset");
}

bool isYes(const QVariant &answer) { return answer.toString() == QLatin1String("Yes"); }

std::optional<QrPlacements> placementsFromAnswer(const QVariant &answer, const QrPlacements &before) {
    if (answer.typeId() == QMetaType::QVariantList) {
        // The editor's own answer: the working copy in its order.
        try {
            return qr_placement_editor::fromVariant(answer.toList());
        } catch (const std::exception &error) {
            devLogError(QStringLiteral("settings_destination@_qrPlacementRow"), QStringLiteral("Unreadable placements"),
                        error);
            return std::nullopt;
        }
    }
    if (answer.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = answer.toMap();
    const auto placementOf = [](const QVariant &value) {
        const QJsonObject object = QJsonObject::fromVariantMap(value.toMap());
        return QrPlacement::fromMap(ordered_json::parse(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()));
    };
    QrPlacements placements;
    try {
    for (const auto &[key, placement] : before)
        if (map.contains(key) && map.value(key).typeId() == QMetaType::QVariantMap)
            placements.emplace_back(key, placementOf(map.value(key)));
    for (auto it = map.begin(); it != map.end(); ++it) {
        const bool known = std::any_of(before.begin(), before.end(), [&](const auto &entry) { return entry.first == it.key(); });
        if (!known && it.value().typeId() == QMetaType::QVariantMap)
            placements.emplace_back(it.key(), placementOf(it.value()));
    }
    } catch (const std::exception &error) {
        // A placement the station cannot read changes nothing.
        devLogError(QStringLiteral("settings_destination@_qrPlacementRow"), QStringLiteral("Unreadable placements"), error);
        return std::nullopt;
    }
    return placements;
}

QCoro::Task<std::optional<QrPlacements>> showQrPlacementEditor(DialogService &dialogs, const QrConfig &configArg) {
    const QrPlacements before = configArg.placements;
    const QVariantMap arguments{
        {QStringLiteral("config"),
         QJsonDocument::fromJson(QByteArray::fromStdString(configArg.toMap().dump())).object().toVariantMap()},
        // The same placements in stored order, for the editor's working copy.
        {QStringLiteral("placements"), qr_placement_editor::toVariant(before)}};
    const QVariant answer = co_await dialogs.open(qrPlacement, arguments);
    co_return placementsFromAnswer(answer, before);
}

QCoro::Task<void> showFirewallHelpDialog(DialogService &dialogs) {
    const QVariantMap none;
    co_await dialogs.open(firewallHelp, none);
}

void showNetworkDiagnosticsDialog(DialogService &dialogs) {
    const QVariantMap none;
    [](QPointer<DialogService> service, QVariantMap arguments) -> QCoro::Task<void> {
        if (service)
            co_await service->open(networkDiagnostics, arguments);
    }(&dialogs, none);
}

} // namespace settings_dialogs
