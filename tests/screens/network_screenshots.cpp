// Screenshots of the devices, web server and set-up pages for review, in the real window
// under Xvfb, run inside the test network namespace (its avahi publishes the web server, so
// the recommended address shows): the device list and the avahi notice, the web server with
// and without a PIN, the PIN dialog and web access paused by wrong PINs, the set-up page needing attention, healthy, busy and
// its confirmation dialog, into settings/.
//   network_pages_screenshots <screenshots folder>
// Fails when a picture could not be taken or is one plain colour.
#include "providers.h"

#include "controllers/devices_controller.h"
#include "controllers/setup_health_controller.h"
#include "server/web_server_controller.h"
#include "scripted_setup.h"
#include "support/screenshot_tour.h"
#include "ui/settings/network_dialogs.h"
#include "ui/settings/setup_health_page_backend.h"
#include "ui/settings/web_server_page_backend.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QQuickItem>

#include <chrono>
#include <cstdio>

using namespace testing_support;
using namespace std::chrono_literals;

int main(int argc, char **argv) {
    ScreenshotTour tour(argc, argv, QStringLiteral("settings"));
    if (!tour.hasFolder())
        return 2;
    QGuiApplication app(argc, argv);
    installTourPrinter();

    screens_test::ScriptedSetup setup;
    setup.ethernet = {true, false, QStringLiteral("enp3s0")};
    {
        // Only inside the test namespace may the web server publish itself.
        const bool published = qEnvironmentVariableIsSet("VELLOWAY_IN_NETNS");
        AppScopeOptions options = devicePagesOptions(published);
        options.setupHealth = setup.operations();
        options.devices.intervalNoFailures = std::chrono::hours(1); // armed, never due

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
        tour.waitForStep([&] { return !published || !web->localUrl().isEmpty(); },
                       QStringLiteral("the web server has no published address"));
        QCoro::waitFor(web->setPin(QStringLiteral("4821")));
        tour.shot(QStringLiteral("webserver-running"));

        WebServerPageBackend *webPage = nullptr;
        if (tour.waitForStep([&] { return (webPage = tour.window->findChild<WebServerPageBackend *>()) != nullptr; },
                           QStringLiteral("no web server page"))) {
            webPage->showPinDialog();
            tour.waitForDialog();
            keepTurning(300ms);
            if (auto *field = tour.window->findChild<QQuickItem *>(QStringLiteral("pinField")))
                field->setProperty("text", QStringLiteral("48"));
            tour.shot(QStringLiteral("webserver-pin-dialog"));
            tour.closeDialogs();
        }
        // Wrong PINs from five addresses pause the web API: the notice, and the page saying
        // why and until when.
        {
            const http::Handler pipeline = web->_buildHandler();
            for (int i = 0; i < StationPinFailures::kMaxWrong; ++i) {
                http::Request guess("GET", "/api/health", {{"X-Pin", "0000"}}, {},
                                    QHostAddress(QStringLiteral("192.0.2.%1").arg(10 + i % 5)));
                QCoro::waitFor(pipeline(guess));
            }
            tour.waitForStep([&] { return webPage && webPage->webPaused(); }, QStringLiteral("the page shows no pause"));
            tour.shot(QStringLiteral("webserver-pin-paused"));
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
        tour.waitForStep([&] { return !health->isBusy() && !health->isRefreshing(); },
                       QStringLiteral("the firewall fix did not end"));

        SetupHealthPageBackend *setupPage = nullptr;
        if (tour.waitForStep([&] { return (setupPage = tour.window->findChild<SetupHealthPageBackend *>()) != nullptr; },
                           QStringLiteral("no set-up page"))) {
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
    return tour.finish();
}
