#include "ui/events/cloud_autoprint_backend.h"

#include "controllers/photo_controller.h"
#include "models/photo_settings.h"
#include "platform/app_error.h"

#include <algorithm>
#include <climits>

namespace {
const QStringList kLabels{QStringLiteral("Photos"), QStringLiteral("AI Photos"), QStringLiteral("Layouts")};
} // namespace

void CloudAutoprintBackend::setEventcode(const QString &eventcode) {
    if (_eventcode == eventcode)
        return;
    _eventcode = eventcode;
    emit eventcodeChanged();
}

QVariantList CloudAutoprintBackend::types() const {
    QVariantList list;
    for (qsizetype i = 0; i < CloudAutoprintConfig::knownTypes.size(); ++i)
        list << QVariantMap{{QStringLiteral("type"), CloudAutoprintConfig::knownTypes[i]},
                            {QStringLiteral("label"), kLabels.value(i)}};
    return list;
}

QStringList CloudAutoprintBackend::enabledTypes() const {
    QStringList list;
    for (const QString &type : CloudAutoprintConfig::knownTypes)
        if (_enabledTypes.contains(type))
            list << type;
    return list;
}

QString CloudAutoprintBackend::explanation() const {
    if (_additionalCopies == 0)
        return QStringLiteral("Only print photos with copy metadata");
    return QStringLiteral("Print every photo (+%1 to metadata copies)").arg(_additionalCopies);
}

void CloudAutoprintBackend::load() {
    _loading = true;
    _errorText.clear();
    emit changed();
    auto *photos = scope() ? qobject_cast<PhotoController *>(scope()->photoController()) : nullptr;
    if (photos) {
        // An event without a stored configuration reads as the default.
        const CloudAutoprintConfig config = photos->getCloudAutoprintConfig(_eventcode);
        _enabledTypes = config.enabledTypes;
        _additionalCopies = int(std::clamp<qint64>(config.additionalCopies, 0, INT_MAX));
    } else {
        _errorText = QStringLiteral("Failed to load configuration");
    }
    _loading = false;
    emit changed();
}

void CloudAutoprintBackend::setTypeEnabled(const QString &type, bool enabled) {
    if (_saving || !CloudAutoprintConfig::knownTypes.contains(type))
        return;
    if (enabled)
        _enabledTypes.insert(type);
    else
        _enabledTypes.remove(type);
    emit changed();
}

void CloudAutoprintBackend::increase() {
    if (!canIncrease())
        return;
    ++_additionalCopies;
    emit changed();
}

void CloudAutoprintBackend::decrease() {
    if (!canDecrease())
        return;
    --_additionalCopies;
    emit changed();
}

void CloudAutoprintBackend::save() {
    if (_saving || !canSave())
        return;
    auto *photos = scope() ? qobject_cast<PhotoController *>(scope()->photoController()) : nullptr;
    if (!photos)
        return;
    _saving = true;
    emit changed();
    try {
        photos->setCloudAutoprintConfig(_eventcode, CloudAutoprintConfig(_enabledTypes, std::max(0, _additionalCopies)));
    } catch (const std::exception &) {
        // The controller has logged it; the choices stay for another try.
        _saving = false;
        emit changed();
        scope()->notices()->showSnackBar(QStringLiteral("Failed to save configuration"), true, 4000);
        return;
    }
    emit closeRequested();
}
