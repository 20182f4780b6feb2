// Screenshots of the set-up help for review, in the real window under Xvfb: the quick start
// guide at each step and completed, the firewall help for a public and a private zone (and its
// commands), the network diagnostics with devices, in its error state and with both banners,
// and the manual device dialog with suggestions and a connection test's result, into
// settings/.
//   setup_help_screenshots <screenshots folder>
// Fails when a picture could not be taken or is one plain colour.
#include "providers.h"

#include "../devices/fake_capture_app.h"
#include "controllers/devices_controller.h"
#include "server/web_server_controller.h"
#include "support/screenshot_tour.h"
#include "ui/settings/manual_device_dialog.h"
#include "ui/settings/network_dialogs.h"
#include "ui/settings/quick_start_guide.h"

#include <QGuiApplication>
#include <QQuickItem>

#include <cstdio>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

void openDialog(DialogService &dialogs, const QString &kind) {
    [](QPointer<DialogService> service, QString kind) -> QCoro::Task<void> {
        const QVariantMap none;
        if (service)
            co_await service->open(kind, none);
    }(&dialogs, kind);
}

Device device(const char *name, const char *host, bool usb, bool linkLocal) {
    Device d;
    d.id = QString::fromLatin1(host) + QStringLiteral("_6000");
    d.name = QString::fromUtf8(name);
    d.host = QString::fromLatin1(host);
    d.connection = usb ? DeviceConnection::usb : DeviceConnection::wireless;
    d.isLinkLocal = linkLocal;
    return d;
}

} // namespace

int main(int argc, char **argv) {
    ScreenshotTour tour(argc, argv, QStringLiteral("settings"));
    if (!tour.hasFolder())
        return 2;
    // The web server binds a loopback port for the texts that name it; it publishes nothing.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + tour.home() + "/no-bus").toLocal8Bit());

    QGuiApplication app(argc, argv);
    installTourPrinter();

    QString profile = QStringLiteral("public");
    std::vector<DeviceNetworkInterface> interfaces{{QStringLiteral("enp3s0"), {QStringLiteral("192.168.1.20")}, false, QStringLiteral("Ethernet")},
                                                   {QStringLiteral("enx00e04c68"), {QStringLiteral("169.254.37.12"), QStringLiteral("fe80::2e0:4cff:fe68:1")}, true, QStringLiteral("Ethernet")},
                                                   {QStringLiteral("wlp2s0"), {}, false, QStringLiteral("Wi-Fi")}};
    {
        AppScopeOptions options = devicePagesOptions(true);
        options.devices.healthInterval = std::chrono::hours(1); // the listed devices stay
        options.devices.getNetworkProfile = [&profile]() -> QCoro::Task<QString> { co_return QString(profile); };
        options.devices.listInterfaces = [&interfaces] { return interfaces; };

        QQmlApplicationEngine engine;
        if (!tour.start(engine, options))
            return 1;
        AppScope *scope = tour.scope;
        DevicesController *devices = scope->devices();
        auto *web = qobject_cast<WebServerController *>(scope->webServerController());
        tour.waitForStep([&] { return web->isRunning.value(); }, QStringLiteral("the web server did not start"));
        scope->navigationController()->navigateToDestination(QStringLiteral("settings"));
        keepTurning(500ms);

        // The guide the settings page places at its top.
        QObject *guide = findNamed(tour.window->contentItem(), QStringLiteral("QuickStartGuide"));
        auto *backend = guide ? guide->findChild<QuickStartGuideBackend *>() : nullptr;
        if (!backend) {
            tour.fail(QStringLiteral("the settings page shows no quick start guide"));
            return 1;
        }
        for (int step = 1; step <= 4; ++step) {
            tour.shot(QStringLiteral("help-guide-step%1").arg(step));
            backend->nextStep();
        }
        tour.shot(QStringLiteral("help-guide-completed"));

        // Firewall help: a public zone, then a private one.
        openDialog(*scope->dialogs(), network_dialogs::firewallHelp);
        tour.waitForDialog();
        tour.shot(QStringLiteral("help-firewall-public"));
        // Turned to its end: the commands to copy, each broken only between its words.
        {
            QObject *scroller = findNamed(tour.window->contentItem(), QStringLiteral("firewallHelpScroller"));
            auto *flick = scroller ? scroller->property("contentItem").value<QQuickItem *>() : nullptr;
            if (tour.step(flick != nullptr, QStringLiteral("no firewall help to scroll"))) {
                flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
                tour.shot(QStringLiteral("help-firewall-commands"));
            }
        }
        tour.closeDialogs();
        profile = QStringLiteral("private");
        openDialog(*scope->dialogs(), network_dialogs::firewallHelp);
        tour.waitForDialog();
        tour.shot(QStringLiteral("help-firewall-private"));
        tour.closeDialogs();

        // Diagnostics: devices and the adapters (opened), then the error state, then both
        // banners.
        QCoro::waitFor(devices->refreshNetworkInterfaces());
        QCoro::waitFor(devices->refreshNetworkProfile());
        devices->add(device("Photo Booth iPad", "127.0.0.1", true, false));
        devices->add(device("Kiosk iPad (direct cable)", "169.254.37.1", false, true));
        devices->add(device("Roaming iPhone", "192.168.1.44", false, false));
        devices->discoveryAttempts.set(14);
        devices->lastDiscoveryTime.set(QDateTime(QDate(2026, 12, 14), QTime(21, 4, 5)));
        // The devices' connect toasts belong to no picture here.
        std::vector<int> toasts;
        for (const Toast &toast : scope->notices()->toastModel().rows())
            toasts.push_back(toast.id);
        for (int id : toasts)
            scope->notices()->dismissToast(id);
        openDialog(*scope->dialogs(), network_dialogs::networkDiagnostics);
        tour.waitForDialog();
        if (auto *dialog = tour.window->findChild<QObject *>(QStringLiteral("networkDiagnosticsDialog")))
            dialog->setProperty("interfacesExpanded", true);
        tour.shot(QStringLiteral("help-diagnostics-devices"));
        tour.closeDialogs();

        devices->consecutiveFailures.set(3);
        devices->lastError.set(QStringLiteral("dns-sd browse ended with exit code 1: the avahi daemon did not answer "
                                              "within 1.5 s, so no capture app could be looked up this time"));
        openDialog(*scope->dialogs(), network_dialogs::networkDiagnostics);
        tour.waitForDialog();
        tour.shot(QStringLiteral("help-diagnostics-error"));
        tour.closeDialogs();

        profile = QStringLiteral("public");
        QCoro::waitFor(devices->refreshNetworkProfile());
        devices->isBonjourAvailable.set(false);
        devices->isDiscovering.set(true);
        openDialog(*scope->dialogs(), network_dialogs::networkDiagnostics);
        tour.waitForDialog();
        tour.shot(QStringLiteral("help-diagnostics-banners"));
        tour.closeDialogs();
        devices->isDiscovering.set(false);

        // The manual device dialog: the direct cable's suggestion and a test that found a
        // capture app (a stand-in on loopback).
        devices_test::FakeCaptureApp captureApp;
        openDialog(*scope->dialogs(), network_dialogs::manualDevice);
        tour.waitForDialog();
        keepTurning(300ms);
        auto *field = tour.window->findChild<QQuickItem *>(QStringLiteral("addressField"));
        auto *manual = tour.window->findChild<ManualDeviceBackend *>();
        if (field && manual) {
            const QString address = QStringLiteral("127.0.0.1:%1").arg(captureApp.port());
            field->setProperty("text", address);
            QCoro::waitFor(manual->probe(address));
        }
        tour.shot(QStringLiteral("help-manual-device"));
        if (field && manual) {
            field->setProperty("text", QStringLiteral("192.168.1.300"));
            manual->validate(QStringLiteral("192.168.1.300"));
        }
        tour.shot(QStringLiteral("help-manual-device-invalid"));
        tour.closeDialogs();

        QCoro::waitFor(web->stop());
        scope->dispose();
    }
    removePrintingChannelStub();
    return tour.finish();
}
