// An event's collections page in the operator window (without a display it runs itself
// under Xvfb):
//  1. 300 collections in the event's cache over 20,000 stored photos (a third of each
//     collection's photos with their files on disk, hard links of one JPEG): the time from opening the page to its first
//     cards, and to their covers decoded. Target: cards under 1 s.
//  2. A first visit with an empty cache against the fake cloud answering every request
//     10 ms late: the whole list (30 pages) and each collection's photo listing; the time
//     to the cards.
#include "app_entry.h"
#include "xvfb_reexec.h"
#include "providers.h"

#include "controllers/quillon_api_controller.h"
#include "fake_cloud.h"
#include "models/collection.h"
#include "models/iso_time.h"
#include "models/photo.h"
#include "platform/database.h"
#include "support/offline_station.h"
#include "support/printing_channel_stub.h"
#include "support/sample_photo.h"
#include "ui/collections/collections_page_backend.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// Photos go to collections round-robin by index, so 20,000 over 300 gives collections 0 to 199
// sixty-seven photos each and the rest sixty-six.
constexpr int kPhotos = 20'000;
constexpr int kCollections = 300;
// The cached event gets its photos and collections before the page opens. The fresh one has only
// an events record here, so its collections come from the fake cloud.
const QString kCached = QStringLiteral("BENCHCACHED");
const QString kFresh = QStringLiteral("BENCHFRESH");

// Polls done between event-loop slices of at most 5 ms and returns false once ms has passed. A
// done that never turns true makes it a plain wait that keeps events flowing. Deferred deletes are
// sent by hand because no exec() runs, and objects released with deleteLater would otherwise stay
// alive.
bool spinUntil(const std::function<bool()> &done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Pads to three digits: 7 gives "col-007" and 299 gives "col-299". The photos, the cache and the
// fake cloud all use this form, so their ids match.
QString collectionId(int i) { return QStringLiteral("col-%1").arg(i, 3, 10, QLatin1Char('0')); }

// Writes one sample JPEG, then in a single transaction the cached event's photo records and an
// events record for both codes.
void fill(const QString &home) {
    const QString data = home + QStringLiteral("/Documents/quillon");
    const QString folder = data + QLatin1Char('/') + kCached;
    QDir().mkpath(folder);
    const QString original = folder + QStringLiteral("/original.jpg");
    QFile file(original);
    file.open(QIODevice::WriteOnly);
    file.write(sample_photo::jpegBytes(sample_photo::wavyPhoto(1200, 1800, 5), 85));
    file.close();
    Database db(data + QStringLiteral("/.velloway.db"));
    Store photos = db.store(QStringLiteral("photos"));
    // Recent photos: the hourly auto-delete leaves them alone.
    const qint64 start = (QDateTime::currentMSecsSinceEpoch() - 3'600'000) * 1000;
    db.transaction([&] {
        for (int i = 0; i < kPhotos; ++i) {
            Photo photo;
            photo.id = photo.fileId = photo.address = QStringLiteral("photo-%1").arg(i);
            photo.eventcode = kCached;
            photo.width = 1200;
            photo.height = 1800;
            photo.path = folder + QStringLiteral("/photo-%1.jpg").arg(i);
            photo.timestamp = start + qint64(i) * 1000;
            photo.source = PhotoSource::cloud;
            // Collection i % 300: photos 0, 300, 600 and so on all belong to col-000.
            photo.collectionIds = QStringList{collectionId(i % kCollections)};
            // Every collection keeps a third of its photos on disk, its newest two gone:
            // the cover search looks at three photos before it finds one.
            if ((i / kCollections) % 3 == 1 && ::link(original.toLocal8Bit().constData(), photo.path->toLocal8Bit().constData()) != 0)
                QFile::copy(original, *photo.path);
            photos.put(photo.fileId, photo.toMap());
        }
        // Both codes get an events record, but no photo record carries the fresh code.
        for (const QString &code : {kCached, kFresh})
            db.store(QStringLiteral("events"))
                .put(code, {{"eventcode", code.toStdString()}, {"name", "Bench"}, {"photos", 0}, {"lastPhoto", start / 1000}});
    });
}

// Walks the whole scene tree on every call, counting visible collection cards and cover images
// whose status is 1. Callers poll it, so each check costs a full walk.
void countCards(QQuickItem *item, int &cards, int &covers) {
    if (item->objectName() == QLatin1String("_CollectionGridCard") && item->isVisible())
        ++cards;
    if (item->objectName() == QLatin1String("coverImage") && item->property("status").toInt() == 1) // Image.Ready
        ++covers;
    for (QQuickItem *child : item->childItems())
        countCards(child, cards, covers);
}

} // namespace

int main(int argc, char **argv) {
    // The station started here would otherwise probe every host of the real local networks.
    qputenv("VELLOWAY_SUBNET_SCAN", "0");
    if (runUnderXvfbWithoutDisplay(argc, argv) != 0)
        return 1;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir home;
    testing_support::useOfflineHome(home.path());
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));

    QElapsedTimer filling;
    filling.start();
    fill(home.path());
    std::printf("event of %d photos in %d collections written in %.1f s\n", kPhotos, kCollections,
                filling.elapsed() / 1000.0);

    fake_cloud::FakeCloud cloud(true);
    cloud.addAccount(QStringLiteral("op@example.com"), QStringLiteral("secret"));
    // With pages of ten, the 300 collections take 30 list requests.
    cloud.setCollectionsPaging(10);
    const qint64 nowUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    for (int i = 0; i < kCollections; ++i) {
        cloud.addCollection(kFresh, {{"id", collectionId(i).toStdString()},
                                     {"name", QStringLiteral("Guest %1").arg(i).toStdString()},
                                     {"created_at", iso_time::formatUtcMicros(nowUs - qint64(i) * 60'000'000).toStdString()}});
        // Two photos per collection, so the first load also has 300 photo listings to fetch.
        cloud.setCollectionPhotos(kFresh, collectionId(i), {nlohmann::ordered_json{{"id", "1"}}, nlohmann::ordered_json{{"id", "2"}}});
    }
    {
        // Scoped so this handle is gone before the station opens the same database.
        Database db(home.path() + QStringLiteral("/Documents/quillon/.velloway.db"));
        QuillonApiController::configStore(db).put(QStringLiteral("apiUrl"), cloud.url().toStdString());
    }
    testing_support::installPrintingChannelStub([] {
        return QVariantList{testing_support::stubPrinter(QStringLiteral("DS620"), 1, QStringLiteral("DNP"), true)};
    });

    QQmlApplicationEngine engine;
    if (!velloway::startAppWith(engine, testing_support::offlineStationOptions(true)))
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    auto *scope = engine.findChild<AppScope *>();
    if (!window || !scope)
        return 1;
    window->resize(1600, 1000);
    window->show();
    if (!spinUntil([&] { return scope->isReady(); }, 60'000))
        return 1;
    // Every dialog is answered with true at once, so none waits for an operator during the timing.
    QObject::connect(scope->dialogs(), &DialogService::requested,
                     [&](int id, const QString &, const QVariantMap &) { scope->dialogs()->complete(id, true); });
    auto *api = qobject_cast<QuillonApiController *>(scope->quillonApiController());
    bool loggedIn = false;
    // This is an immediately invoked coroutine lambda. The API and the flag are passed as
    // parameters rather than captured: parameters are copied into the coroutine frame, while
    // captures live in the temporary lambda, which is gone after the first suspension.
    [](QuillonApiController *api, bool *done) -> QCoro::Task<void> {
        const QString email = QStringLiteral("op@example.com"), password = QStringLiteral("secret");
        co_await api->login(email, password);
        *done = true;
    }(api, &loggedIn);
    // Login counts only once the coroutine has finished and the controller reports itself
    // authenticated.
    if (!spinUntil([&] { return loggedIn && api->authenticated(); }, 20'000))
        return 1;
    spinUntil([] { return false; }, 1500);

    // 1. From the cache: the collections the cloud photo sync found.
    std::vector<Collection> cached;
    // Built with the same ids, names and creation times as the cloud's collections, but under the
    // cached event's code.
    for (int i = 0; i < kCollections; ++i) {
        Collection c;
        c.id = collectionId(i);
        c.eventcode = kCached;
        c.name = QStringLiteral("Guest %1").arg(i);
        c.createdAt = nowUs - qint64(i) * 60'000'000;
        cached.push_back(c);
    }
    // Sets the controller's collections for the cached event directly, as the photo sync would
    // have.
    api->collectionsFor(kCached).set(cached);
    const auto cards = [window] {
        int count = 0, covers = 0;
        countCards(window->contentItem(), count, covers);
        return std::pair<int, int>(count, covers);
    };
    QElapsedTimer open;
    open.start();
    scope->navigationController()->openEvent({{"eventcode", kCached}, {"name", "Bench"}}, QStringLiteral("collections"));
    // Waits for exactly 16 visible cards. On timeout it reports how many there were and ends with
    // 1.
    if (!spinUntil([&] { return cards().first == 16; }, 60'000)) {
        std::fprintf(stderr, "the cards never showed: %d\n", cards().first);
        return 1;
    }
    const double cardsMs = open.nsecsElapsed() / 1e6;
    // This wait is not checked: if the covers never all reach Ready, coversMs is simply about 60
    // s.
    spinUntil([&] { return cards().second == 16; }, 60'000);
    const double coversMs = open.nsecsElapsed() / 1e6;
    std::printf("%d collections over %d stored photos, from the cache: cards shown in %.0f ms (target < 1000 ms), "
                "covers decoded in %.0f ms\n",
                kCollections, kPhotos, cardsMs, coversMs);

    // 2. A first visit: everything from the cloud, each request 10 ms late.
    cloud.setLatency(10);
    // The count before this visit is subtracted later, so only this load's event requests are
    // reported.
    const int requestsBefore = cloud.count("/api/events");
    QElapsedTimer load;
    load.start();
    scope->navigationController()->openEvent({{"eventcode", kFresh}, {"name", "Bench"}}, QStringLiteral("collections"));
    QObject *root = engine.rootObjects().value(0);
    if (!spinUntil([&] {
            // The backend is searched for on every poll, and the check on its event code keeps the
            // cached event's page from passing.
            auto *page = root->findChild<CollectionsPageBackend *>();
            return page && page->eventcode() == kFresh && !page->loading() && cards().first == 16;
        }, 120'000)) {
        std::fprintf(stderr, "the first load never ended\n");
        return 1;
    }
    std::printf("first load of %d collections from the cloud at 10 ms latency: %.0f ms (%d requests)\n", kCollections,
                load.nsecsElapsed() / 1e6, cloud.count("/api/events") - requestsBefore);
    scope->dispose();
    testing_support::removePrintingChannelStub();
    return 0;
}
