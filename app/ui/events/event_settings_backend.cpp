#include "ui/events/event_settings_backend.h"

#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "ui/events/event_dialogs.h"

#include <QPointer>

namespace {
PhotoController *photosOf(AppScope *scope) {
    return scope ? qobject_cast<PhotoController *>(scope->photoController()) : nullptr;
}
} // namespace

// ---- EventSettingsBackend ----

void EventSettingsBackend::setEvent(const QVariantMap &event) {
    if (_event == event)
        return;
    const bool sameCode = event.value(QStringLiteral("eventcode")) == _event.value(QStringLiteral("eventcode"));
    _event = event;
    emit eventChanged();
    if (!sameCode && attached())
        reload();
}

PhotoController *EventSettingsBackend::_photos() const { return photosOf(scope()); }

void EventSettingsBackend::attach() { reload(); }

void EventSettingsBackend::reload() {
    PhotoController *photos = _photos();
    if (!photos || eventcode().isEmpty())
        return;
    // A value that cannot be read shows as none.
    try {
        _mirrorPath = photos->getMirrorPath(eventcode()).value_or(QString());
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("edit_screen@build"), QStringLiteral("Could not read the copy folder"), error);
        _mirrorPath.clear();
    }
    _sizeOverrides = int(photos->getSizeOverrides(eventcode()).size());
    emit valuesChanged();
}

QString EventSettingsBackend::sizeOverridesText() const {
    if (_sizeOverrides == 0)
        return QStringLiteral("None configured");
    return QStringLiteral("%1 override(s)").arg(_sizeOverrides);
}

void EventSettingsBackend::chooseFolder() {
    if (scope())
        chooseFolderFlow();
}

QCoro::Task<void> EventSettingsBackend::chooseFolderFlow() {
    QPointer<EventSettingsBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const QString code = eventcode();
    const QString title = QStringLiteral("Choose Copy Folder");
    auto choosing = event_dialogs::chooseFolder(*scope->dialogs(), title);
    const std::optional<QString> folder = co_await std::move(choosing);
    if (!self || !scope)
        co_return;
    PhotoController *photos = photosOf(scope);
    if (!photos)
        co_return;
    // A folder where copied photos could become start-up or configuration files (the home
    // folder, anything under a hidden folder) is refused.
    if (folder && mirrorFolderProblem(*folder)) {
        scope->notices()->showSnackBar(refusedFolderText);
        co_return;
    }
    try {
        // A cancelled chooser clears the copy folder.
        photos->setMirrorPath(code, folder);
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("edit_screen@chooseFolder"), QStringLiteral("Could not store the copy folder"), error);
        co_return;
    }
    reload();
}

void EventSettingsBackend::configureSizeOverrides() {
    if (scope())
        configureSizeOverridesFlow();
}

QCoro::Task<void> EventSettingsBackend::configureSizeOverridesFlow() {
    QPointer<EventSettingsBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const QString code = eventcode();
    auto showing = event_dialogs::showSizeOverrideDialog(*scope->dialogs(), code);
    co_await std::move(showing);
    // The dialog stored its changes: the count is read again.
    if (self)
        reload();
}

// ---- PhotoPassOverridesBackend ----

void PhotoPassOverridesBackend::setEventcode(const QString &eventcode) {
    if (_eventcode == eventcode)
        return;
    _eventcode = eventcode;
    emit eventcodeChanged();
    if (attached() && !_loadStarted)
        _load();
}

void PhotoPassOverridesBackend::attach() {
    if (!_loadStarted)
        _load();
}

QString PhotoPassOverridesBackend::storedDisplayName(const nlohmann::ordered_json &record) {
    const auto name = record.is_object() ? record.find("displayName") : record.end();
    return name != record.end() && name->is_string() ? QString::fromStdString(name->get<std::string>()) : QString();
}

void PhotoPassOverridesBackend::_load() {
    PhotoController *photos = photosOf(scope());
    PrintController *print = scope() ? scope()->printController() : nullptr;
    if (!photos || !print || _eventcode.isEmpty())
        return;
    // Once per card: later rebuilds keep what the operator changed.
    _loadStarted = true;
    const bool defaultPaid = print->photoPassConfig.value().defaultPaid;
    std::optional<nlohmann::ordered_json> record;
    try {
        record = photos->getPhotoPassOverrides(_eventcode);
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("edit_screen@_load"), QStringLiteral("Could not read the pass overrides"), error);
    }
    if (record && record->is_object()) {
        _displayName = storedDisplayName(*record);
        const auto isPaid = record->find("isPaid");
        _paid = isPaid != record->end() && isPaid->is_boolean() ? isPaid->get<bool>() : defaultPaid;
    } else {
        _displayName.clear();
        _paid = defaultPaid;
    }
    _loaded = true;
    emit displayNameChanged();
    emit paidChanged();
    emit loadedChanged();
}

void PhotoPassOverridesBackend::setPaid(bool paid) {
    if (_paid == paid)
        return;
    _paid = paid;
    emit paidChanged();
}

void PhotoPassOverridesBackend::setDisplayName(const QString &name) {
    if (_displayName == name)
        return;
    _displayName = name;
    emit displayNameChanged();
}

void PhotoPassOverridesBackend::save() {
    PhotoController *photos = photosOf(scope());
    if (!photos || _eventcode.isEmpty())
        return;
    const QString trimmed = _displayName.trimmed();
    const std::optional<QString> name = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    try {
        photos->setPhotoPassOverrides(_eventcode, name, _paid);
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("edit_screen@_save"), QStringLiteral("Could not store the pass overrides"), error);
        return;
    }
    // The field shows the name now stored: the trimmed one, or for a blank field the one
    // kept from before.
    QString stored = trimmed;
    if (!name) {
        try {
            if (const std::optional<nlohmann::ordered_json> record = photos->getPhotoPassOverrides(_eventcode))
                stored = storedDisplayName(*record);
        } catch (const std::exception &error) {
            devLogError(QStringLiteral("edit_screen@_save"), QStringLiteral("Could not read the pass overrides"), error);
        }
    }
    setDisplayName(stored);
    scope()->notices()->showSnackBar(QStringLiteral("Photo Pass overrides saved"));
}
