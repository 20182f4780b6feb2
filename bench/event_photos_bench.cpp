// Opening an event of 2,000 photos (12-megapixel JPEGs on disk) in the operator window:
// the time from opening the event to the first frame that shows every thumbnail of the
// first page, and the resident memory while paging through all of the event's photos.
// One 4000 x 3000 JPEG is written once and hard-linked under 2,000 names, so every photo
// is its own file to decode while the disk holds one. Target: first page under 1 s, and
// memory after the last page no higher than after the first pages (it must not grow
// with the number of photos paged past). Without a display it runs itself under Xvfb.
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

#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPhotos = 2000;
const QString kEvent = QStringLiteral("BENCH2000");

long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

bool spinUntil(const std::function<bool()> &done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // No exec() runs here: items the repeater let go are deleted as the app's loop would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void fill(const QString &home) {
    const QString data = home + QStringLiteral("/Documents/quillon");
    const QString folder = data + QLatin1Char('/') + kEvent;
    QDir().mkpath(folder);
    const QString original = folder + QStringLiteral("/original.jpg");
    QFile file(original);
    file.open(QIODevice::WriteOnly);
    file.write(sample_photo::jpegBytes(sample_photo::wavyPhoto(4000, 3000, 7), 90));
    file.close();
    Database db(data + QStringLiteral("/.velloway.db"));
    Store photos = db.store(QStringLiteral("photos"));
    // Recent photos: the hourly auto-delete (a week by default) leaves them alone.
    const qint64 start = (QDateTime::currentMSecsSinceEpoch() - 3'600'000) * 1000;
    db.transaction([&] {
        for (int i = 0; i < kPhotos; ++i) {
            Photo photo;
            photo.id = photo.fileId = photo.address = QStringLiteral("photo-%1").arg(i);
            photo.eventcode = kEvent;
            photo.width = 4000;
            photo.height = 3000;
            photo.path = folder + QStringLiteral("/photo-%1.jpg").arg(i);
            photo.timestamp = start + qint64(i) * 1'000'000;
            photo.source = PhotoSource::cloud;
            if (::link(original.toLocal8Bit().constData(), photo.path->toLocal8Bit().constData()) != 0)
                QFile::copy(original, *photo.path);
            photos.put(photo.fileId, photo.toMap());
        }
        db.store(QStringLiteral("events"))
            .put(kEvent, {{"eventcode", kEvent.toStdString()}, {"name", "Bench"}, {"photos", kPhotos},
                          {"lastPhoto", start / 1000}});
    });
}

// The thumbnails of the grid (items of the scene, not QObject children: the grid's
// repeater owns its tiles) and how many of them are in.
void countThumbnails(QQuickItem *item, int &ready, int &total) {
    if (item->objectName() == QLatin1String("thumbnail")) {
        ++total;
        if (item->property("status").toInt() == 1) // Image.Ready
            ++ready;
    }
    for (QQuickItem *child : item->childItems())
        countThumbnails(child, ready, total);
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
    fill(home.path());
    std::printf("event of %d photos (4000x3000 JPEG, hard links) written in %.1f s\n", kPhotos,
                filling.elapsed() / 1000.0);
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

    // Opening the event: its first page of 10, as the operator gets it.
    QElapsedTimer open;
    open.start();
    scope->navigationController()->openEvent({{"eventcode", kEvent}, {"name", "Bench"}, {"photos", kPhotos}},
                                             QStringLiteral("photos"));
    bool firstPage = spinUntil([&] {
        const auto [ready, total] = thumbnails(root);
        return total == 10 && ready == total;
    }, 60'000);
    const int framesBefore = frames;
    spinUntil([&] { return frames > framesBefore; }, 5'000);
    const double firstPageMs = open.nsecsElapsed() / 1e6;
    if (!firstPage) {
        const auto [ready, total] = thumbnails(root);
        auto *view = root->findChild<EventPhotosBackend *>();
        std::fprintf(stderr, "the first page never came in: %d of %d thumbnails ready, %d photos loaded\n", ready,
                     total, view ? view->photosCount() : -1);
        return 1;
    }
    std::printf("first page of 10 thumbnails drawn: %.0f ms (target < 1000 ms)\n", firstPageMs);

    auto *view = root->findChild<EventPhotosBackend *>();
    if (!view)
        return 1;
    const int pages = (kPhotos + pageSize - 1) / pageSize;
    std::vector<long> rss;
    QElapsedTimer paging;
    paging.start();
    for (int page = 0; page < pages; ++page) {
        view->changePage(page, pageSize);
        const int expected = std::min(pageSize, kPhotos - page * pageSize);
        if (!spinUntil([&] {
                const auto [ready, total] = thumbnails(root);
                return total == expected && ready == total;
            }, 120'000)) {
            std::fprintf(stderr, "page %d never came in\n", page + 1);
            return 1;
        }
        rss.push_back(residentKb());
    }
    const double perPageMs = paging.elapsed() / double(pages);
    std::printf("paged through %d pages of %d: %.0f ms per page (all thumbnails decoded)\n", pages, pageSize, perPageMs);
    std::printf("resident memory: %ld MiB before opening, %ld MiB after page 2, %ld MiB after page %d, %ld MiB after "
                "the last page (%d)\n",
                baseKb / 1024, rss[std::min<size_t>(1, rss.size() - 1)] / 1024, rss[rss.size() / 2] / 1024,
                int(rss.size() / 2) + 1, rss.back() / 1024, pages);
    std::printf("resident memory per page (MiB):");
    for (long kb : rss)
        std::printf(" %ld", kb / 1024);
    std::printf("\n");
    const long growthKb = rss.back() - rss[std::min<size_t>(1, rss.size() - 1)];
    std::printf("growth from page 2 to the last page: %ld MiB (target: none that follows the pages)\n", growthKb / 1024);
    scope->dispose();
    testing_support::removePrintingChannelStub();
    return 0;
}
