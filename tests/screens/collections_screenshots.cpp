// Screenshots for review, in the real window under Xvfb: an event's collections (the grid
// with covers from stored photos and from the cloud's thumbnail, the support search, the
// empty and error states, the detail and send dialogs) into collections/, and the dialogs
// that bring events in (Add Event with results and with an error, both external event forms
// with an error, Sync Options, Auto-Print Types with its warning) into events/. The cloud is
// a fake one on loopback.
//   collections_screenshots <screenshots folder>
// Fails when a picture could not be taken or is one plain colour, or an image in it could not
// be shown.
#include "providers.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "fake_cloud.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "support/screenshot_tour.h"
#include "ui/collections/collections_page_backend.h"
#include "ui/collections/collection_dialogs.h"
#include "ui/events/event_dialogs.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

using namespace testing_support;

namespace {

// The event whose collections the tour shows; the tour's photo files go into a folder of this
// name, and the cloud's thumbnail photo is attached to it.
const QString kEvent = QStringLiteral("GALA24");

// A dialog of the tour, found by its object name once it is open.
QObject *openDialog(ScreenshotTour &tour, const char *name) {
    // Kept outside the check so the caller gets the last match seen, or null if nothing with that
    // name was ever found when the wait ends.
    QObject *found = nullptr;
    tour.waitForStep([&] {
        found = tour.window->findChild<QObject *>(QString::fromLatin1(name));
        // Being found is not enough: the dialog counts only once its "opened" property turns true.
        return found && found->property("opened").toBool();
    }, QStringLiteral("%1 did not open").arg(QLatin1String(name)));
    return found;
}

// Null in gives null out, so a dialog that never opened lets the lookups and invoke calls after it
// be skipped rather than dereference nothing.
QObject *backendOf(QObject *dialog) { return dialog ? dialog->property("backend").value<QObject *>() : nullptr; }

} // namespace

int main(int argc, char **argv) {
    // The tour starts in the "collections" area; setArea switches later shots to "events".
    ScreenshotTour tour(argc, argv, QStringLiteral("collections"));
    // Exit code 2 when no screenshots folder was given, apart from the 1 returned when the window
    // cannot start.
    if (!tour.hasFolder())
        return 2;
    // Covers and photo tiles are what these pictures show.
    tour.waitsForImages = true;

    QGuiApplication app(argc, argv);
    // Installed before the window starts, and removed by removePrintingChannelStub only after the
    // engine is gone.
    installTourPrinter();

    // The fake cloud: an account, events to add, a thumbnail for one collection.
    fake_cloud::FakeCloud cloud(true);
    // These credentials are the ones the login coroutine below sends.
    cloud.addAccount(QStringLiteral("op@example.com"), QStringLiteral("secret"));
    const struct {
        const char *code;
        const char *name;
        const char *end;
    } cloudEvents[] = {{"GALA24", "Spring Gala 2024", ""},
                       {"WED-0612", "Harper & Lee Wedding", ""},
                       {"CORP_SUMMIT", "Northwind Leadership Summit", ""},
                       {"EXPO-7", "Makers Expo Day 2", ""},
                       {"NYE23", "New Year's Eve 2023", "2024-01-01T04:00:00Z"}};
    // Only the last event has an end time; the others pass an empty string. These are what the Add
    // Event dialog lists.
    for (const auto &e : cloudEvents)
        cloud.addEvent(QString::fromLatin1(e.code), QString::fromUtf8(e.name), QString::fromLatin1(e.end));
    // Photo 900 of the shown event; its file name is the last part of the thumbnail address given
    // to col-104 below.
    fake_cloud::Photo thumb;
    thumb.id = 900;
    thumb.fileName = QStringLiteral("thumb-900.jpg");
    thumb.updatedAt = QStringLiteral("2024-05-01T12:00:00.000000Z");
    thumb.bytes = numberedPhotoJpeg(1200, 1800, 9);
    cloud.addPhoto(kEvent, thumb);
    {
        // The API address goes into the database under the tour's home before tour.start, so the
        // station reaches the fake cloud from its first request. The Database is destroyed at the
        // block's end, before the station opens that file.
        QDir().mkpath(tour.home() + QStringLiteral("/Documents/quillon"));
        Database db(tour.home() + QStringLiteral("/Documents/quillon/.velloway.db"));
        QuillonApiController::configStore(db).put(QStringLiteral("apiUrl"), cloud.url().toStdString());
    }

    {
        // Scoped so the engine and window are destroyed before the printing stub is removed and
        // finish runs.
        QQmlApplicationEngine engine;
        if (!tour.start(engine, testing_support::offlineStationOptions(true)))
            return 1;
        AppScope *scope = tour.scope;
        // The collections page the window shows. Pages it has replaced linger until deleted,
        // and nothing here runs the event loop's deferred deletes.
        auto shownPage = [&]() -> CollectionsPageBackend * {
            QObject *body = findNamed(tour.window->contentItem(), QStringLiteral("destinationBody"));
            QObject *page = body ? body->property("item").value<QObject *>() : nullptr;
            // Null when the body, its item or the item's backend is missing, or when the backend
            // is not a CollectionsPageBackend.
            return page ? qobject_cast<CollectionsPageBackend *>(page->property("backend").value<QObject *>()) : nullptr;
        };
        auto closeDialogs = [&] {
            tour.closeDialogs();
            // Keeps the event loop turning for 400 ms after the dialogs close, before the next
            // step opens another.
            keepTurning(std::chrono::milliseconds(400));
        };
        // Each picture waits 600 ms before it is taken.
        auto shot = [&](const QString &name) { tour.shot(name, std::chrono::milliseconds(600)); };

        auto *photos = qobject_cast<PhotoController *>(scope->photoController());
        auto *api = qobject_cast<QuillonApiController *>(scope->quillonApiController());
        bool loggedIn = false;
        // A coroutine that is called at once; it sets the flag only after login completes, and the
        // following waitForStep turns the loop until then.
        [](QuillonApiController *api, bool *done) -> QCoro::Task<void> {
            const QString email = QStringLiteral("op@example.com"), password = QStringLiteral("secret");
            co_await api->login(email, password);
            *done = true;
        }(api, &loggedIn);
        tour.waitForStep([&] { return loggedIn; }, QStringLiteral("the login did not end"));

        // Guests' collections, their photos on disk (one without a file), a cover from the
        // cloud's thumbnail, and collections the cloud has not matched photos for yet.
        const QString folder = QDir(scope->directory()).filePath(kEvent);
        QDir().mkpath(folder);
        scope->database()->store(EventsController::storeName).put(kEvent, Event(kEvent, QStringLiteral("Spring Gala 2024")).toMap());
        const struct {
            const char *id;
            const char *name;
            int photos;
            int minutesAgo; // -1: no creation time
            const char *email;
            const char *phone;
        } guests[] = {
            {"col-101", "Harper & Lee", 3, 4, "harper@example.com", "+15551230001"},
            {"col-102", "The Nguyen Family", 2, 38, "nguyen.family@example.com", nullptr},
            {"col-103", "Table 12", 1, 170, nullptr, "+15551230003"},
            {"col-104", "Marcus O.", 0, 1500, "marcus@example.com", nullptr},
            {"col-105", nullptr, 2, 4400, nullptr, nullptr},
            {"col-106", "Photo Booth Crew", 0, 12000, nullptr, nullptr},
            {"col-107", "Dance Floor", 0, -1, nullptr, nullptr},
        };
        std::vector<Collection> cached;
        // Counts across all guests, so each photo file gets its own number: col-101 gets 1 to 3,
        // col-102 4 and 5, col-103 6, col-105 7 and 8; eight photos in all.
        int number = 1;
        for (const auto &g : guests) {
            Collection c;
            c.id = QString::fromLatin1(g.id);
            c.eventcode = kEvent;
            if (g.name)
                c.name = QString::fromUtf8(g.name);
            if (g.minutesAgo >= 0)
                c.createdAt = clock_now::nowUs() - qint64(g.minutesAgo) * 60'000'000;
            if (g.email)
                c.contactEmail = QString::fromLatin1(g.email);
            if (g.phone)
                c.contactPhone = QString::fromLatin1(g.phone);
            QStringList ids;
            for (int i = 0; i < g.photos; ++i, ++number) {
                // Photo ids are the collection id, a dash and the index, such as col-101-2, the
                // one whose file is removed below.
                const QString id = QStringLiteral("%1-%2").arg(c.id).arg(i);
                Photo photo = writeTourPhoto(folder, kEvent, id, number);
                photo.source = PhotoSource::cloud;
                photos->addPhoto(photo);
                ids << id;
            }
            // Called for every guest, with an empty list for the ones without photos.
            photos->syncCollectionMembership(kEvent, c.id, ids);
            if (c.id == QLatin1String("col-104"))
                c.thumbUrl = cloud.url() + QStringLiteral("/images/") + kEvent + QStringLiteral("/thumb-900.jpg");
            if (c.id == QLatin1String("col-106"))
                c.photoCount = 4;
            cached.push_back(c);
        }
        // One photo of the first guest lost its file.
        QFile::remove(folder + QStringLiteral("/col-101-2.jpg"));
        // Setting the cached list directly lets the page show these collections; the tests show a
        // cached list is shown without asking the cloud.
        api->collectionsFor(kEvent).set(cached);

        NavigationController *nav = scope->navigationController();
        nav->navigateToDestination(QStringLiteral("events"));
        nav->openEvent({{"eventcode", kEvent}, {"name", "Spring Gala 2024"}}, QStringLiteral("collections"));
        // The page is ready once the shown backend exists and has stopped loading.
        tour.waitForStep([&] {
            auto *page = shownPage();
            return page && !page->loading();
        }, QStringLiteral("the collections did not load"));
        shot(QStringLiteral("collections-grid"));

        // Debug mode stays on for the search and the three dialog shots; the detail test shows
        // contacts join the detail's meta lines only in debug mode.
        scope->printController()->debugMode.set(true);
        if (auto *page = shownPage())
            page->applySearch(QStringLiteral("example.com"));
        shot(QStringLiteral("collections-search"));
        if (auto *page = shownPage())
            page->clearSearch();

        collection_dialogs::showCollectionDetailDialog(*scope->dialogs(), {{"eventcode", kEvent}, {"name", "Spring Gala 2024"}},
                                                       cached.front(), nullptr);
        openDialog(tour, "collectionDetailDialog");
        shot(QStringLiteral("collection-detail"));
        closeDialogs();
        // cached[5] is col-106: a claimed count of four and no photos on disk.
        collection_dialogs::showCollectionDetailDialog(*scope->dialogs(), {{"eventcode", kEvent}}, cached[5], nullptr);
        openDialog(tour, "collectionDetailDialog");
        shot(QStringLiteral("collection-detail-empty"));
        closeDialogs();
        // The first guest has both an email and a phone, so the send dialog opens with both.
        collection_dialogs::showCollectionShareDialog(*scope->dialogs(), {{"eventcode", kEvent}}, cached.front());
        openDialog(tour, "collectionShareDialog");
        shot(QStringLiteral("collection-send"));
        closeDialogs();
        scope->printController()->debugMode.set(false);

        // An event whose collections the cloud has none of, and one whose listing fails.
        nav->openEvent({{"eventcode", "WED-0612"}, {"name", "Harper & Lee Wedding"}}, QStringLiteral("collections"));
        tour.waitForStep([&] {
            auto *page = shownPage();
            // The eventcode check is needed because the page backend from the event before may
            // still be found until it is deleted.
            return page && page->eventcode() == QLatin1String("WED-0612") && !page->loading();
        }, QStringLiteral("the empty collections did not load"));
        shot(QStringLiteral("collections-empty"));
        // Only the listing of this event's collections fails, with 503, so the page stops loading
        // in its error state.
        cloud.setRouteFault("/api/events/CORP_SUMMIT/collections", {fake_cloud::Fault::status, 503});
        nav->openEvent({{"eventcode", "CORP_SUMMIT"}, {"name", "Northwind Leadership Summit"}}, QStringLiteral("collections"));
        tour.waitForStep([&] {
            auto *page = shownPage();
            return page && page->eventcode() == QLatin1String("CORP_SUMMIT") && !page->loading();
        }, QStringLiteral("the failed collections did not end loading"));
        shot(QStringLiteral("collections-error"));

        // ---- The dialogs that bring events in, over the events list they are opened from ----
        tour.setArea(QStringLiteral("events"));
        // Leaves the event and goes back to the events list, so the dialogs are shot over it.
        nav->closeEvent();
        nav->navigateToDestination(QStringLiteral("events"));
        event_dialogs::showSearchEventsDialog(*scope->dialogs());
        QObject *search = openDialog(tour, "searchEventsDialog");
        // A "data" state means the search got results from the fake cloud's events.
        tour.waitForStep([&] { return backendOf(search) && backendOf(search)->property("state") == QStringLiteral("data"); },
                       QStringLiteral("Add Event found nothing"));
        shot(QStringLiteral("add-event"));
        closeDialogs();
        // From here the events listing answers 500, so the second Add Event dialog ends in its
        // "error" state.
        cloud.setRouteFault("/api/events", {fake_cloud::Fault::status, 500});
        event_dialogs::showSearchEventsDialog(*scope->dialogs());
        search = openDialog(tour, "searchEventsDialog");
        tour.waitForStep([&] { return backendOf(search) && backendOf(search)->property("state") == QStringLiteral("error"); },
                       QStringLiteral("Add Event shows no error"));
        shot(QStringLiteral("add-event-error"));
        closeDialogs();

        // Opens the external event dialog and fills one of its forms: the pair code if manual is
        // false, else name, address and key. The coroutine holds the dialog service through a
        // QPointer and opens nothing if it is gone.
        auto external = [&](bool manual) {
            [](QPointer<DialogService> dialogs) -> QCoro::Task<void> {
                const QVariantMap none;
                const QString kind = QStringLiteral("externalEvent");
                if (dialogs)
                    co_await dialogs->open(kind, none);
            }(scope->dialogs());
            QObject *dialog = openDialog(tour, "externalEventDialog");
            QObject *backend = backendOf(dialog);
            // If the dialog or its backend was not found, nothing is filled and the shot shows
            // whatever is on screen.
            if (!backend)
                return;
            if (!manual) {
                // The text field is filled only for the picture; the submit call below passes the
                // same code to the backend directly.
                if (QObject *field = dialog->findChild<QObject *>(QStringLiteral("codeField")))
                    field->setProperty("text", QStringLiteral("K7Q2"));
                QMetaObject::invokeMethod(backend, "submitPairCode", Q_ARG(QString, QStringLiteral("K7Q2")));
            } else {
                // The backend switches to its manual form before the fields are filled.
                backend->setProperty("manual", true);
                if (QObject *field = dialog->findChild<QObject *>(QStringLiteral("nameField")))
                    field->setProperty("text", QStringLiteral("Harper & Lee Badges"));
                if (QObject *field = dialog->findChild<QObject *>(QStringLiteral("urlField")))
                    field->setProperty("text", QStringLiteral("http://badges.example.com/api/print/events/41/queue"));
                if (QObject *field = dialog->findChild<QObject *>(QStringLiteral("keyField")))
                    field->setProperty("text", QStringLiteral("bq_live_5f2a9c"));
                QMetaObject::invokeMethod(backend, "submitManual", Q_ARG(QString, QStringLiteral("Harper & Lee Badges")),
                                          Q_ARG(QString, QStringLiteral("http://badges.example.com/api/print/events/41/queue")),
                                          Q_ARG(QString, QStringLiteral("bq_live_5f2a9c")));
            }
        };
        external(false);
        shot(QStringLiteral("external-event-code"));
        closeDialogs();
        external(true);
        shot(QStringLiteral("external-event-manual"));
        closeDialogs();

        event_dialogs::showSyncDownloadLimitDialog(*scope->dialogs());
        openDialog(tour, "syncOptionsDialog");
        shot(QStringLiteral("sync-options"));
        closeDialogs();

        event_dialogs::showCloudAutoprintDialog(*scope->dialogs(), kEvent);
        QObject *types = openDialog(tour, "cloudAutoprintDialog");
        if (QObject *backend = backendOf(types)) {
            // All three types are disabled on the backend before the two "increase" calls, which
            // gives the warning the shot is named for.
            for (const char *type : {"photo", "ai-photo", "layout"})
                QMetaObject::invokeMethod(backend, "setTypeEnabled", Q_ARG(QString, QString::fromLatin1(type)),
                                          Q_ARG(bool, false));
            QMetaObject::invokeMethod(backend, "increase");
            QMetaObject::invokeMethod(backend, "increase");
        }
        shot(QStringLiteral("autoprint-types-warning"));
        closeDialogs();

        // The station scope is disposed inside the engine's block, before the engine and window
        // are destroyed.
        scope->dispose();
    }
    removePrintingChannelStub();
    // The tour's result is the exit code: it fails when a picture could not be taken, is one plain
    // colour, or an image in it could not be shown.
    return tour.finish();
}
