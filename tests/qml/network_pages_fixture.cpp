// Helpers for the devices, web server and set-up pages' QML tests, as `networkPagesFixture`:
// a real app scope (over shellFixture's home and printers) whose network set-up probes and
// fixes are scripted and can be held, whose URL launcher records, and whose capture-device
// discovery and web server stay off unless a test asks; devices, the avahi check's answer
// and the discovery counters put straight into the devices controller; the firewall zone
// and the adapters scripted; programs recorded, never started.
#include "qml_test_setup.h"

#include "providers.h"

#include "controllers/devices_controller.h"
#include "controllers/setup_health_controller.h"
#include "platform/reactive.h"
#include "server/web_server_controller.h"
#include "support/offline_station.h"

#include <QCoro/QCoroSignal>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>

#include <memory>

namespace {

class NetworkPagesFixture : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A started scope (watch its `ready`). config: "profile" (text), "firewall" (true, false
    // or null), "ip", "task" (bools), "adapter" (text), "holdProbes", "holdFixes" (the
    // scripted probes or fixes wait for releaseProbes() / releaseFixes()), "webServer" (bind
    // a free loopback port), "launcherFails".
    Q_INVOKABLE AppScope *startScope(const QVariantMap &config) {
        _config = config;
        _probesReleased.set(false);
        _fixesReleased.set(false);
        _provisioning = 0;
        _launched.clear();
        AppScopeOptions options = testing_support::offlineStationOptions();
        options.remoteConfig.configUrl =
            QUrl(QStringLiteral("http://127.0.0.1:%1/config.json").arg(testing_support::closedLoopbackPort()));
        options.remoteConfig.assetsFolder = QStringLiteral(VELLOWAY_SOURCE_DIR "/app/assets");
        options.installCrashLog = false;
        options.connectivity.connectionKinds = [] { return Connectivity::Kinds{}; };
        options.devices.autoStart = false;
        options.devices.usbLibrary.clear();
        options.devices.subnetScan = false;
        options.setupHealth = operations();
        // The category and the adapters that the devices controller and the firewall help read.
        options.devices.getNetworkProfile = [this]() -> QCoro::Task<QString> {
            co_await held("holdProbes", _probesReleased);
            co_return _config.value(QStringLiteral("profile"), QStringLiteral("private")).toString();
        };
        options.devices.listInterfaces = [this] {
            std::vector<DeviceNetworkInterface> list;
            for (const QVariant &entry : _config.value(QStringLiteral("interfaces")).toList()) {
                const QVariantMap map = entry.toMap();
                list.push_back({map.value(QStringLiteral("name")).toString(), map.value(QStringLiteral("addresses")).toStringList(),
                                map.value(QStringLiteral("isLinkLocal")).toBool(), map.value(QStringLiteral("type")).toString()});
            }
            return list;
        };
        options.startProgram = [this](const QString &program, const QStringList &) {
            _launched << QStringLiteral("program:") + program;
            return false;
        };
        options.launchUrl = [this](const QUrl &url) {
            _launched << url.toString();
            return !_config.value(QStringLiteral("launcherFails")).toBool();
        };
        if (config.value(QStringLiteral("webServer")).toBool()) {
            // No avahi may be reached from here (it would announce on the machine's network).
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velloway-no-bus");
            options.startWebServer = true;
            options.webServer.ports = {testing_support::closedLoopbackPort()};
            options.webServer.assetsFolder = QStringLiteral(VELLOWAY_SOURCE_DIR "/app/assets");
        }
        auto *scope = new AppScope(options, this);
        scope->run();
        return scope;
    }

    // Lets held probes or fixes go on.
    Q_INVOKABLE void releaseProbes() { _probesReleased.set(true); }
    Q_INVOKABLE void releaseFixes() { _fixesReleased.set(true); }
    Q_INVOKABLE int provisioningRuns() const { return _provisioning; }
    Q_INVOKABLE QStringList launched() const { return _launched; }

    // Opens a dialog of the dialog service without waiting for it.
    Q_INVOKABLE void openDialog(AppScope *scope, const QString &kind) {
        [](QPointer<DialogService> dialogs, QString kind) -> QCoro::Task<void> {
            const QVariantMap none;
            if (dialogs)
                co_await dialogs->open(kind, none);
        }(scope->dialogs(), kind);
    }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    // The discovery counters as a pass leaves them.
    Q_INVOKABLE void setDiscoveryState(AppScope *scope, int attempts, int failures, const QString &lastError) {
        DevicesController *devices = scope->devices();
        devices->discoveryAttempts.set(attempts);
        devices->consecutiveFailures.set(failures);
        devices->lastError.set(lastError.isEmpty() ? std::nullopt : std::optional<QString>(lastError));
    }
    Q_INVOKABLE void setDiscovering(AppScope *scope, bool discovering) {
        scope->devices()->isDiscovering.set(discovering);
    }

    // A device as discovery finds it (connection "usb" or "wireless").
    Q_INVOKABLE QString addDevice(AppScope *scope, const QString &name, const QString &host, const QString &connection,
                                  bool linkLocal) {
        Device device;
        device.id = host + QStringLiteral("_6000");
        device.name = name;
        device.host = host;
        device.connection = connection == QLatin1String("usb") ? DeviceConnection::usb : DeviceConnection::wireless;
        device.isLinkLocal = linkLocal;
        scope->devices()->add(device);
        return device.id;
    }
    Q_INVOKABLE bool isEnabled(AppScope *scope, const QString &id) const { return scope->devices()->isEnabled(id); }
    // What the start-up check found.
    Q_INVOKABLE void setBonjourAvailable(AppScope *scope, bool available) {
        scope->devices()->isBonjourAvailable.set(available);
    }
    Q_INVOKABLE bool webServerRunning(AppScope *scope) const {
        auto *web = qobject_cast<WebServerController *>(scope->webServerController());
        return web && web->isRunning.value();
    }
    Q_INVOKABLE bool hasPin(AppScope *scope) const {
        auto *web = qobject_cast<WebServerController *>(scope->webServerController());
        return web && web->hasPinEnabled();
    }
    Q_INVOKABLE void stopScope(AppScope *scope) {
        if (!scope)
            return;
        if (auto *web = qobject_cast<WebServerController *>(scope->webServerController()))
            web->stop();
        scope->dispose();
    }

private:
    QCoro::Task<void> held(const char *key, Reactive<bool> &released) {
        while (_config.value(QLatin1String(key)).toBool() && !released.value())
            co_await qCoro(&released, &ReactiveBase::changed);
    }
    SetupHealthOperations operations() {
        SetupHealthOperations ops;
        ops.getNetworkProfile = [this]() -> QCoro::Task<QString> {
            co_await held("holdProbes", _probesReleased);
            co_return _config.value(QStringLiteral("profile"), QStringLiteral("private")).toString();
        };
        ops.getFirewallStatus = [this](int) -> QCoro::Task<std::optional<bool>> {
            const QVariant firewall = _config.value(QStringLiteral("firewall"), true);
            co_return firewall.isNull() ? std::nullopt : std::optional<bool>(firewall.toBool());
        };
        ops.getEthernetSetupState = [this]() -> QCoro::Task<EthernetSetupState> {
            const QString adapter = _config.value(QStringLiteral("adapter")).toString();
            co_return EthernetSetupState{_config.value(QStringLiteral("ip")).toBool(),
                                         _config.value(QStringLiteral("task")).toBool(),
                                         adapter.isEmpty() ? std::nullopt : std::optional<QString>(adapter)};
        };
        auto fix = [this]() -> QCoro::Task<int> {
            co_await held("holdFixes", _fixesReleased);
            co_return 0;
        };
        ops.setToPrivate = fix;
        ops.addAppToFirewall = [fix](int) { return fix(); };
        ops.runProvisioningScript = [this, fix](QString, QString, int) -> QCoro::Task<ProvisioningResult> {
            ++_provisioning;
            co_await fix();
            co_return ProvisioningResult{0, QStringLiteral("192.168.50.1/24 is up on enp3s0")};
        };
        ops.provisioningScript = [] { return QStringLiteral("/usr/share/velloway/provision-ethernet.sh"); };
        ops.openNetworkSettings = [this] { _launched << QStringLiteral("network-settings"); };
        return ops;
    }

    QVariantMap _config;
    Reactive<bool> _probesReleased{false};
    Reactive<bool> _fixesReleased{false};
    int _provisioning = 0;
    QStringList _launched;
};

const bool registered = qml_testing::addEngineSetup([](QQmlEngine *engine) {
    engine->rootContext()->setContextProperty(QStringLiteral("networkPagesFixture"), new NetworkPagesFixture(engine));
});

} // namespace

#include "network_pages_fixture.moc"
