#include "controllers/devices_controller.h"

#include "models/settings_reader.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/network_monitor.h"
#include "tetherkit/tether_link.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkInterface>
#include <QStandardPaths>
#include <QTcpServer>

#include <QCoro/QCoroTimer>

using nlohmann::ordered_json;

namespace {

QStringList textList(const std::optional<ordered_json> &value) {
    QStringList list;
    if (value && value->is_array())
        for (const ordered_json &item : *value)
            if (item.is_string())
                list << model_json::fromJsonText(item);
    return list;
}

ordered_json jsonList(const QStringList &list) {
    ordered_json array = ordered_json::array();
    for (const QString &item : list)
        array.push_back(item.toStdString());
    return array;
}

// "srv-<host>-<port>" (ids of an older version) -> "<host>_<port>".
QString migratedId(const QString &id) {
    if (!id.startsWith(QLatin1String("srv-")))
        return id;
    QString rest = id.mid(4);
    const qsizetype dash = rest.lastIndexOf(QLatin1Char('-'));
    if (dash > 0)
        rest[dash] = QLatin1Char('_');
    else
        return id;
    return rest;
}

} // namespace

// ---- Device, DeviceNetworkInterface, the list model ----

QString DeviceNetworkInterface::toString() const {
    return QStringLiteral("%1 (%2): %3%4")
        .arg(name, type, addresses.join(QStringLiteral(", ")),
             isLinkLocal ? QStringLiteral(" [Link-Local]") : QString());
}

QString DeviceNetworkInterface::typeForName(const QString &nameArg) {
    const QString name = nameArg.toLower();
    if (name.contains(QLatin1String("wi-fi")) || name.contains(QLatin1String("wifi")) ||
        name.contains(QLatin1String("wlan")) || name.contains(QLatin1String("airport")) ||
        name.startsWith(QLatin1String("wl")))
        return QStringLiteral("Wi-Fi");
    if (name.contains(QLatin1String("ethernet")) || name.contains(QLatin1String("eth")) ||
        name.startsWith(QLatin1String("en")) || name.contains(QLatin1String("thunderbolt")))
        return QStringLiteral("Ethernet");
    return QStringLiteral("Unknown");
}

bool DeviceNetworkInterface::isLinkLocalAddress(const QString &address) {
    return isLinkLocalIpv4(address) || address.toLower().startsWith(QLatin1String("fe80:"));
}

QHash<int, QByteArray> DeviceListModel::roleNames() const {
    return {{IdRole, "deviceId"},           {NameRole, "name"},         {HostRole, "host"},
            {PortRole, "port"},             {ConnectionRole, "connection"}, {IsLinkLocalRole, "isLinkLocal"},
            {AutoRemoveRole, "autoRemove"}, {EnabledRole, "enabled"}, {ConnectionKindRole, "connectionKind"}};
}

void DeviceListModel::reset(std::vector<Device> devices, QSet<QString> enabled) {
    const bool countChanges = devices.size() != _rows.size();
    beginResetModel();
    _rows = std::move(devices);
    _enabled = std::move(enabled);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

QVariant DeviceListModel::value(const Device &device, int role) const {
    switch (role) {
    case IdRole: return device.id;
    case NameRole: return device.name;
    case HostRole: return device.host;
    case PortRole: return device.port;
    case ConnectionRole: return deviceConnectionName(device.connection);
    case IsLinkLocalRole: return device.isLinkLocal;
    case AutoRemoveRole: return device.autoRemove;
    case EnabledRole: return _enabled.contains(device.id);
    case ConnectionKindRole: return deviceConnectionKind(device);
    default: return {};
    }
}

// ---- Creation and lifetime ----

QCoro::Task<std::unique_ptr<DevicesController>> DevicesController::create(Database &db,
                                                                          DevicesControllerOptions options) {
    Store enabledRecords = db.store(enabledStore);
    QStringList enabled = textList(enabledRecords.get(QStringLiteral("current")));
    const bool showNotifications =
        SettingsReader(db.store(settingsStore), QStringLiteral("[device]")).boolean(notificationsKey, true);
    if (std::any_of(enabled.begin(), enabled.end(), [](const QString &id) { return id.startsWith(QLatin1String("srv-")); })) {
        for (QString &id : enabled)
            id = migratedId(id);
        enabledRecords.put(QStringLiteral("current"), jsonList(enabled));
    }
    enabled.removeDuplicates();
    const QStringList disabled = textList(enabledRecords.get(QStringLiteral("disabled-by-user")));
    std::unique_ptr<DevicesController> controller(
        new DevicesController(db, std::move(enabled), disabled, showNotifications, std::move(options)));
    controller->_start();
    co_return controller;
}

DevicesController::DevicesController(Database &db, QStringList enabled, QStringList disabledByUser,
                                     bool showNotifications, DevicesControllerOptions options)
    : enabledIds(std::move(enabled)), showDeviceNotifications(showNotifications), _disabledByUser(std::move(disabledByUser)),
      _db(db), _options(std::move(options)), _http(std::make_unique<HttpClient>()) {
    if (!_options.usbLibrary.isEmpty())
        _usb = std::make_unique<UsbMux>(_options.usbLibrary);
    _model.setParent(nullptr);
    // The page's model and notifications follow the reactive values.
    auto syncModel = [this] { _syncModel(); };
    connect(&devices, &ReactiveBase::changed, this, syncModel);
    connect(&enabledIds, &ReactiveBase::changed, this, syncModel);
    for (ReactiveBase *value : std::initializer_list<ReactiveBase *>{
             &isDiscovering, &lastDiscoveryTime, &lastError, &discoveryAttempts, &consecutiveFailures,
             &isScanningSubnet, &subnetScanProgress})
        connect(value, &ReactiveBase::changed, this, &DevicesController::discoveryStateChanged);
    for (ReactiveBase *value :
         std::initializer_list<ReactiveBase *>{&networkProfile, &isBonjourAvailable, &networkInterfaces})
        connect(value, &ReactiveBase::changed, this, &DevicesController::networkStateChanged);
    connect(&showDeviceNotifications, &ReactiveBase::changed, this, &DevicesController::showDeviceNotificationsChanged);
    _healthCheckTimer.setInterval(int(_options.healthInterval.count()));
    connect(&_healthCheckTimer, &QTimer::timeout, this, [this] {
        QCoro::Task<> pass = _healthCheckDevices();
        Q_UNUSED(pass);
    });
}

void DevicesController::_start() {
    try {
        _pruneStaleKnownDevices();
    } catch (const std::exception &e) {
        devLog(QStringLiteral("Failed to prune known devices: ") + errorMessage(e));
    }
    if (!_options.autoStart)
        return;
    QCoro::Task<> first = discover();
    Q_UNUSED(first);
    _scheduleNextDiscovery();
    QCoro::Task<> profile = refreshNetworkProfile();
    Q_UNUSED(profile);
    QCoro::Task<> bonjour = _checkBonjourInstalled();
    Q_UNUSED(bonjour);
    _healthCheckTimer.start();
}

DevicesController::~DevicesController() { dispose(); }

void DevicesController::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    emit disposing();
    if (_discoveryTimer) {
        _discoveryTimer->stop();
        _discoveryTimer->deleteLater();
        _discoveryTimer = nullptr;
    }
    _healthCheckTimer.stop();
    for (const auto &connection : _effects)
        QObject::disconnect(connection);
    _effects.clear();
}

// ---- Reading ----

std::optional<Device> DevicesController::deviceById(const QString &id) const {
    for (const Device &device : devices.value())
        if (device.id == id)
            return device;
    return std::nullopt;
}

std::vector<Device> DevicesController::enabledDevices() const {
    std::vector<Device> list;
    for (const Device &device : devices.value())
        if (isEnabled(device.id))
            list.push_back(device);
    return list;
}

QVariantList DevicesController::networkInterfaceList() const {
    QVariantList list;
    for (const DeviceNetworkInterface &info : networkInterfaces.value())
        list << QVariantMap{{QStringLiteral("name"), info.name},
                            {QStringLiteral("addresses"), info.addresses},
                            {QStringLiteral("isLinkLocal"), info.isLinkLocal},
                            {QStringLiteral("type"), info.type}};
    return list;
}

void DevicesController::_syncModel() {
    const QStringList &ids = enabledIds.value();
    _model.reset(devices.value(), QSet<QString>(ids.begin(), ids.end()));
}

// ---- Discovery cycle and schedule ----

QCoro::Task<void> DevicesController::discover() {
    if (_disposed || isDiscovering.value())
        co_return;
    isDiscovering.set(true);
    QPointer<DevicesController> alive(this);
    try {
        co_await _discoverUsb();
        if (!alive)
            co_return;
        co_await _discoverMDns();
        if (!alive)
            co_return;
        const bool hasWireless = std::any_of(devices.value().begin(), devices.value().end(),
                                             [](const Device &d) { return !d.isUsb(); });
        if (!hasWireless && !_disposed) {
            devLog(QStringLiteral("No wireless devices found via mDNS, trying known devices scan..."));
            int found = co_await _scanKnownDevices();
            if (!alive)
                co_return;
            if (found == 0 && discoveryAttempts.value() >= _options.subnetScanAfterAttempts && subnetScanAllowed()) {
                const QDateTime now = clock_now::now();
                const qint64 elapsed = _lastSubnetScan ? _lastSubnetScan->secsTo(now) : 0;
                if (!_lastSubnetScan || elapsed >= _options.subnetScanCooldownSeconds) {
                    devLog(QStringLiteral("Known devices scan failed, trying subnet scan..."));
                    found += co_await _scanSubnet();
                    if (!alive)
                        co_return;
                    _lastSubnetScan = now;
                } else {
                    devLog(QStringLiteral("Subnet scan skipped - cooldown active (%1s remaining)")
                               .arg(_options.subnetScanCooldownSeconds - elapsed));
                }
            }
            if (found > 0) {
                consecutiveFailures.set(0);
                lastDiscoveryTime.set(clock_now::now().toLocalTime());
                lastError.set(std::nullopt);
                devLog(QStringLiteral("Fallback discovery found %1 device(s), resetting failure count").arg(found));
            }
        }
        _dedupeDevices();
    } catch (const std::exception &e) {
        if (!alive)
            co_return;
        devLog(QStringLiteral("discover() failed: %1\n").arg(errorMessage(e)));
    }
    if (!alive || _disposed)
        co_return;
    isDiscovering.set(false);
    if (consecutiveFailures.value() == 3)
        _showDiscoveryWarningToast();
}

QCoro::Task<void> DevicesController::retryDiscovery() {
    consecutiveFailures.set(0);
    lastError.set(std::nullopt);
    co_await discover();
}

void DevicesController::retry() {
    QCoro::Task<> run = retryDiscovery();
    Q_UNUSED(run);
}

void DevicesController::refreshDiagnostics() {
    QCoro::Task<> profile = refreshNetworkProfile();
    Q_UNUSED(profile);
    QCoro::Task<> interfaces = refreshNetworkInterfaces();
    Q_UNUSED(interfaces);
}

std::chrono::milliseconds DevicesController::_getDiscoveryInterval() const {
    const int failures = consecutiveFailures.value();
    if (failures == 0)
        return _options.intervalNoFailures;
    if (failures <= 2)
        return _options.intervalFewFailures;
    return _options.intervalManyFailures;
}

void DevicesController::_scheduleNextDiscovery() {
    if (_disposed)
        return;
    if (_discoveryTimer) {
        _discoveryTimer->stop();
        _discoveryTimer->deleteLater();
    }
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    _discoveryTimer = timer;
    ++_discoveryChain;
    // The timer stays in _discoveryTimer after it fires (the chain is still on) until it
    // is replaced or discovery is paused.
    connect(timer, &QTimer::timeout, this, [this] {
        QCoro::Task<> run = _runScheduled();
        Q_UNUSED(run);
    });
    timer->start(int(_getDiscoveryInterval().count()));
    emit discoveryStateChanged();
}

QCoro::Task<void> DevicesController::_runScheduled() {
    QPointer<DevicesController> alive(this);
    const int chain = _discoveryChain;
    co_await discover();
    // Paused (or re-armed by hand) meanwhile: this chain ends.
    if (!alive || _disposed || _discoveryChain != chain)
        co_return;
    _scheduleNextDiscovery();
}

void DevicesController::stopTimer() {
    ++_discoveryChain;
    if (_discoveryTimer) {
        _discoveryTimer->stop();
        _discoveryTimer->deleteLater();
        _discoveryTimer = nullptr;
    }
    emit discoveryStateChanged();
}

// ---- The list ----

void DevicesController::_rememberKnownDevice(const Device &device, const QString &failurePrefix) {
    if (device.isUsb() || device.host.startsWith(QLatin1String("127.")))
        return;
    try {
        _db.store(knownDevicesStore)
            .put(device.host, ordered_json{{"lastSeen", clock_now::nowMs()},
                                           {"name", device.name.toStdString()},
                                           {"port", device.port}});
    } catch (const std::exception &e) {
        devLog(failurePrefix + errorMessage(e));
    }
}

void DevicesController::_writeEnabled() {
    try {
        _db.store(enabledStore).put(QStringLiteral("current"), jsonList(enabledIds.value()));
    } catch (const std::exception &e) {
        devLog(QStringLiteral("[device] Failed to store the enabled devices: ") + errorMessage(e));
    }
}

void DevicesController::_writeDisabledByUser() {
    try {
        _db.store(enabledStore).put(QStringLiteral("disabled-by-user"), jsonList(_disabledByUser.value()));
    } catch (const std::exception &e) {
        devLog(QStringLiteral("[device] Failed to store the disabled devices: ") + errorMessage(e));
    }
}

QString DevicesController::_normalizeDeviceName(const QString &name) {
    QString normal;
    for (const QChar c : name.toLower())
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            normal += c;
    return normal;
}

const Device &DevicesController::_selectPreferredDevice(const Device &first, const Device &second) {
    if (first.isUsb())
        return first;
    if (second.isUsb())
        return second;
    if (second.isLinkLocal && !first.isLinkLocal)
        return second;
    return first;
}

bool DevicesController::wouldExceedLimit(const Device &device) const {
    const std::vector<Device> &list = devices.value();
    if (qsizetype(list.size()) < maxDevices || std::find(list.begin(), list.end(), device) != list.end())
        return false;
    const QString normal = _normalizeDeviceName(device.name);
    return std::none_of(list.begin(), list.end(), [&](const Device &d) { return _normalizeDeviceName(d.name) == normal; });
}

bool DevicesController::add(const Device &device) {
    if (_disposed)
        return true;
    if (wouldExceedLimit(device)) {
        devLog(QStringLiteral("[device] %1: \"%2\" at %3:%4 not added (%5 devices listed)")
                   .arg(tooManyDevicesText, devlog::clientText(device.name), devlog::clientText(device.host))
                   .arg(device.port)
                   .arg(devices.value().size()));
        return false;
    }
    const std::vector<Device> &list = devices.value();
    const auto existing = std::find(list.begin(), list.end(), device);
    if (existing != list.end()) {
        const QString oldName = existing->name;
        if (!oldName.startsWith(QLatin1String("Device at ")) || device.name.startsWith(QLatin1String("Device at ")))
            return true;
        std::vector<Device> renamed = list;
        for (Device &listed : renamed)
            if (listed == device)
                listed = listed.withName(device.name);
        const Device upgraded = existing->withName(device.name);
        devices.set(std::move(renamed));
        _rememberKnownDevice(upgraded, QStringLiteral("Failed to update known device name: "));
        if (_disabledByUser.value().contains(oldName)) {
            _disabledByUser.update([&](QStringList &names) {
                names.removeAll(oldName);
                if (!names.contains(device.name))
                    names << device.name;
            });
            _writeDisabledByUser();
        }
        devLog(QStringLiteral("Upgraded device name from \"%1\" to \"%2\"")
                   .arg(devlog::clientText(oldName), devlog::clientText(device.name)));
        return true;
    }

    const QString normal = _normalizeDeviceName(device.name);
    const auto sameName = std::find_if(list.begin(), list.end(),
                                       [&](const Device &d) { return _normalizeDeviceName(d.name) == normal; });
    if (sameName == list.end()) {
        devices.update([&](std::vector<Device> &all) { all.push_back(device); });
        if (!isEnabled(device.id) && !_disabledByUser.value().contains(device.name))
            setEnabled(device, true);
        _rememberKnownDevice(device, QStringLiteral("Failed to persist known device %1: ").arg(devlog::clientText(device.host)));
        _showDeviceToast(device, QStringLiteral("connected"), Success, 5000);
        return true;
    }

    const Device replaced = *sameName;
    if (_selectPreferredDevice(replaced, device) == replaced)
        return true;
    std::vector<Device> next;
    for (const Device &listed : list)
        if (_normalizeDeviceName(listed.name) != normal)
            next.push_back(listed);
    next.push_back(device);
    devices.set(std::move(next));
    if (isEnabled(replaced.id)) {
        enabledIds.update([&](QStringList &ids) {
            ids.removeAll(replaced.id);
            if (!ids.contains(device.id))
                ids << device.id;
        });
        _writeEnabled();
    } else if (!isEnabled(device.id) && !_disabledByUser.value().contains(device.name)) {
        setEnabled(device, true);
    }
    _healthFailures.remove(replaced.id);
    _rememberKnownDevice(device, QStringLiteral("Failed to persist known device %1: ").arg(devlog::clientText(device.host)));
    devLog(QStringLiteral("Replaced device \"%1\" (%2) with preferred (%3), enabled=%4")
               .arg(devlog::clientText(device.name), devlog::clientText(replaced.id), devlog::clientText(device.id),
                    isEnabled(device.id) ? QStringLiteral("true") : QStringLiteral("false")));
    return true;
}

void DevicesController::remove(const Device &device) {
    if (_disposed)
        return;
    const std::vector<Device> &list = devices.value();
    const auto listed = std::find(list.begin(), list.end(), device);
    if (listed == list.end())
        return;
    const Device gone = *listed;
    // Only this device goes: other USB devices share the host 127.0.0.1 and keep their
    // forwards.
    devices.update([&](std::vector<Device> &all) {
        all.erase(std::find(all.begin(), all.end(), gone));
    });
    if (gone.autoRemove && isEnabled(gone.id)) {
        enabledIds.update([&](QStringList &ids) { ids.removeAll(gone.id); });
        _writeEnabled();
    }
    _healthFailures.remove(gone.id);
    _showDeviceToast(gone, QStringLiteral("disconnected"), Error, 0);
}

void DevicesController::setEnabled(const Device &device, bool enabled, bool isUserAction) {
    if (_disposed)
        return;
    const std::vector<Device> &list = devices.value();
    if (std::find(list.begin(), list.end(), device) == list.end())
        return;
    enabledIds.update([&](QStringList &ids) {
        if (enabled) {
            if (!ids.contains(device.id))
                ids << device.id;
        } else {
            ids.removeAll(device.id);
        }
    });
    _writeEnabled();
    if (isUserAction) {
        _disabledByUser.update([&](QStringList &names) {
            names.removeAll(device.name);
            if (!enabled)
                names << device.name;
        });
        _writeDisabledByUser();
    }
}

DevicesController::ManualAddResult DevicesController::addManual(const Device &device, bool nameGiven) {
    const std::vector<Device> &list = devices.value();
    if (const auto listed = std::find(list.begin(), list.end(), device); listed != list.end()) {
        const Device found = *listed;
        setEnabled(found, true, true);
        return {ManualAdd::alreadyListed, found};
    }
    const auto sameHost = std::find_if(list.begin(), list.end(),
                                       [&](const Device &d) { return !d.isUsb() && d.host == device.host; });
    if (sameHost == list.end() || _disposed) {
        if (!add(device))
            return {ManualAdd::tooMany, device};
        setEnabled(device, true, true);
        // add() may have merged it into a device of the same name.
        const std::vector<Device> &now = devices.value();
        const auto listed = std::find(now.begin(), now.end(), device);
        return {ManualAdd::added, listed != now.end() ? *listed : device};
    }
    // The operator knows the port the capture app uses now: the listed device moves there
    // rather than staying unreachable beside a second entry for the same host.
    const Device previous = *sameHost;
    const Device moved = nameGiven ? device : device.withName(previous.name);
    std::vector<Device> next = list;
    std::replace(next.begin(), next.end(), previous, moved);
    devices.set(std::move(next));
    enabledIds.update([&](QStringList &ids) { ids.removeAll(previous.id); });
    _healthFailures.remove(previous.id);
    setEnabled(moved, true, true);
    _rememberKnownDevice(moved, QStringLiteral("Failed to persist known device %1: ").arg(moved.host));
    devLog(QStringLiteral("[device] %1 moved from port %2 to port %3")
               .arg(devlog::clientText(previous.name), QString::number(previous.port), QString::number(moved.port)) +
           (moved.name == previous.name ? QString() : QStringLiteral(", now named ") + devlog::clientText(moved.name)));
    return {ManualAdd::portChanged, moved};
}

void DevicesController::addManualDevice(const QString &host, int port) {
    addManual(manualDevice(host, port, host, isLinkLocalIpv4(host)));
}

void DevicesController::setShowDeviceNotifications(bool show) {
    showDeviceNotifications.set(show);
    try {
        _db.store(settingsStore).put(notificationsKey, show);
    } catch (const std::exception &e) {
        devLog(QStringLiteral("[device] Failed to store the notification setting: ") + errorMessage(e));
    }
}

void DevicesController::_dedupeDevices() {
    const std::vector<Device> &list = devices.value();
    QStringList order;
    QHash<QString, std::vector<Device>> groups;
    for (const Device &device : list) {
        const QString key = _normalizeDeviceName(device.name);
        if (!groups.contains(key))
            order << key;
        groups[key].push_back(device);
    }
    if (order.size() == qsizetype(list.size()))
        return;
    std::vector<Device> next;
    bool enabledChanged = false;
    for (const QString &key : std::as_const(order)) {
        const std::vector<Device> &members = groups[key];
        if (members.size() == 1) {
            next.push_back(members.front());
            continue;
        }
        Device preferred = members.front();
        for (size_t i = 1; i < members.size(); ++i)
            preferred = _selectPreferredDevice(preferred, members[i]);
        const bool anyEnabled =
            std::any_of(members.begin(), members.end(), [&](const Device &d) { return isEnabled(d.id); });
        if (anyEnabled && !isEnabled(preferred.id) && !_disabledByUser.value().contains(preferred.name)) {
            enabledIds.update([&](QStringList &ids) { ids << preferred.id; });
            enabledChanged = true;
        }
        QStringList described;
        for (const Device &member : members) {
            described << QStringLiteral("%1(%2)").arg(devlog::clientText(member.name), deviceConnectionName(member.connection));
            if (!(member == preferred) || member.id != preferred.id) {
                _healthFailures.remove(member.id);
                _usbMissCounts.remove(member.id);
            }
        }
        next.push_back(preferred);
        devLog(QStringLiteral("[dedupe] merged %1 -> %2(%3)")
                   .arg(described.join(QStringLiteral(" + ")), devlog::clientText(preferred.name),
                        deviceConnectionName(preferred.connection)));
    }
    if (enabledChanged)
        _writeEnabled();
    devices.set(std::move(next));
}

// ---- Health ----

QCoro::Task<void> DevicesController::_healthCheckDevices() {
    QPointer<DevicesController> alive(this);
    const std::vector<Device> snapshot = devices.value();
    for (const Device &device : snapshot) {
        if (!alive || _disposed)
            co_return;
        bool healthy = false;
        try {
            const QUrl url = printConnectionUrl(device.host, device.port);
            HttpRequestOptions options;
            options.timeoutMs = _options.healthTimeoutMs;
            options.throwOnStatus = false;
            options.maxBodyBytes = 64 * 1024;
            const HttpClientResponse response = co_await _http->get(url, options);
            healthy = response.status == 200;
        } catch (const std::exception &) {
            healthy = false;
        }
        if (!alive || _disposed)
            co_return;
        if (healthy)
            _healthFailures.remove(device.id);
        else
            _incrementHealthFailure(device);
    }
}

void DevicesController::_incrementHealthFailure(const Device &device) {
    const int count = ++_healthFailures[device.id];
    if (device.isUsb()) {
        devLog(QStringLiteral("Device %1 (USB) health probe failed (#%2) -- keeping; usbmuxd owns USB lifecycle")
                   .arg(devlog::clientText(device.name))
                   .arg(count));
        return;
    }
    if (count < healthFailureLimit) {
        devLog(QStringLiteral("Device %1 health check failed (%2/%3)")
                   .arg(devlog::clientText(device.name))
                   .arg(count)
                   .arg(healthFailureLimit));
        return;
    }
    devLog(QStringLiteral("Device %1 failed %2 health checks, removing").arg(devlog::clientText(device.name)).arg(healthFailureLimit));
    _healthFailures.remove(device.id);
    remove(device);
}

// ---- Notices ----

void DevicesController::_showDeviceToast(const Device &device, const QString &action, ToastKind kind,
                                         int closeAfterMs) {
    if ((_options.kioskActive && _options.kioskActive()) || !showDeviceNotifications.value())
        return;
    if (const auto it = _toastIds.find(device.name); it != _toastIds.end()) {
        emit toastDismissRequested(*it);
        _toastIds.erase(it);
    }
    const int token = _nextToken++;
    _toastIds.insert(device.name, token);
    const QString time = QLocale(QLocale::English, QLocale::UnitedStates)
                             .toString(clock_now::now().toLocalTime().time(), QStringLiteral("h:mmAP"));
    emit toastRequested(token, kind, QStringLiteral("'%1' %2").arg(devlog::clientText(device.name), action), time, closeAfterMs);
}

void DevicesController::toastClosed(int token) {
    for (auto it = _toastIds.begin(); it != _toastIds.end(); ++it)
        if (*it == token) {
            _toastIds.erase(it);
            return;
        }
}

void DevicesController::_showDiscoveryWarningToast() {
    if (_options.kioskActive && _options.kioskActive())
        return;
    const int token = _nextToken++;
    if (!isBonjourAvailable.value())
        emit toastRequested(token, Warning, QStringLiteral("Bonjour Not Installed"),
                            QStringLiteral("avahi is required. Install the \"avahi-daemon\" package and make sure the "
                                           "avahi-daemon service is running."),
                            10000);
    else
        emit toastRequested(token, Warning, QStringLiteral("Device Discovery Issues"),
                            QStringLiteral("Having trouble finding devices. Check Network Diagnostics for help."), 10000);
}

// ---- Diagnostics ----

QCoro::Task<void> DevicesController::refreshNetworkProfile() {
    QPointer<DevicesController> alive(this);
    QString profile = QStringLiteral("unknown");
    try {
        if (_options.getNetworkProfile)
            profile = co_await _options.getNetworkProfile();
        if (profile == QLatin1String("public") && consecutiveFailures.value() > 1)
            devLog(QStringLiteral("Warning: Network is set to Public which may block mDNS discovery"));
    } catch (const std::exception &e) {
        devLog(QStringLiteral("Failed to get network profile: ") + errorMessage(e));
        profile = QStringLiteral("unknown");
    }
    if (alive && !_disposed)
        networkProfile.set(profile);
}

std::vector<DeviceNetworkInterface> DevicesController::_readInterfaces() const {
    if (_options.listInterfaces)
        return _options.listInterfaces();
    std::vector<DeviceNetworkInterface> list;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        DeviceNetworkInterface info;
        info.name = iface.name();
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            QHostAddress ip = entry.ip();
            ip.setScopeId(QString());
            info.addresses << ip.toString();
        }
        info.isLinkLocal = std::any_of(info.addresses.begin(), info.addresses.end(),
                                       &DeviceNetworkInterface::isLinkLocalAddress);
        info.type = DeviceNetworkInterface::typeForName(info.name);
        list.push_back(std::move(info));
    }
    return list;
}

QCoro::Task<void> DevicesController::refreshNetworkInterfaces() {
    try {
        networkInterfaces.set(_readInterfaces());
    } catch (const std::exception &e) {
        devLog(QStringLiteral("Error updating network interfaces: ") + errorMessage(e));
        if (networkInterfaces.value().empty())
            networkInterfaces.set({});
    }
    co_return;
}

QString DevicesController::dnsSdProgram() const {
    if (!_options.dnsSdProgram.isEmpty())
        return _options.dnsSdProgram;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("dns-sd"));
    if (!onPath.isEmpty())
        return onPath;
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dns-sd"));
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStringLiteral("dns-sd");
}

QCoro::Task<void> DevicesController::_checkBonjourInstalled() {
    QPointer<DevicesController> alive(this);
    bool library = true;
    try {
        if (_options.isBonjourLibraryAvailable)
            library = co_await _options.isBonjourLibraryAvailable();
    } catch (const std::exception &) {
        library = false;
    }
    if (!alive || _disposed)
        co_return;
    const QString program = dnsSdProgram();
    const bool tool = QFileInfo(program).isAbsolute() ? QFileInfo(program).isExecutable()
                                                      : !QStandardPaths::findExecutable(program).isEmpty();
    isBonjourAvailable.set(library && tool);
    if (library && tool)
        devLog(QStringLiteral("Bonjour detected on Linux (avahi)"));
    else
        devLog(QStringLiteral("Bonjour not detected on Linux (avahi-daemon=%1, dns-sd=%2). Device discovery via mDNS will "
                              "not work. Install the \"avahi-daemon\" package to enable Bonjour.")
                   .arg(library ? QStringLiteral("true") : QStringLiteral("false"),
                        tool ? QStringLiteral("true") : QStringLiteral("false")));
}

void DevicesController::_pruneStaleKnownDevices() {
    const qint64 cutoff = clock_now::nowMs() - 30LL * 24 * 3600 * 1000;
    Store store = _db.store(knownDevicesStore);
    int pruned = 0;
    for (const DbRecord &record : store.find()) {
        const auto lastSeen = record.value.is_object() ? model_json::optionalInt(record.value, "lastSeen")
                                                       : std::optional<qint64>();
        if (!lastSeen || *lastSeen < cutoff) {
            _db.transaction([&] { store.remove(record.key); });
            ++pruned;
        }
    }
    if (pruned > 0)
        devLog(QStringLiteral("Pruned %1 stale known device(s) older than 30 days").arg(pruned));
}

QCoro::Task<int> DevicesController::getRandomOpenPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        throw AppError(QStringLiteral("No free local port: ") + server.errorString());
    const int port = server.serverPort();
    server.close();
    co_return port;
}
