// Screenshots of the devices, web server and set-up pages for review, in the real window
// under Xvfb, run inside the test network namespace (its avahi publishes the web server, so
// the recommended address shows): the device list and the avahi notice, the web server with
// and without a PIN and the PIN dialog, the set-up page needing attention, healthy, busy and
// its confirmation dialog.
//   network_pages_screenshots <output folder>
// Fails when a picture could not be taken or is one plain colour.
#include "providers.h"

#include "controllers/devices_controller.h"
#include "controllers/setup_health_controller.h"
#include "server/web_server_controller.h"
#include "scripted_setup.h"
#include "support/offline_station.h"
#include "support/printing_channel_stub.h"
#include "support/screenshot_tour.h"
#include "ui/settings/network_dialogs.h"
#include "ui/settings/setup_health_page_backend.h"
#include "ui/settings/web_server_page_backend.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace testing_support;

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: network_pages_screenshots <output folder>\n");
        return 2;
    }
    QTemporaryDir home;
    testing_support::useOfflineHome(home.path());

    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    installPrintingChannelStub([] { return QVariantList{stubPrinter(QStringLiteral("DNP_DS620"), 1, QStringLiteral("DNP DS620"), true)}; });

    screens_test::ScriptedSetup setup;
    setup.ethernet = {true, false, QStringLiteral("enp3s0")};
    ScreenshotTour tour(QString::fromLocal8Bit(argv[1]));
    {
        AppScopeOptions options = testing_support::offlineStationOptions();
        options.setupHealth = setup.operations();
        options.devices.autoStart = false;
        options.devices.usbLibrary.clear();
        options.devices.subnetScan = false;
        options.devices.intervalNoFailures = std::chrono::hours(1); // armed, never due
        // Only inside the test namespace may the web server publish itself.
        const bool published = qEnvironmentVariableIsSet("VELLOWAY_IN_NETNS");
        options.startWebServer = published;
        options.webServer.ports = {closedLoopbackPort()};
        options.webServer.assetsFolder = QStringLiteral(VELLOWAY_SOURCE_DIR "/app/assets");

        QQmlApplicationEngine engine;
        if (!tour.start(engine, options))
            return 1;
        AppScope *scope = tour.scope;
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
        tour.shot(QStringLiteral("devices-list"));

        for (const Device &device : std::vector<Device>(devices->devices.value()))
            devices->remove(device);
        devices->stopTimer();
        devices->isBonjourAvailable.set(false);
        clearToasts();
        tour.shot(QStringLiteral("devices-avahi-notice"));

        // Web server: published in the namespace, with a PIN; the PIN dialog mid-typing.
        auto *web = qobject_cast<WebServerController *>(scope->webServerController());
        nav->navigateToDestination(QStringLiteral("web_server"));
        spinUntil([&] { return !published || !web->localUrl().isEmpty(); }, 15000);
        QCoro::waitFor(web->setPin(QStringLiteral("4821")));
        tour.shot(QStringLiteral("webserver-running"));

        WebServerPageBackend *webPage = nullptr;
        spinUntil([&] { return (webPage = tour.window->findChild<WebServerPageBackend *>()) != nullptr; }, 10000);
        if (webPage) {
            webPage->showPinDialog();
            tour.waitForDialog();
            spinUntil([] { return false; }, 300);
            if (auto *field = tour.window->findChild<QQuickItem *>(QStringLiteral("pinField")))
                field->setProperty("text", QStringLiteral("48"));
            tour.shot(QStringLiteral("webserver-pin-dialog"));
            tour.closeDialogs();
        }
        QCoro::waitFor(web->setPin(std::nullopt));
        QCoro::waitFor(web->stop());
        tour.shot(QStringLiteral("webserver-stopped"));

        // Set-up and health (the web server bound again, so the firewall text names its
        // port): needing attention with a fix running, its confirmation, then healthy.
        if (published)
            QCoro::waitFor(web->start());
        SetupHealthController *health = scope->setupHealth();
        setup.holdFixes = true;
        nav->navigateToDestination(QStringLiteral("setup_health"));
        health->startAddAppToFirewall();
        tour.shot(QStringLiteral("setup-attention-busy"));
        setup.released.set(true);
        spinUntil([&] { return !health->isBusy() && !health->isRefreshing(); }, 5000);

        SetupHealthPageBackend *setupPage = nullptr;
        spinUntil([&] { return (setupPage = tour.window->findChild<SetupHealthPageBackend *>()) != nullptr; }, 10000);
        if (setupPage) {
            setupPage->runAction(setup_cards::setupEthernet);
            tour.waitForDialog();
            tour.shot(QStringLiteral("setup-confirm-dialog"));
            tour.closeDialogs();
        }

        setup.profile = QStringLiteral("private");
        setup.ethernet = {true, true, QStringLiteral("enp3s0")};
        QCoro::waitFor(health->refresh());
        tour.shot(QStringLiteral("setup-healthy"));

        scope->dispose();
    }
    removePrintingChannelStub();
    return tour.failures() == 0 ? 0 : 1;
}
