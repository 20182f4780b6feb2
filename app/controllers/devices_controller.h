#pragma once

// The capture devices the station can reach: iPads and iPhones running the capture app,
// which serves HTTP on port 6000 (over USB through a local port forward).
//
// Discovery runs in cycles on a self-re-arming one-shot timer (5 s, 10 s after one or two
// failed DNS-SD passes, 15 s after more). A cycle runs the USB pass, then the DNS-SD pass
// (our `dns-sd` command over avahi: browse, look up, address); when no network device is
// listed after those it probes the addresses remembered in "known-devices" and, from the
// fifth DNS-SD attempt on and at most once a minute, every host of each local /24 on
// port 6000. The subnet scan can be switched off (the "settings" key "subnetScanEnabled",
// or VELLOWAY_SUBNET_SCAN=0 in the environment).
//
// Devices of the same normalised name are merged (USB wins over network, a link-local
// address over another). The enabled set is stored by id; the operator's own "disabled"
// choices are stored by name, so a device that comes back under a new address stays off.
// Every listed device is probed every 10 s; a network device that fails three probes in a
// row goes (USB devices go only when the USB pass misses them three times).
//
// Everything runs on the app thread. Connect and disconnect notices leave through
// toastRequested / toastDismissRequested (the shell shows them in its notice centre).

#include "models/device.h"
#include "platform/reactive.h"
#include "ui/list_model.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Database;
class HttpClient;
class UsbMux;

// One network adapter, for the diagnostics (DevicesController::NetworkInterfaceInfo; the
// platform layer has a NetworkInterfaceInfo of its own).
struct DeviceNetworkInterface {
    QString name;
    QStringList addresses;
    bool isLinkLocal = false;
    QString type; // "Wi-Fi", "Ethernet" or "Unknown"

    // "<name> (<type>): <addresses>" and " [Link-Local]" when link-local.
    QString toString() const;
    // The type told from the adapter's name: "wl…", "wifi", "wlan", "airport" are Wi-Fi;
    // "en…", "eth…", "ethernet", "thunderbolt" are Ethernet; anything else Unknown.
    static QString typeForName(const QString &name);
    static bool isLinkLocalAddress(const QString &address);
    bool operator==(const DeviceNetworkInterface &) const = default;
};

// The devices for the devices page, in the controller's order.
class DeviceListModel : public VectorListModel<Device> {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        HostRole,
        PortRole,
        ConnectionRole, // "usb" / "wireless"
        IsLinkLocalRole,
        AutoRemoveRole,
        EnabledRole,
        ConnectionKindRole, // "USB", "Ethernet" or "Wi-Fi" (deviceConnectionKind)
    };
    explicit DeviceListModel(QObject *parent = nullptr) : VectorListModel(parent) {}
    QHash<int, QByteArray> roleNames() const override;
    void reset(std::vector<Device> devices, QSet<QString> enabled);

signals:
    void countChanged();

protected:
    QVariant value(const Device &device, int role) const override;

private:
    QSet<QString> _enabled;
};

// Opens once: a wait of a discovery pass that ends on a timer or on disposal.
class DiscoveryGate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void open() { emit opened(); }
signals:
    void opened();
};

// Timings and switches; the defaults are the station's, tests shorten or turn them off.
struct DevicesControllerOptions {
    // The one-shot delays between cycles by the number of failed DNS-SD passes in a row.
    std::chrono::milliseconds intervalNoFailures{5000};
    std::chrono::milliseconds intervalFewFailures{10000};
    std::chrono::milliseconds intervalManyFailures{15000};
    std::chrono::milliseconds healthInterval{10000};
    int healthTimeoutMs = 5000;
    int browseMs = 1500;
    int resolveMs = 1000;
    int tcpProbeMs = 300;
    int httpCheckMs = 2000;
    int subnetScanCooldownSeconds = 60;
    // DNS-SD attempts before the subnet scan may run.
    int subnetScanAfterAttempts = 5;
    // The capture app's port (probes, the subnet scan, the DNS-SD filter).
    int devicePort = 6000;
    // The `dns-sd` command; empty: found on PATH, else beside the program.
    QString dnsSdProgram;
    // The USB bridge library; empty: no USB.
    QString usbLibrary = QStringLiteral("libtetherlink.so");
    // Run a first cycle, arm the timer and start the health checks at creation.
    bool autoStart = true;
    // Whether the subnet scan may run; unset: the "settings" key and the environment.
    std::optional<bool> subnetScan;
    // Whether the guest kiosk is shown (no device toasts then).
    std::function<bool()> kioskActive;
    // The host's network category ("public", "private", "domain", "unknown") and whether its
    // DNS-SD client library is present; unset: "unknown" and present.
    std::function<QCoro::Task<QString>()> getNetworkProfile;
    std::function<QCoro::Task<bool>()> isBonjourLibraryAvailable;
    // Lists the adapters (tests give their own); empty: the machine's.
    std::function<std::vector<DeviceNetworkInterface>()> listInterfaces;
};

class DevicesController : public QObject {
    Q_OBJECT
    // The devices page binds to these.
    Q_PROPERTY(QObject *devices READ deviceModel CONSTANT)
    Q_PROPERTY(bool isDiscovering READ isDiscoveringNow NOTIFY discoveryStateChanged)
    // A next cycle is armed (false while discovery is paused).
    Q_PROPERTY(bool discoveryScheduled READ discoveryScheduled NOTIFY discoveryStateChanged)
    Q_PROPERTY(bool isScanningSubnet READ isScanningSubnetNow NOTIFY discoveryStateChanged)
    Q_PROPERTY(int subnetScanProgress READ subnetScanProgressNow NOTIFY discoveryStateChanged)
    Q_PROPERTY(int discoveryAttempts READ discoveryAttemptsNow NOTIFY discoveryStateChanged)
    Q_PROPERTY(int consecutiveFailures READ consecutiveFailuresNow NOTIFY discoveryStateChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY discoveryStateChanged)
    Q_PROPERTY(QDateTime lastDiscoveryTime READ lastDiscoveryTimeNow NOTIFY discoveryStateChanged)
    Q_PROPERTY(QString networkProfile READ networkProfileNow NOTIFY networkStateChanged)
    Q_PROPERTY(bool isBonjourAvailable READ isBonjourAvailableNow NOTIFY networkStateChanged)
    // [{"name", "addresses", "isLinkLocal", "type"}] as last read.
    Q_PROPERTY(QVariantList networkInterfaces READ networkInterfaceList NOTIFY networkStateChanged)
    Q_PROPERTY(bool showDeviceNotifications READ showDeviceNotificationsNow WRITE setShowDeviceNotifications NOTIFY
                   showDeviceNotificationsChanged)

public:
    using NetworkInterfaceInfo = DeviceNetworkInterface;

    static inline const QString enabledStore = QStringLiteral("devices-enabled-store");
    static inline const QString knownDevicesStore = QStringLiteral("known-devices");
    static inline const QString settingsStore = QStringLiteral("settings");
    static inline const QString notificationsKey = QStringLiteral("showDeviceNotifications");
    static inline const QString subnetScanKey = QStringLiteral("subnetScanEnabled");
    static inline const QString usbPlaceholderName = QStringLiteral("iPhone (USB)");
    static constexpr int usbMissLimit = 3;
    static constexpr int healthFailureLimit = 3;
    // Devices listed at once: each one is probed and polled, so a peer adding devices by the
    // thousand (by hand, over the web API or announced on the network) must not be followed.
    static constexpr int maxDevices = 64;
    static inline const QString tooManyDevicesText = QStringLiteral("Too many devices");

    enum ToastKind { Success, Error, Warning, Info }; // as the notice centre numbers them
    Q_ENUM(ToastKind)

    // Reads the stores (rewriting legacy "srv-<host>-<port>" ids), opens the USB bridge and,
    // with autoStart, starts discovery and the health checks.
    static QCoro::Task<std::unique_ptr<DevicesController>> create(Database &db, DevicesControllerOptions options = {});
    ~DevicesController() override;
    void dispose();
    bool isDisposed() const { return _disposed; }

    // ---- State (C++ readers: the web API, the event stream, the photo poller) ----
    Reactive<std::vector<Device>> devices;
    Reactive<QStringList> enabledIds; // ids, in insertion order
    const QStringList &enabled() const { return enabledIds.value(); }
    bool isEnabled(const QString &id) const { return enabledIds.value().contains(id); }
    Reactive<bool> isDiscovering{false};
    Reactive<std::vector<DeviceNetworkInterface>> networkInterfaces;
    Reactive<std::optional<QDateTime>> lastDiscoveryTime;
    Reactive<std::optional<QString>> lastError;
    Reactive<int> discoveryAttempts{0};
    Reactive<int> consecutiveFailures{0};
    Reactive<QString> networkProfile{QStringLiteral("unknown")};
    Reactive<bool> isScanningSubnet{false};
    Reactive<int> subnetScanProgress{0};
    Reactive<bool> isBonjourAvailable{true};
    Reactive<bool> showDeviceNotifications{true};
    // Names the operator disabled.
    Reactive<QStringList> _disabledByUser;
    QHash<QString, int> _healthFailures;
    QHash<QString, int> _usbMissCounts;

    // The listed device with this id, if any.
    std::optional<Device> deviceById(const QString &id) const;
    // The listed devices whose ids are enabled.
    std::vector<Device> enabledDevices() const;

    // ---- Operations ----
    // One discovery cycle; returns at once while one runs. Never throws.
    QCoro::Task<void> discover();
    // Clears the failure count and the last error, then runs a cycle and waits for it.
    QCoro::Task<void> retryDiscovery();
    // Arms the next cycle after the current delay (resumes discovery).
    void _scheduleNextDiscovery();
    Q_INVOKABLE void startDiscovery() { _scheduleNextDiscovery(); }
    // Pauses discovery; a cycle under way finishes and arms nothing.
    Q_INVOKABLE void stopTimer();
    bool discoveryScheduled() const { return _discoveryTimer != nullptr; }
    std::chrono::milliseconds _getDiscoveryInterval() const;

    // Adds a device or merges it with a listed one; takes effect before it returns. False
    // when it would be one more than maxDevices (logged; nothing changes).
    bool add(const Device &device);
    // Whether the device would be a new entry of the list (not one listed at its address,
    // nor one merged with a listed device of its name) while the list holds maxDevices.
    bool wouldExceedLimit(const Device &device) const;
    // Drops a listed device (only that one; others on its host stay).
    void remove(const Device &device);
    void setEnabled(const Device &device, bool enabled, bool isUserAction = false);
    void setShowDeviceNotifications(bool show);

    QCoro::Task<void> refreshNetworkProfile();
    QCoro::Task<void> refreshNetworkInterfaces();
    // A TCP port on 127.0.0.1 that is free right now.
    static QCoro::Task<int> getRandomOpenPort();

    // ---- For the devices page ----
    Q_INVOKABLE void setDeviceEnabled(const QString &id, bool enabled) {
        if (auto device = deviceById(id))
            setEnabled(*device, enabled, true);
    }
    // The manual entry (the devices page's dialog and POST /api/devices): adds the device
    // and enables it as the operator's choice. A network device already listed on its host
    // moves to the new port instead (under device's name when nameGiven, else keeping its
    // own), and one listed at that very address is enabled; a new one past the bound is
    // refused. Gives what happened and the device as it is listed afterwards.
    enum class ManualAdd { added, portChanged, alreadyListed, tooMany };
    struct ManualAddResult {
        ManualAdd outcome;
        Device device;
    };
    ManualAddResult addManual(const Device &device, bool nameGiven = false);
    Q_INVOKABLE void addManualDevice(const QString &host, int port);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void refreshDiagnostics();
    // The shell reports a device toast closed (by hand or by its timer).
    Q_INVOKABLE void toastClosed(int token);

    // ---- Discovery passes (devices_controller_discovery.cpp, devices_controller_subnet_scan.cpp) ----
    QCoro::Task<void> _discoverUsb();
    QCoro::Task<void> _discoverMDns();
    QCoro::Task<bool> _resolveService(const QString &name);
    QCoro::Task<int> _scanKnownDevices();
    QCoro::Task<int> _scanSubnet();
    void _addScannedDevice(const QString &host, int port, const std::optional<QString> &name = std::nullopt);
    QCoro::Task<bool> _testDeviceConnection(const QString &host);
    QCoro::Task<bool> _validateDeviceHttp(const QString &host, int port);
    static bool _isVirtualAdapter(const QString &name);
    // Whether the subnet scan may run now (the option, else the setting and the environment).
    bool subnetScanAllowed() const;
    void _dedupeDevices();
    static QString _normalizeDeviceName(const QString &name);
    static const Device &_selectPreferredDevice(const Device &first, const Device &second);
    QCoro::Task<void> _healthCheckDevices();
    // The `dns-sd` command this controller runs.
    QString dnsSdProgram() const;
    UsbMux *usbMux() const { return _usb.get(); }
    const DevicesControllerOptions &options() const { return _options; }

    // QML readers.
    QObject *deviceModel() { return &_model; }
    DeviceListModel &deviceListModel() { return _model; }
    bool isDiscoveringNow() const { return isDiscovering.value(); }
    bool isScanningSubnetNow() const { return isScanningSubnet.value(); }
    int subnetScanProgressNow() const { return subnetScanProgress.value(); }
    int discoveryAttemptsNow() const { return discoveryAttempts.value(); }
    int consecutiveFailuresNow() const { return consecutiveFailures.value(); }
    QString lastErrorText() const { return lastError.value().value_or(QString()); }
    QDateTime lastDiscoveryTimeNow() const { return lastDiscoveryTime.value().value_or(QDateTime()); }
    QString networkProfileNow() const { return networkProfile.value(); }
    bool isBonjourAvailableNow() const { return isBonjourAvailable.value(); }
    QVariantList networkInterfaceList() const;
    bool showDeviceNotificationsNow() const { return showDeviceNotifications.value(); }

signals:
    void discoveryStateChanged();
    void networkStateChanged();
    void showDeviceNotificationsChanged();
    // A notice to show: token names it for a later dismiss; closeAfterMs 0 keeps it.
    void toastRequested(int token, int kind, const QString &title, const QString &description, int closeAfterMs);
    void toastDismissRequested(int token);
    // dispose() has begun: waits of a running pass end now.
    void disposing();

private:
    DevicesController(Database &db, QStringList enabled, QStringList disabledByUser, bool showNotifications,
                      DevicesControllerOptions options);
    void _start();
    void _writeEnabled();
    void _writeDisabledByUser();
    void _rememberKnownDevice(const Device &device, const QString &failurePrefix);
    void _incrementHealthFailure(const Device &device);
    void _showDeviceToast(const Device &device, const QString &action, ToastKind kind, int closeAfterMs);
    void _showDiscoveryWarningToast();
    QCoro::Task<void> _checkBonjourInstalled();
    void _pruneStaleKnownDevices();
    QCoro::Task<void> _runScheduled();
    void _syncModel();
    std::vector<DeviceNetworkInterface> _readInterfaces() const;

    Database &_db;
    DevicesControllerOptions _options;
    std::unique_ptr<HttpClient> _http;
    std::unique_ptr<UsbMux> _usb;
    DeviceListModel _model;
    QTimer *_discoveryTimer = nullptr; // the pending one-shot; null while paused
    int _discoveryChain = 0;           // changes when discovery is re-armed or paused
    QTimer _healthCheckTimer;
    std::optional<QDateTime> _lastSubnetScan;
    QHash<QString, int> _toastIds; // device name -> toast token
    int _nextToken = 1;
    bool _disposed = false;
    std::vector<QMetaObject::Connection> _effects;
};
