#include "ui/settings/devices_page_backend.h"

#include "controllers/devices_controller.h"
#include "models/settings_reader.h"
#include "platform/database.h"
#include "ui/notice_center.h"
#include "ui/settings/network_dialogs.h"

DevicesPageBackend::~DevicesPageBackend() {
    for (const auto &connection : _connections)
        QObject::disconnect(connection);
}

DevicesController *DevicesPageBackend::_controller() const { return scope() ? scope()->devices() : nullptr; }

std::pair<QString, QString> DevicesPageBackend::avahiAddresses(Database *db) {
    if (!db)
        return {defaultAvahiProjectUrl, defaultAvahiPackageUrl};
    SettingsReader settings(db->store(DevicesController::settingsStore), QStringLiteral("[device]"));
    return {settings.text(avahiProjectUrlKey).value_or(defaultAvahiProjectUrl),
            settings.text(avahiPackageUrlKey).value_or(defaultAvahiPackageUrl)};
}

void DevicesPageBackend::attach() {
    std::tie(_avahiProjectUrl, _avahiPackageUrl) = avahiAddresses(scope()->database());
    if (DevicesController *devices = _controller()) {
        _connections.push_back(connect(devices, &DevicesController::discoveryStateChanged, this,
                                       &DevicesPageBackend::discoveryChanged));
        _connections.push_back(
            connect(devices, &DevicesController::networkStateChanged, this, &DevicesPageBackend::bonjourChanged));
        _connections.push_back(connect(devices, &DevicesController::showDeviceNotificationsChanged, this,
                                       &DevicesPageBackend::showNotificationsChanged));
    }
    emit attachedChanged();
    emit discoveryChanged();
    emit bonjourChanged();
    emit showNotificationsChanged();
}

QObject *DevicesPageBackend::devices() const {
    DevicesController *devices = _controller();
    return devices ? devices->deviceModel() : nullptr;
}

bool DevicesPageBackend::discoveryScheduled() const {
    DevicesController *devices = _controller();
    return devices && devices->discoveryScheduled();
}

bool DevicesPageBackend::bonjourAvailable() const {
    DevicesController *devices = _controller();
    return !devices || devices->isBonjourAvailable.value();
}

bool DevicesPageBackend::showNotifications() const {
    DevicesController *devices = _controller();
    return devices && devices->showDeviceNotifications.value();
}

void DevicesPageBackend::toggleDiscovery() {
    DevicesController *devices = _controller();
    if (!devices)
        return;
    if (devices->discoveryScheduled())
        devices->stopTimer();
    else
        devices->startDiscovery();
}

void DevicesPageBackend::setDeviceEnabled(const QString &deviceId, const QVariant &enabled) {
    DevicesController *devices = _controller();
    if (!devices)
        return;
    if (const std::optional<Device> device = devices->deviceById(deviceId))
        devices->setEnabled(*device, enabled.typeId() == QMetaType::Bool && enabled.toBool(), true);
}

void DevicesPageBackend::setShowNotifications(bool show) {
    if (DevicesController *devices = _controller())
        devices->setShowDeviceNotifications(show);
}

void DevicesPageBackend::addDeviceManually() { addManualFlow(); }

QCoro::Task<void> DevicesPageBackend::addManualFlow() {
    QPointer<DevicesPageBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const std::optional<Device> device = co_await network_dialogs::showManualDeviceDialog(*scope->dialogs());
    if (!self || !scope || !device)
        co_return;
    DevicesController *devices = _controller();
    if (!devices)
        co_return;
    // Added and then enabled as the operator's choice: a device entered by hand is wanted,
    // also when its name was switched off before.
    switch (devices->addManual(*device).outcome) {
    case DevicesController::ManualAdd::added: break;
    case DevicesController::ManualAdd::portChanged:
        scope->notices()->showSnackBar(QStringLiteral("%1 now uses port %2").arg(device->host).arg(device->port));
        break;
    case DevicesController::ManualAdd::alreadyListed:
        scope->notices()->showSnackBar(QStringLiteral("%1:%2 is already listed").arg(device->host).arg(device->port));
        break;
    case DevicesController::ManualAdd::tooMany:
        scope->notices()->showSnackBar(DevicesController::tooManyDevicesText, true);
        break;
    }
}

void DevicesPageBackend::openAddress(const QString &url) {
    if (scope())
        scope()->openUrl(url);
}
