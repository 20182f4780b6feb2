// Screenshots of the operator pages of this area for review, in the real window under
// Xvfb: the settings page (plain; with QR on prints, debug mode and an update; the tap
// hint; its two reset dialogs), and an event's settings with the Issue Photo Pass dialog.
//   operator_pages_screenshots <screenshots folder>   (writes settings/ and events/)
// Fails when a picture could not be taken or is one plain colour.
#include "providers.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "models/fake_http.h"
#include "platform/database.h"
#include "support/offline_station.h"
#include "support/printing_channel_stub.h"
#include "support/screenshot_tour.h"
#include "ui/events/event_photos_backend.h"
#include "ui/settings/settings_page_backend.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTemporaryDir>

#include <cstdio>

using namespace testing_support;

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: operator_pages_screenshots <screenshots folder>\n");
        return 2;
    }
    QTemporaryDir home;
    testing_support::useOfflineHome(home.path());
    // The remote configuration names a newer version, so the footer offers the update.
    QTemporaryDir remote;
    QDir().mkpath(remote.path() + QStringLiteral("/config"));
    {
        QFile config(remote.path() + QStringLiteral("/config/config.json"));
        config.open(QIODevice::WriteOnly);
        config.write(R"({"currentAppVersion": "2.4.0.12", "updateUrl": "https://example.com/velloway"})");
    }

    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out + QStringLiteral("/settings"));
    QDir().mkpath(out + QStringLiteral("/events"));

    MethodChannelRegistry::instance().setHandler(
        kPrintingChannel, [](const QString &method, const QVariant &, MethodResult result) {
            if (method == QLatin1String("list"))
                result.success(QVariantList{stubPrinter(QStringLiteral("DNP_DS620"), 1, QStringLiteral("DNP DS620"), true)});
            else if (method == QLatin1String("supportedSizes"))
                result.success(QVariantList{
                    QVariantMap{{"name", "4x6"}, {"code", 1}, {"widthMm", 101.6}, {"heightMm", 152.4}}});
            else if (method == QLatin1String("getDpi"))
                result.success(QVariantList{300, 300});
            else if (method == QLatin1String("getDefaultConfig"))
                result.success(QVariant());
            else
                result.notImplemented();
        });

    ScreenshotTour tour(out);
    {
        QQmlApplicationEngine engine;
        AppScopeOptions options = testing_support::offlineStationOptions();
        options.remoteConfig.assetsFolder = remote.path();
        options.launchUrl = [](const QUrl &) { return true; };
        options.closeWindow = [] {};
        if (!tour.start(engine, options))
            return 1;
        AppScope *scope = tour.scope;
        auto shot = [&](const QString &name) { tour.shot(name); };
        auto closeDialogs = [&] { tour.closeDialogs(); };
        auto find = [&]<typename T>(T *) {
            T *found = nullptr;
            fake_http::waitUntil([&] { return (found = engine.rootObjects().value(0)->findChild<T *>()) != nullptr; }, 10000);
            return found;
        };

        PrintController *print = scope->printController();
        print->quickStartSeen.set(true);
        NavigationController *nav = scope->navigationController();

        // The settings page, plain.
        nav->navigateToDestination(QStringLiteral("settings"));
        auto *settings = find(static_cast<SettingsPageBackend *>(nullptr));
        if (!settings) {
            std::fprintf(stderr, "operator_pages_screenshots: no settings page\n");
            return 1;
        }
        shot(QStringLiteral("settings/settings-page"));

        // QR on prints with two sizes placed, debug mode on.
        QrPlacement corner = QrPlacement::defaults();
        corner.anchor = QStringLiteral("topLeft");
        print->qrConfig.set(QrConfig().copyWith(
            {.enabled = true, .mode = QrMode::ask, .placements = QrPlacements{{"4x6", corner}, {"5x7", corner}}}));
        print->debugMode.set(true);
        shot(QStringLiteral("settings/settings-page-qr-debug"));
        print->debugMode.set(false);

        // Two taps on the version text: the hint.
        settings->tapVersion();
        settings->tapVersion();
        // Taken at once: the hint shows for less than the tour's settling time.
        fake_http::spin(100);
        {
            const QImage image = tour.window->grabWindow();
            const QString path = QDir(out).filePath(QStringLiteral("settings/settings-tap-hint.png"));
            if (image.isNull() || !image.save(path) || distinctColours(image) < 3) {
                std::fprintf(stderr, "operator_pages_screenshots: %s is missing or blank\n", qPrintable(path));
                return 1;
            }
            std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
        }
        scope->notices()->clearSnackBars();

        settings->resetAccount();
        shot(QStringLiteral("settings/settings-reset-account-dialog"));
        closeDialogs();
        settings->resetVelloway();
        shot(QStringLiteral("settings/settings-clear-data-dialog"));
        // A refused logout is said above the dialog, which stays for another try.
        scope->notices()->showSnackBar(QStringLiteral("Reset failed: No internet connection"));
        shot(QStringLiteral("settings/settings-clear-data-reset-failed"));
        scope->notices()->clearSnackBars();
        closeDialogs();
        settings->customizePlacement();
        shot(QStringLiteral("settings/settings-qr-placement"));
        closeDialogs();

        // An event's settings: a copy folder, two size overrides and its pass overrides.
        auto *photos = qobject_cast<PhotoController *>(scope->photoController());
        const QString code = QStringLiteral("GALA24");
        scope->database()->store(EventsController::storeName).put(code, Event(code, QStringLiteral("Spring Gala 2024")).toMap());
        const QString copies = home.path() + QStringLiteral("/Pictures/Gala copies");
        QDir().mkpath(copies);
        photos->setMirrorPath(code, copies);
        photos->setSizeOverride(code, QStringLiteral("1800x1200"), QStringLiteral("1200x1800:r"));
        photos->setSizeOverride(code, QStringLiteral("1000x1000"), QStringLiteral("1200x1800"));
        photos->setPhotoPassOverrides(code, QStringLiteral("Spring Gala"), false);
        const QVariantMap event{{"eventcode", code}, {"name", "Spring Gala 2024"}, {"photos", 0}};
        nav->openEvent(event, QStringLiteral("settings"));
        shot(QStringLiteral("events/event-settings"));

        // The Issue Photo Pass dialog over the event's photos.
        PhotoPassConfig design = print->photoPassConfig.value();
        design.printerName = QStringLiteral("DNP_DS620");
        design.printSizeName = QStringLiteral("1");
        print->photoPassConfig.set(design);
        nav->openEvent(event, QStringLiteral("photos"));
        auto *view = find(static_cast<EventPhotosBackend *>(nullptr));
        if (!view) {
            std::fprintf(stderr, "operator_pages_screenshots: no photos view\n");
            return 1;
        }
        fake_http::waitUntil([&] { return view->loaded(); }, 10000);
        view->showPhotoPass();
        shot(QStringLiteral("events/issue-photo-pass-dialog"));
        closeDialogs();

        scope->dispose();
    }
    removePrintingChannelStub();
    return tour.failures() == 0 ? 0 : 1;
}
