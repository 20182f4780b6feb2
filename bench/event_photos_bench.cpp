// Opening an event of 2,000 photos (12-megapixel JPEGs on disk) in the operator window:
// the time from opening the event to the first frame that shows every thumbnail of the
// first page, the time per page while paging through all of the event's photos and back,
// and the resident memory meanwhile. One 4000 x 3000 JPEG is written once and hard-linked
// under 2,000 names, so every photo is its own file to decode while the disk holds one.
// Targets: first page of 10 under 250 ms, at most 400 ms per page of 100, pages paged
// back to drawn from the tile cache, and memory after the last page no higher than after
// the first pages (it must not grow with the number of photos paged past). It also times
// one thumbnail's decode on one core: the floor of a page on this machine's cores, and
// what a page costs beyond it. Paging on after looking at a page for two seconds shows the
// next page decoded ahead.
// The event's thumbnails are made first through the code a photo's arrival uses (one
// low-priority worker; it prints their cost), so the pages show photos as the station has
// them. A second event of the same photos without thumbnails gives the first view of an
// event stored before thumbnails were kept: its first page and its first pages of 100.
// Without a display it runs itself under Xvfb.
//
//   event_photos_bench [page size, default 100]
#include "app_entry.h"
#include "xvfb_reexec.h"
#include "providers.h"

#include "controllers/photo_controller.h"
#include "models/photo.h"
#include "platform/database.h"
#include "platform/log.h"
#include "support/offline_station.h"
#include "support/printing_channel_stub.h"
#include "support/sample_photo.h"
#include "ui/events/event_photos_backend.h"
#include "imaging/thumbnail_store.h"
#include "ui/thumbnail_provider.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPhotos = 2000;
const QString kEvent = QStringLiteral("BENCH2000");
// The same photos, never thumbnailed.
const QString kFirstViewEvent = QStringLiteral("BENCHOLD");
// Fresh pages of 100 timed on that event.
constexpr int kFirstViewPages = 5;

long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Waits for events instead of spinning, and looks at the scene on a 4 ms beat: a loop that
// walked the scene flat out would take a core from the decoders it measures.
bool spinUntil(const std::function<bool()> &done, int ms) {
    QElapsedTimer timer;
    timer.start();
    bool beaten = true;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] { beaten = true; });
    beat.start(4);
    for (;;) {
        if (beaten) {
            beaten = false;
            if (done())
                return true;
        }
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // No exec() runs here: items the repeater let go are deleted as the app's loop would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Writes the event's photos and returns their paths.
QStringList fill(Database &db, const QString &data, const QString &original, const QString &event, qint64 start) {
    const QString folder = data + QLatin1Char('/') + event;
    QDir().mkpath(folder);
    QStringList paths;
    Store photos = db.store(QStringLiteral("photos"));
    db.transaction([&] {
        for (int i = 0; i < kPhotos; ++i) {
            Photo photo;
            photo.id = photo.fileId = photo.address = QStringLiteral("%1-photo-%2").arg(event).arg(i);
            photo.eventcode = event;
            photo.width = 4000;
            photo.height = 3000;
            photo.path = folder + QStringLiteral("/photo-%1.jpg").arg(i);
            photo.timestamp = start + qint64(i) * 1'000'000;
            photo.source = PhotoSource::cloud;
            if (::link(original.toLocal8Bit().constData(), photo.path->toLocal8Bit().constData()) != 0)
                QFile::copy(original, *photo.path);
            photos.put(photo.fileId, photo.toMap());
            paths << *photo.path;
        }
        db.store(QStringLiteral("events"))
            .put(event, {{"eventcode", event.toStdString()}, {"name", "Bench"}, {"photos", kPhotos},
                         {"lastPhoto", start / 1000}});
    });
    return paths;
}

// Both events; the paths of the first.
QStringList fill(const QString &home) {
    const QString data = home + QStringLiteral("/Documents/quillon");
    QDir().mkpath(data);
    const QString original = data + QStringLiteral("/original.jpg");
    QFile file(original);
    file.open(QIODevice::WriteOnly);
    file.write(sample_photo::jpegBytes(sample_photo::wavyPhoto(4000, 3000, 7), 90));
    file.close();
    Database db(data + QStringLiteral("/.velloway.db"));
    // Recent photos: the hourly auto-delete (a week by default) leaves them alone.
    const qint64 start = (QDateTime::currentMSecsSinceEpoch() - 3'600'000) * 1000;
    fill(db, data, original, kFirstViewEvent, start);
    return fill(db, data, original, kEvent, start);
}

// The thumbnails of the grid (items of the scene, not QObject children: the grid's
// repeater owns its tiles) and how many of them are in.
void collectThumbnails(QQuickItem *item, QList<QQuickItem *> &found) {
    if (item->objectName() == QLatin1String("thumbnail"))
        found << item;
    for (QQuickItem *child : item->childItems())
        collectThumbnails(child, found);
}

void countThumbnails(QQuickItem *item, int &ready, int &total) {
    QList<QQuickItem *> found;
    collectThumbnails(item, found);
    total = int(found.size());
    ready = int(std::count_if(found.begin(), found.end(), [](QQuickItem *thumbnail) {
        return thumbnail->property("status").toInt() == 1; // Image.Ready
    }));
}

} // namespace

int main(int argc, char **argv) {
    // The station started here would otherwise probe every host of the real local networks.
    qputenv("VELLOWAY_SUBNET_SCAN", "0");
    if (runUnderXvfbWithoutDisplay(argc, argv) != 0)
        return 1;
    const int pageSize = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir home;
    testing_support::useOfflineHome(home.path());

    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QElapsedTimer filling;
    filling.start();
    const QStringList arrived = fill(home.path());
    std::printf("two events of %d photos (4000x3000 JPEG, hard links) written in %.1f s\n", kPhotos,
                filling.elapsed() / 1000.0);
    {
        // As each photo arrives, its thumbnail is made on the station's one low-priority worker.
        QElapsedTimer making;
        making.start();
        ThumbnailMaker maker;
        for (const QString &path : arrived)
            maker.add(path);
        maker.waitForDone();
        std::printf("thumbnails made at arrival: %d of %d in %.1f s on %d worker thread at nice %d: %.1f ms of CPU "
                    "per photo\n",
                    maker.made(), kPhotos, making.elapsed() / 1000.0, maker.workerThreads(), maker.workerNice(),
                    maker.cpuMs() / kPhotos);
    }
    testing_support::installPrintingChannelStub([] {
        return QVariantList{testing_support::stubPrinter(QStringLiteral("DS620"), 1, QStringLiteral("DNP"), true)};
    });

    QQmlApplicationEngine engine;
    if (!velloway::startAppWith(engine, testing_support::offlineStationOptions()))
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    auto *scope = engine.findChild<AppScope *>();
    if (!window || !scope)
        return 1;
    window->resize(1600, 1000);
    window->show();
    if (!spinUntil([&] { return scope->isReady(); }, 60'000))
        return 1;
    QObject::connect(scope->dialogs(), &DialogService::requested,
                     [&](int id, const QString &, const QVariantMap &) { scope->dialogs()->complete(id, true); });
    spinUntil([] { return false; }, 1500);
    const long baseKb = residentKb();

    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    QObject *root = engine.rootObjects().value(0);
    const auto thumbnails = [window](QObject *) {
        int ready = 0, total = 0;
        countThumbnails(window->contentItem(), ready, total);
        return std::pair<int, int>(ready, total);
    };

    // Opening an event: its first page of 10, as the operator gets it.
    const auto openFirstPage = [&](const QString &event, const char *what) {
        QElapsedTimer open;
        open.start();
        // The page, its query and its first tiles are made before openEvent returns.
        scope->navigationController()->openEvent({{"eventcode", event}, {"name", "Bench"}, {"photos", kPhotos}},
                                                 QStringLiteral("photos"));
        const double openedMs = open.nsecsElapsed() / 1e6;
        const int framesAtOpen = frames;
        double firstFrameMs = 0;
        const QString folder = QLatin1Char('/') + event + QLatin1Char('/');
        const bool firstPage = spinUntil([&] {
            if (firstFrameMs == 0 && frames > framesAtOpen)
                firstFrameMs = open.nsecsElapsed() / 1e6;
            QList<QQuickItem *> tiles;
            collectThumbnails(window->contentItem(), tiles);
            return tiles.size() == 10 && std::all_of(tiles.begin(), tiles.end(), [&](QQuickItem *tile) {
                       return tile->property("status").toInt() == 1 && // Image.Ready
                              ThumbnailProvider::pathOf(tile->property("source").toUrl().toString()).contains(folder);
                   });
        }, 60'000);
        const double firstInMs = open.nsecsElapsed() / 1e6;
        const int framesBefore = frames;
        spinUntil([&] { return frames > framesBefore; }, 5'000);
        const double firstPageMs = open.nsecsElapsed() / 1e6;
        if (firstFrameMs == 0) // the thumbnails were in before the page's first frame
            firstFrameMs = firstPageMs;
        if (!firstPage) {
            const auto [ready, total] = thumbnails(root);
            auto *view = root->findChild<EventPhotosBackend *>();
            std::fprintf(stderr, "the first page never came in: %d of %d thumbnails ready, %d photos loaded\n", ready,
                         total, view ? view->photosCount() : -1);
            return false;
        }
        std::printf("first page of 10 thumbnails drawn, %s: %.0f ms (target < 250 ms)\n", what, firstPageMs);
        std::printf("  page, query and tiles made after %.0f ms, first frame after %.0f ms, all thumbnails in after "
                    "%.0f ms\n",
                    openedMs, firstFrameMs, firstInMs);
        return true;
    };
    if (!openFirstPage(kEvent, "thumbnails made at arrival"))
        return 1;

    // The open event's page (another event may leave its page behind until it is deleted).
    const auto viewOf = [&](const QString &event) -> EventPhotosBackend * {
        for (EventPhotosBackend *backend : root->findChildren<EventPhotosBackend *>())
            if (backend->eventcode() == event)
                return backend;
        return nullptr;
    };
    EventPhotosBackend *view = viewOf(kEvent);
    if (!view)
        return 1;
    const int pages = (kPhotos + pageSize - 1) / pageSize;
    std::vector<long> rss;
    // Where a page's time goes: until the grid has made its tiles (query, model, delegates),
    // then until every tile's thumbnail is in.
    std::vector<double> made, drawn, framesDrawn;
    // The page's tiles: as many as it has photos, each showing one of them (the grid keeps
    // its tiles from page to page and changes what they show).
    auto *grid = qobject_cast<QAbstractItemModel *>(view->photos());
    const auto pageTiles = [&](QList<QPointer<QQuickItem>> &shown) {
        QSet<QString> wanted;
        const int role = grid->roleNames().key("thumbnail");
        for (int row = 0; row < grid->rowCount(); ++row)
            wanted << QUrl(grid->index(row, 0).data(role).toString()).toString();
        QList<QQuickItem *> tiles;
        collectThumbnails(window->contentItem(), tiles);
        if (tiles.size() != wanted.size())
            return false;
        shown.clear();
        for (QQuickItem *tile : tiles) {
            if (!wanted.contains(tile->property("source").toUrl().toString()))
                return false;
            shown << tile;
        }
        return true;
    };
    const auto showPage = [&](int page) {
        const int framesAtStart = frames;
        QElapsedTimer timer;
        timer.start();
        view->changePage(page, pageSize);
        const int expected = std::min(pageSize, kPhotos - page * pageSize);
        QList<QPointer<QQuickItem>> shown;
        if (grid->rowCount() != expected || !spinUntil([&] { return pageTiles(shown); }, 120'000))
            return false;
        made.push_back(timer.nsecsElapsed() / 1e6);
        if (!spinUntil([&] {
                return std::all_of(shown.begin(), shown.end(), [](const QPointer<QQuickItem> &tile) {
                    return tile && tile->property("status").toInt() == 1; // Image.Ready
                });
            }, 120'000))
            return false;
        drawn.push_back(timer.nsecsElapsed() / 1e6);
        framesDrawn.push_back(frames - framesAtStart);
        return true;
    };
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    QElapsedTimer paging;
    paging.start();
    for (int page = 0; page < pages; ++page) {
        if (!showPage(page)) {
            std::fprintf(stderr, "page %d never came in\n", page + 1);
            return 1;
        }
        rss.push_back(residentKb());
    }
    const double perPageMs = paging.elapsed() / double(pages);
    std::printf("paged through %d pages of %d, thumbnails made at arrival: %.0f ms per page (target <= 400 ms)\n",
                pages, pageSize, perPageMs);
    std::printf("  per page, median: tiles made after %.0f ms, all thumbnails in after %.0f ms (slowest page %.0f ms), "
                "%.0f frames drawn\n",
                median(made), median(drawn), *std::max_element(drawn.begin(), drawn.end()), median(framesDrawn));

    // Back to the page before, whose tiles the cache still holds.
    const int back = std::min(pages - 1, 1);
    made.clear();
    drawn.clear();
    QElapsedTimer returning;
    returning.start();
    for (int page = pages - 2; page >= pages - 1 - back; --page) {
        if (!showPage(page)) {
            std::fprintf(stderr, "page %d never came back\n", page + 1);
            return 1;
        }
    }
    std::printf("paged back to the page before: %.0f ms (its tiles from the cache; tiles made after %.0f ms)\n",
                returning.elapsed() / double(std::max(1, back)), median(made));
    rss.push_back(residentKb());

    // The operator looks at a page a while before paging on, and meanwhile the next page
    // decodes ahead: from the first page (long gone from the cache), three pages on.
    constexpr int lookMs = 2000;
    if (!showPage(0)) {
        std::fprintf(stderr, "the first page never came back\n");
        return 1;
    }
    made.clear();
    drawn.clear();
    for (int page = 1; page <= std::min(3, pages - 1); ++page) {
        spinUntil([] { return false; }, lookMs);
        if (!showPage(page)) {
            std::fprintf(stderr, "page %d never came in\n", page + 1);
            return 1;
        }
    }
    std::printf("paging on after looking at each page for %.1f s: %.0f ms per page (decoded ahead meanwhile; tiles "
                "made after %.0f ms)\n",
                lookMs / 1000.0, median(drawn), median(made));

    // One thumbnail's decode on this thread, the floor of a page of fresh photos, once the
    // pages decoded ahead are in.
    if (const auto decoder = ThumbnailProvider::decoderOf(&engine).lock())
        spinUntil([&] { return decoder->pendingCount() == 0; }, 60'000);
    std::vector<double> decodes;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer decode;
        decode.start();
        const QImage tile = ThumbnailProvider::load(
            home.path() + QStringLiteral("/Documents/quillon/%1/photo-%2.jpg").arg(kEvent).arg(i));
        decodes.push_back(decode.nsecsElapsed() / 1e6);
        if (tile.isNull())
            return 1;
    }
    std::vector<double> keptDecodes;
    for (int i = 0; i < 10; ++i) {
        const QString path = home.path() + QStringLiteral("/Documents/quillon/%1/photo-%2.jpg").arg(kEvent).arg(i);
        QElapsedTimer decode;
        decode.start();
        const auto kept =
            thumbnail_store::read(thumbnail_store::fileFor(path), thumbnail_store::photoStamp(path));
        keptDecodes.push_back(decode.nsecsElapsed() / 1e6);
        if (!kept)
            return 1;
    }
    const int cores = QThread::idealThreadCount();
    std::printf("one 4000x3000 thumbnail decoded in %.1f ms on one core: a page of %d never thumbnailed needs at least "
                "%.0f ms of decoding on %d cores\n",
                median(decodes), pageSize, median(decodes) * pageSize / cores, cores);
    std::printf("one thumbnail made at arrival read and decoded in %.2f ms on one core: %.0f ms for a page of %d on %d "
                "cores\n",
                median(keptDecodes), median(keptDecodes) * pageSize / cores, pageSize, cores);
    std::printf("a page with thumbnails made at arrival beyond its decoding: %.0f ms (making and drawing tiles, "
                "waiting)\n",
                perPageMs - median(keptDecodes) * pageSize / cores);
    std::printf("resident memory: %ld MiB before opening, %ld MiB after page 2, %ld MiB after page %d, %ld MiB after "
                "the last page (%d) and paging back\n",
                baseKb / 1024, rss[std::min<size_t>(1, rss.size() - 1)] / 1024, rss[rss.size() / 2] / 1024,
                int(rss.size() / 2) + 1, rss.back() / 1024, pages);
    std::printf("resident memory per page (MiB):");
    for (long kb : rss)
        std::printf(" %ld", kb / 1024);
    std::printf("\n");
    const long growthKb = rss.back() - rss[std::min<size_t>(1, rss.size() - 1)];
    std::printf("growth from page 2 to the last page: %ld MiB (target: none that follows the pages)\n", growthKb / 1024);

    // An event stored before thumbnails were kept: the first view decodes every photo (and
    // keeps its thumbnail for the next).
    if (!openFirstPage(kFirstViewEvent, "photos never thumbnailed (first view)"))
        return 1;
    view = viewOf(kFirstViewEvent);
    if (!view)
        return 1;
    grid = qobject_cast<QAbstractItemModel *>(view->photos());
    made.clear();
    drawn.clear();
    framesDrawn.clear();
    QElapsedTimer firstView;
    firstView.start();
    for (int page = 1; page <= std::min(kFirstViewPages, pages - 1); ++page) {
        if (!showPage(page)) {
            std::fprintf(stderr, "page %d of the first view never came in\n", page + 1);
            return 1;
        }
    }
    const double firstViewMs = firstView.elapsed() / double(std::max(1, std::min(kFirstViewPages, pages - 1)));
    std::printf("first view of %d pages of %d never thumbnailed: %.0f ms per page (all decoded from the photos; "
                "median %.0f ms, %.0f frames)\n",
                int(drawn.size()), pageSize, firstViewMs, median(drawn), median(framesDrawn));
    std::printf("  beyond its decoding floor: %.0f ms\n", firstViewMs - median(decodes) * pageSize / cores);
    scope->dispose();
    testing_support::removePrintingChannelStub();
    return 0;
}
