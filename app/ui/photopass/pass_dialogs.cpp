#include "ui/photopass/pass_dialogs.h"

#include "imaging/pass_template.h"
#include "ui/json_variant.h"

#include <QVariantList>
#include <QVariantMap>

namespace pass_dialogs {

QCoro::Task<std::optional<PhotoPassConfig>> showPhotoPassDesignEditor(DialogService &dialogs) {
    const QVariantMap arguments;
    const QVariant answer = co_await dialogs.open(designer, arguments);
    if (answer.typeId() != QMetaType::QVariantMap)
        co_return std::nullopt;
    try {
        co_return PhotoPassConfig::fromMap(json_variant::fromVariant(answer));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> showPhotoPassPreprintDialog(DialogService &dialogs) {
    const QVariantMap arguments;
    co_await dialogs.open(preprint, arguments);
}

QCoro::Task<std::optional<qint64>> pickColor(DialogService &dialogs, qint64 argb) {
    const QVariantMap arguments{{QStringLiteral("color"), argb}};
    const QVariant answer = co_await dialogs.open(colorPicker, arguments);
    bool ok = false;
    const qint64 chosen = answer.toLongLong(&ok);
    if (answer.isNull() || !ok || chosen < 0 || chosen > qint64(0xFFFFFFFF))
        co_return std::nullopt;
    co_return chosen;
}

QCoro::Task<std::optional<int>> chooseTemplate(DialogService &dialogs, const std::vector<PhotoPassConfig> &templates) {
    QVariantList cards;
    for (const PhotoPassConfig &design : templates)
        cards.append(QVariantMap{{QStringLiteral("title"), pass_template::cardTitle(design)},
                                 {QStringLiteral("subtitle"), pass_template::cardSubtitle(design)}});
    const QVariantMap arguments{{QStringLiteral("templates"), cards}};
    const int count = int(templates.size());
    const QVariant answer = co_await dialogs.open(templatePicker, arguments);
    bool ok = false;
    const int index = answer.toInt(&ok);
    if (answer.isNull() || !ok || index < 0 || index >= count)
        co_return std::nullopt;
    co_return index;
}

QCoro::Task<std::optional<ExportDetails>> askExportDetails(DialogService &dialogs, const QString &name,
                                                           const QString &description) {
    const QVariantMap arguments{{QStringLiteral("name"), name}, {QStringLiteral("description"), description}};
    const QVariant answer = co_await dialogs.open(exportTemplate, arguments);
    if (answer.typeId() != QMetaType::QVariantMap)
        co_return std::nullopt;
    const QVariantMap entered = answer.toMap();
    co_return ExportDetails{entered.value(QStringLiteral("name")).toString(),
                            entered.value(QStringLiteral("description")).toString()};
}

} // namespace pass_dialogs
