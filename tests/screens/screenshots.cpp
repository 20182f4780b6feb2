// Screenshots of the event screens for review, in the real window under Xvfb: the events
// list, an event's photo grid with real thumbnails and a selection, the copies prompt, the
// size overrides and the print-match dialog, read to its end. Photos are real JPEGs in the
// event folders.
//   event_screens_screenshots <screenshots folder>   (writes events/)
// Fails when a picture could not be taken or is one plain colour.
#include "app_entry.h"
#include "providers.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/database.h"
#include "support/screenshot_tour.h"
#include "ui/events/event_photos_backend.h"
#include "ui/events/size_override_backend.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

using namespace testing_support;

int main(int argc, char **argv) {
    ScreenshotTour tour(argc, argv, QStringLiteral("events"));
    if (!tour.hasFolder())
        return 2;
    QGuiApplication app(argc, argv);
    // One ready printer with two sizes, so the print-match dialog has something to match.
    installTourPrinter({tourSize(QStringLiteral("4x6"), 1, 101.6, 152.4), tourSize(QStringLiteral("6x8"), 2, 152.4, 203.2)});

    {
        QQmlApplicationEngine engine;
        if (!tour.start(engine, testing_support::offlineStationOptions()))
            return 1;
        AppScope *scope = tour.scope;
        QQuickWindow *window = tour.window;

        auto *photos = qobject_cast<PhotoController *>(scope->photoController());
        auto *api = qobject_cast<QuillonApiController *>(scope->quillonApiController());
        const QString data = scope->directory();
        const struct {
            const char *code;
            const char *name;
            int photos;
        } events[] = {{"GALA24", "Spring Gala 2024", 14}, {"WED-0612", "Harper & Lee Wedding", 3},
                      {"CORP_SUMMIT", "Northwind Leadership Summit", 1}};
        int number = 0;
        for (const auto &event : events) {
            QDir().mkpath(QDir(data).filePath(QString::fromLatin1(event.code)));
            scope->database()->store(EventsController::storeName)
                .put(QString::fromLatin1(event.code),
                     Event(QString::fromLatin1(event.code), QString::fromUtf8(event.name)).toMap());
            for (int i = 0; i < event.photos; ++i, ++number) {
                Photo photo = writeTourPhoto(QDir(data).filePath(QString::fromLatin1(event.code)), QString::fromLatin1(event.code),
                                             QStringLiteral("photo-%1").arg(number), number, number % 3 != 0);
                photo.source = number % 4 == 0 ? PhotoSource::tandemsync : PhotoSource::cloud;
                if (number == 2)
                    photo.emails = {QStringLiteral("guest@example.com")};
                photos->addPhoto(photo);
            }
        }
        api->toggleWatchingEvent(QStringLiteral("GALA24"));
        scope->printController()->debugMode.set(true);

        NavigationController *nav = scope->navigationController();
        nav->navigateToDestination(QStringLiteral("printers"));
        nav->navigateToDestination(QStringLiteral("events"));
        tour.shot(QStringLiteral("events-list"));

        nav->openEvent({{"eventcode", "GALA24"}, {"name", "Spring Gala 2024"}, {"photos", 14}}, QStringLiteral("photos"));
        auto *view = tour.waitForChild<EventPhotosBackend>(QStringLiteral("no photos view"));
        if (!view)
            return 1;
        tour.waitForStep([&] { return view->loaded(); }, QStringLiteral("the event's photos did not load"));
        tour.shot(QStringLiteral("event-photos"));

        view->toggle(QStringLiteral("photo-13"));
        view->toggle(QStringLiteral("photo-11"));
        tour.shot(QStringLiteral("event-photos-selected"));

        view->printSelection();
        tour.shot(QStringLiteral("copies-dialog"));
        // More copies than a print job takes: the prompt stays and says so.
        {
            QObject *root = window->contentItem();
            QObject *field = findNamed(root, QStringLiteral("copiesField"));
            QObject *prompt = findNamed(root, QStringLiteral("copiesDialog"));
            if (tour.step(field && prompt, QStringLiteral("no copies prompt"))) {
                field->setProperty("text", QStringLiteral("1000"));
                QMetaObject::invokeMethod(prompt, "submit");
                tour.shot(QStringLiteral("copies-dialog-too-many"));
            }
        }
        tour.closeDialogs();

        photos->setSizeOverride(QStringLiteral("GALA24"), QStringLiteral("1800x1200"), QStringLiteral("1200x1800:r"));
        photos->setSizeOverride(QStringLiteral("GALA24"), QStringLiteral("999x999"), QStringLiteral("1800x1200"));
        view->showSizeOverrides();
        tour.shot(QStringLiteral("size-overrides-dialog"));
        // Its target picker for a size with an override: it starts empty; a turned preset;
        // then its list of presets turned to its end.
        {
            QObject *root = window->contentItem();
            auto *overrides = qobject_cast<SizeOverrideBackend *>(findNamed(root, QStringLiteral("sizeOverrideBackend")));
            if (tour.step(overrides != nullptr, QStringLiteral("no size overrides dialog"))) {
                overrides->pickOverride(QStringLiteral("1800x1200"));
                QObject *dialog = nullptr;
                tour.waitForStep(
                    [&] { return (dialog = findNamed(window->contentItem(), QStringLiteral("spoofSizePicker"))) != nullptr; },
                    QStringLiteral("the target picker did not open"));
                auto *picker = dialog ? dialog->findChild<SpoofSizePicker *>() : nullptr;
                if (tour.step(picker != nullptr, QStringLiteral("no target picker"))) {
                    tour.shot(QStringLiteral("size-override-picker-empty"));
                    picker->selectPreset(1);
                    picker->setRotate(true);
                    tour.shot(QStringLiteral("size-override-picker"));
                    auto *list = qobject_cast<QQuickItem *>(findNamed(dialog, QStringLiteral("presetList")));
                    if (tour.step(list != nullptr, QStringLiteral("no preset list"))) {
                        list->setProperty("contentY", list->property("contentHeight").toReal() - list->height());
                        picker->selectPreset(7);
                        tour.shot(QStringLiteral("size-override-picker-end"));
                    }
                }
            }
        }
        tour.closeDialogs();

        view->showPhotoInfo(QStringLiteral("photo-12"));
        tour.shot(QStringLiteral("photo-info-dialog"));
        tour.closeDialogs();

        view->showDebugPrintInfo(QStringLiteral("photo-12"));
        tour.waitForDialog();
        tour.shot(QStringLiteral("print-match-dialog"));
        // The same dialog turned to its end.
        {
            QObject *scroller = testing_support::findNamed(tour.window->contentItem(), QStringLiteral("rowsScroller"));
            auto *flick = scroller ? scroller->property("contentItem").value<QQuickItem *>() : nullptr;
            if (tour.step(flick != nullptr, QStringLiteral("no rows to scroll"))) {
                flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
                tour.shot(QStringLiteral("print-match-dialog-end"));
            }
        }
        tour.closeDialogs();

        scope->dispose();
    }
    removePrintingChannelStub();
    return tour.finish();
}
