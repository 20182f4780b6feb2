// Screenshots of the devices, web server and set-up pages for review, in the real window
// under Xvfb, run inside the test network namespace (its avahi publishes the web server, so
// the recommended address shows): the device list and the avahi notice, the web server with
// and without a PIN and the PIN dialog, the set-up page needing attention, healthy, busy and
// its confirmation dialog.
//   network_pages_screenshots <output folder>
// Fails when a picture could not be taken or is one plain colour.
#include "app_entry.h"
#include "providers.h"

#include "controllers/devices_controller.h"
#include "controllers/setup_health_controller.h"
#include "models/fake_http.h"
#include "platform/reactive.h"
#include "server/web_server_controller.h"
#include "support/offline_station.h"
#include "support/printing_channel_stub.h"
#include "ui/settings/network_dialogs.h"
#include "ui/settings/setup_health_page_backend.h"
#include "ui/settings/web_server_page_backend.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace testing_support;

namespace {

int distinctColours(const QImage &image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// The set-up checks as the pictures need them; a fix waits while `holdFixes` is set.
struct SetupScript {
    QString profile = QStringLiteral("public");
    std::optional<bool> firewall = false;
    EthernetSetupState ethernet{true, false, QStringLiteral("enp3s0")};
    bool holdFixes = false;
    Reactive<bool> released{false};

    SetupHealthOperations operations() {
        SetupHealthOperations ops;
        ops.getNetworkProfile = [this]() -> QCoro::Task<QString> { co_return QString(profile); }; // a copy: GCC 12 moves from a returned member
        ops.getFirewallStatus = [this](int) -> QCoro::Task<std::optional<bool>> { co_return std::optional<bool>(firewall); };
        ops.getEthernetSetupState = [this]() -> QCoro::Task<EthernetSetupState> { co_return EthernetSetupState(ethernet); };
        ops.setToPrivate = [this]() -> QCoro::Task<int> { co_return co_await held(); };
        ops.addAppToFirewall = [this](int) -> QCoro::Task<int> { co_return co_await held(); };
        ops.runProvisioningScript = [](QString, QString, int) -> QCoro::Task<ProvisioningResult> {
            co_return ProvisioningResult{0, QString()};
        };
        ops.provisioningScript = [] { return QStringLiteral("/usr/share/velloway/provision-ethernet.sh"); };
        ops.openNetworkSettings = [] {};
        return ops;
    }
    QCoro::Task<int> held() {
        while (holdFixes && !released.value())
            co_await qCoro(&released, &ReactiveBase::changed);
        co_return 0;
    }
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: network_pages_screenshots <output folder>\n");
        return 2;
    }
    QTemporaryDir home;
    testing_support::useOfflineHome(home.path());

    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    installPrintingChannelStub([] { return QVariantList{stubPrinter(QStringLiteral("DNP_DS620"), 1, QStringLiteral("DNP DS620"), true)}; });

    SetupScript setup;
    int failures = 0;
    {
        AppScopeOptions options = testing_support::offlineStationOptions();
        options.setupHealth = setup.operations();
        options.devices.autoStart = false;
        options.devices.usbLibrary.clear();
        options.devices.subnetScan = false;
        options.devices.intervalNoFailures = std::chrono::hours(1); // armed, never due
        const bool published = qEnvironmentVariableIsSet("VELLOWAY_IN_NETNS");
        options.startWebServer = published;
        options.webServer.ports = {closedLoopbackPort()};
        options.webServer.hostname = QStringLiteral("quillonprint");
        options.webServer.assetsFolder = QStringLiteral(VELLOWAY_SOURCE_DIR "/app/assets");

        QQmlApplicationEngine engine;
        if (!velloway::startAppWith(engine, options))
            return 1;
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        auto *scope = engine.findChild<AppScope *>();
        if (!window || !scope)
            return 1;
        window->resize(1440, 900);
        window->show();
        if (!fake_http::waitUntil([&] { return scope->isReady(); }, 30000)) {
            std::fprintf(stderr, "network_pages_screenshots: the app did not start: %s\n", qPrintable(scope->startError()));
            return 1;
        }
        QList<int> requests;
        QObject::connect(scope->dialogs(), &DialogService::requested, [&](int id, const QString &kind, const QVariantMap &) {
            if (kind == QLatin1String("selectPrinter"))
                scope->dialogs()->complete(id, true);
            else
                requests << id;
        });
        auto closeDialogs = [&] {
            for (int id : std::exchange(requests, {}))
                scope->dialogs()->complete(id, QVariant());
        };
        auto shot = [&](const QString &name) {
            fake_http::spin(1200); // animations settle
            const QImage image = window->grabWindow();
            const QString path = QDir(out).filePath(name + QStringLiteral(".png"));
            if (image.isNull() || !image.save(path) || distinctColours(image) < 3) {
                std::fprintf(stderr, "network_pages_screenshots: %s is missing or blank\n", qPrintable(path));
                ++failures;
                return;
            }
            std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
        };
        auto pageBackend = [&]<typename T>(T *) -> T * {
            T *found = nullptr;
            fake_http::waitUntil([&] { return (found = window->findChild<T *>()) != nullptr; }, 10000);
            return found;
        };
        NavigationController *nav = scope->navigationController();
        // The devices' connect and disconnect toasts belong to no picture here.
        auto clearToasts = [&] {
            std::vector<int> ids;
            for (const Toast &toast : scope->notices()->toastModel().rows())
                ids.push_back(toast.id);
            for (int id : ids)
                scope->notices()->dismissToast(id);
        };

        // Devices: three ways of reaching a device, one switched off, discovery on.
        DevicesController *devices = scope->devices();
        const struct {
            const char *name;
            const char *host;
            bool usb;
            bool linkLocal;
        } found[] = {{"Photo Booth iPad", "127.0.0.1", true, false},
                     {"Kiosk iPad (direct cable)", "169.254.20.7", false, true},
                     {"Roaming iPhone", "10.213.7.40", false, false}};
        for (const auto &f : found) {
            Device device;
            device.id = QString::fromLatin1(f.host) + QStringLiteral("_6000");
            device.name = QString::fromUtf8(f.name);
            device.host = QString::fromLatin1(f.host);
            device.connection = f.usb ? DeviceConnection::usb : DeviceConnection::wireless;
            device.isLinkLocal = f.linkLocal;
            devices->add(device);
        }
        devices->setEnabled(devices->devices.value()[2], false, true);
        devices->startDiscovery();
        nav->navigateToDestination(QStringLiteral("devices"));
        clearToasts();
        shot(QStringLiteral("devices-list"));

        for (const Device &device : std::vector<Device>(devices->devices.value()))
            devices->remove(device);
        devices->stopTimer();
        devices->isBonjourAvailable.set(false);
        clearToasts();
        shot(QStringLiteral("devices-avahi-notice"));

        // Web server: published in the namespace, with a PIN; the PIN dialog mid-typing.
        auto *web = qobject_cast<WebServerController *>(scope->webServerController());
        nav->navigateToDestination(QStringLiteral("web_server"));
        fake_http::waitUntil([&] { return !published || !web->localUrl().isEmpty(); }, 15000);
        QCoro::waitFor(web->setPin(QStringLiteral("4821")));
        shot(QStringLiteral("webserver-running"));

        auto *webPage = pageBackend(static_cast<WebServerPageBackend *>(nullptr));
        if (webPage) {
            webPage->showPinDialog();
            fake_http::waitUntil([&] { return !requests.isEmpty(); }, 5000);
            fake_http::spin(300);
            if (auto *field = window->findChild<QQuickItem *>(QStringLiteral("pinField")))
                field->setProperty("text", QStringLiteral("48"));
            shot(QStringLiteral("webserver-pin-dialog"));
            closeDialogs();
        }
        QCoro::waitFor(web->setPin(std::nullopt));
        QCoro::waitFor(web->stop());
        shot(QStringLiteral("webserver-stopped"));

        // Set-up and health: needing attention with a fix running, then healthy.
        SetupHealthController *health = scope->setupHealth();
        setup.holdFixes = true;
        nav->navigateToDestination(QStringLiteral("setup_health"));
        health->startAddAppToFirewall();
        shot(QStringLiteral("setup-attention-busy"));
        setup.firewall = true;
        setup.released.set(true);
        fake_http::waitUntil([&] { return !health->isBusy() && !health->isRefreshing(); }, 5000);

        auto *setupPage = pageBackend(static_cast<SetupHealthPageBackend *>(nullptr));
        if (setupPage) {
            setupPage->runAction(setup_cards::setupEthernet);
            fake_http::waitUntil([&] { return !requests.isEmpty(); }, 5000);
            shot(QStringLiteral("setup-confirm-dialog"));
            closeDialogs();
        }

        setup.profile = QStringLiteral("private");
        setup.ethernet = {true, true, QStringLiteral("enp3s0")};
        QCoro::waitFor(health->refresh());
        shot(QStringLiteral("setup-healthy"));

        scope->dispose();
    }
    removePrintingChannelStub();
    return failures == 0 ? 0 : 1;
}
