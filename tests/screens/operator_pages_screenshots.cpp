// Screenshots of the operator pages of this area for review, in the real window under
// Xvfb: the settings page (plain; with QR on prints, debug mode and an update; the tap
// hint; its two reset dialogs), and an event's settings with the Issue Photo Pass dialog.
//   operator_pages_screenshots <screenshots folder>   (writes settings/ and events/)
// Fails when a picture could not be taken or is one plain colour.
#include "providers.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "platform/database.h"
#include "support/screenshot_tour.h"
#include "ui/events/event_photos_backend.h"
#include "ui/settings/settings_page_backend.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>

#include <cstdio>

using namespace testing_support;

int main(int argc, char **argv) {
    ScreenshotTour tour(argc, argv, QStringLiteral("settings"));
    if (!tour.hasFolder())
        return 2;
    // The remote configuration names a newer version, so the footer offers the update.
    QTemporaryDir remote;
    QDir().mkpath(remote.path() + QStringLiteral("/config"));
    {
        QFile config(remote.path() + QStringLiteral("/config/config.json"));
        config.open(QIODevice::WriteOnly);
        config.write(R"({"currentAppVersion": "2.4.0.12", "updateUrl": "https://example.com/velloway"})");
    }

    QGuiApplication app(argc, argv);
    installTourPrinter({tourSize(QStringLiteral("4x6"), 1, 101.6, 152.4)});

    {
        QQmlApplicationEngine engine;
        AppScopeOptions options = testing_support::offlineStationOptions();
        options.remoteConfig.assetsFolder = remote.path();
        options.launchUrl = [](const QUrl &) { return true; };
        options.closeWindow = [] {};
        if (!tour.start(engine, options))
            return 1;
        AppScope *scope = tour.scope;
        PrintController *print = scope->printController();
        print->quickStartSeen.set(true);
        NavigationController *nav = scope->navigationController();

        // The settings page, plain.
        nav->navigateToDestination(QStringLiteral("settings"));
        auto *settings = tour.waitForChild<SettingsPageBackend>(QStringLiteral("no settings page"));
        if (!settings)
            return 1;
        tour.shot(QStringLiteral("settings-page"));

        // QR on prints with two sizes placed, debug mode on.
        QrPlacement corner = QrPlacement::defaults();
        corner.anchor = QStringLiteral("topLeft");
        print->qrConfig.set(QrConfig().copyWith(
            {.enabled = true, .mode = QrMode::ask, .placements = QrPlacements{{"4x6", corner}, {"5x7", corner}}}));
        print->debugMode.set(true);
        tour.shot(QStringLiteral("settings-page-qr-debug"));
        print->debugMode.set(false);

        // Two taps on the version text: the hint, taken at once (it shows for less than the
        // tour's settling time).
        settings->tapVersion();
        settings->tapVersion();
        tour.shot(QStringLiteral("settings-tap-hint"), std::chrono::milliseconds(100));
        scope->notices()->clearSnackBars();

        settings->resetAccount();
        tour.shot(QStringLiteral("settings-reset-account-dialog"));
        tour.closeDialogs();
        settings->resetVelloway();
        tour.shot(QStringLiteral("settings-clear-data-dialog"));
        // A refused logout is said above the dialog, which stays for another try.
        scope->notices()->showSnackBar(QStringLiteral("Reset failed: No internet connection"));
        tour.shot(QStringLiteral("settings-clear-data-reset-failed"));
        scope->notices()->clearSnackBars();
        tour.closeDialogs();
        settings->customizePlacement();
        tour.shot(QStringLiteral("settings-qr-placement"));
        tour.closeDialogs();

        // An event's settings: a copy folder, two size overrides and its pass overrides.
        tour.setArea(QStringLiteral("events"));
        auto *photos = qobject_cast<PhotoController *>(scope->photoController());
        const QString code = QStringLiteral("GALA24");
        scope->database()->store(EventsController::storeName).put(code, Event(code, QStringLiteral("Spring Gala 2024")).toMap());
        const QString copies = tour.home() + QStringLiteral("/Pictures/Gala copies");
        QDir().mkpath(copies);
        photos->setMirrorPath(code, copies);
        photos->setSizeOverride(code, QStringLiteral("1800x1200"), QStringLiteral("1200x1800:r"));
        photos->setSizeOverride(code, QStringLiteral("1000x1000"), QStringLiteral("1200x1800"));
        photos->setPhotoPassOverrides(code, QStringLiteral("Spring Gala"), false);
        const QVariantMap event{{"eventcode", code}, {"name", "Spring Gala 2024"}, {"photos", 0}};
        nav->openEvent(event, QStringLiteral("settings"));
        tour.shot(QStringLiteral("event-settings"));

        // The Issue Photo Pass dialog over the event's photos.
        PhotoPassConfig design = print->photoPassConfig.value();
        design.printerName = QStringLiteral("DNP_DS620");
        design.printSizeName = QStringLiteral("1");
        print->photoPassConfig.set(design);
        nav->openEvent(event, QStringLiteral("photos"));
        auto *view = tour.waitForChild<EventPhotosBackend>(QStringLiteral("no photos view"));
        if (!view)
            return 1;
        tour.waitForStep([&] { return view->loaded(); }, QStringLiteral("the event's photos did not load"));
        view->showPhotoPass();
        tour.shot(QStringLiteral("issue-photo-pass-dialog"));
        tour.closeDialogs();

        scope->dispose();
    }
    removePrintingChannelStub();
    return tour.finish();
}
