// The guest kiosk with a big store: 100,000 photos across 10 events.
//  1. App-thread time of a reload tick when nothing changed and after one new photo
//     (median and max), and the longest the app thread went without running while a
//     reload was under way (the slideshow's frames need it every 16 ms), with a watchdog's
//     stacks of what held it. The same after a new photo that comes with a wholesale change,
//     which makes the reload read the whole store (VELLOWAY_KIOSK_WHOLESALE ticks, default 10).
//  2. Time until a gallery page of 20 tiles of 12 MP JPEGs is drawn, and the next page
//     once the pager has turned to it (checked: a page that does not turn ends the bench).
//  3. Slideshow advances of 12 MP JPEGs at a 1 s interval: how many cross-fades were due
//     before their picture was decoded (VELLOWAY_KIOSK_ADVANCES, default 100).
//  4. The idle video playing full screen: the longest the app thread went without running
//     while frames were drawn (they are drawn on the scene graph's render thread; the app
//     thread only schedules them), beside the same spans over the logo, and how many frames
//     came (VELLOWAY_KIOSK_VIDEO_SECONDS per span, default 5).
// A view that does not load ends the bench with its errors and exit code 1.
// Runs under Xvfb when there is no display.
#include <QByteArray>

#include "app_thread_watchdog.h"
#include "xvfb_reexec.h"

#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "platform/video_player.h"
#include "providers.h"
#include "support/offline_station.h"
#include "support/printing_channel_stub.h"
#include "support/sample_photo.h"
#include "support/sample_video.h"
#include "imaging/thumbnail_store.h"
#include "ui/kiosk/kiosk_photo_model.h"
#include "ui/kiosk/kiosk_screen_backend.h"
#include "ui/kiosk/kiosk_view_models.h"
#include "ui/thumbnail_provider.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>

using namespace testing_support;

// Keeps libapp (and its QML module) linked in.
void qml_register_types_Velloway();

namespace {

// Runs the event loop as the station's does, asleep until an event comes: a thread that
// spins on processEvents() uses up its share of the CPU and the scheduler makes it wait
// behind other work for a whole period (~20 ms gaps on a busy machine that the station
// never has). A 5 ms timer wakes it for the checks.
void runEventsFor(const std::function<bool()> &done, QDeadlineTimer deadline) {
    QTimer poke;
    poke.start(5);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool waitUntil(const std::function<bool()> &done, int ms) {
    runEventsFor(done, QDeadlineTimer(ms));
    return done();
}

double ms(qint64 ns) { return double(ns) / 1e6; }

// Beats of a precise 4 ms timer on the app thread; stop() answers the longest time between
// two beats since start() (the first beat's delay included). The watchdog samples what the
// app thread does when a beat is more than a frame late.
struct Pulse {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    AppThreadWatchdog watchdog{std::chrono::milliseconds(16)};
    Pulse() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(4);
        QObject::connect(&timer, &QTimer::timeout, [this] { beat(); });
    }
    void beat() {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        watchdog.beat();
    }
    void start() {
        clock.start();
        last = 0;
        longest = 0;
        timer.start();
        watchdog.arm();
    }
    qint64 stop() {
        beat();
        timer.stop();
        watchdog.disarm();
        return longest;
    }
};

struct Figures {
    std::vector<double> values;
    double median() {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

Photo photoRecord(const QString &id, const QString &event, qint64 timestamp, const QString &path) {
    Photo photo;
    photo.id = photo.fileId = photo.address = id;
    photo.eventcode = event;
    photo.width = 4000;
    photo.height = 3000;
    photo.timestamp = timestamp;
    photo.path = path;
    photo.source = PhotoSource::cloud;
    return photo;
}

// 12-megapixel JPEGs, each its own picture.
QStringList bigJpegs(const QString &folder, int count) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/big-%2.jpg").arg(folder).arg(i);
        if (QFileInfo(path).size() > 0) {
            paths << path;
            continue;
        }
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(sample_photo::jpegBytes(sample_photo::wavyPhoto(4000, 3000, quint32(i + 1)), 85));
        file.commit();
        paths << path;
    }
    return paths;
}

// Tonight's photos: recent enough that the station's auto-delete leaves them alone (photos
// older than its interval would be deleted one by one on the app thread while we measure).
qint64 base = 0;

// The store as a busy station has it before it starts: 100,000 photos in 10 events.
void fillStore() {
    base = clock_now::nowUs() - qint64(3600) * 1'000'000;
    Database db(Database::defaultPath());
    Store photos = db.store(PhotoController::photoStore);
    QElapsedTimer filling;
    filling.start();
    db.transaction([&] {
        for (int i = 0; i < 100'000; ++i) {
            const QString id = QStringLiteral("p%1").arg(i);
            photos.put(id, photoRecord(id, QStringLiteral("EV%1").arg(i % 10), base + qint64(i) * 1000,
                                       QStringLiteral("/nowhere/%1.jpg").arg(id)).toMap());
        }
    });
    std::printf("store: 100000 photos in 10 events stored in %.0f ms\n", double(filling.elapsed()));
}

void reloadTicks(AppScope &scope) {
    Store photos = scope.database()->store(PhotoController::photoStore);
    KioskScreenBackend kiosk;
    kiosk.setScope(&scope);
    kiosk.componentComplete();
    QElapsedTimer first;
    first.start();
    // Loads driven from here (no reload timer in the way).
    kiosk.loadPhotos();
    waitUntil([&] { return kiosk.photoList().rowCount() == 100'000; }, 120'000);
    std::printf("first load: %d photos listed after %.0f ms\n", kiosk.photoList().rowCount(), double(first.elapsed()));

    // The app thread's pulse: a precise 4 ms timer runs through each tick, from the call
    // until its load is applied; the longest time between two of its beats is how long the
    // app thread was held (a frame is 16 ms). Beats are counted only within one tick, so
    // the pauses between ticks (and the settling after a store write) are not gaps.
    Pulse pulse;

    auto tick = [&](Figures &calls, Figures &applies, Figures &gaps) {
        int loaded = 0;
        auto connection = QObject::connect(&kiosk, &KioskScreenBackend::photosLoaded, [&] { ++loaded; });
        pulse.start();
        QElapsedTimer call;
        call.start();
        kiosk.loadPhotos();
        calls.values.push_back(ms(call.nsecsElapsed()));
        waitUntil([&] { return loaded > 0; }, 60'000);
        gaps.values.push_back(ms(pulse.stop()));
        QObject::disconnect(connection);
        applies.values.push_back(ms(kiosk.lastApplyNs()));
    };

    // The same pulse over 3 s spans with no reload: what the machine and the rest of the
    // station cost the app thread anyway (a shared machine's scheduling shows here too).
    Figures quiet;
    for (int i = 0; i < 5; ++i) {
        pulse.start();
        runEventsFor([] { return false; }, QDeadlineTimer(3000));
        quiet.values.push_back(ms(pulse.stop()));
    }

    Figures sameCall, sameApply, sameGap;
    for (int i = 0; i < 30; ++i)
        tick(sameCall, sameApply, sameGap);
    std::printf("reload tick, nothing changed: app thread %.3f ms median, %.3f ms max\n", sameCall.median(),
                sameCall.max());

    std::printf("longest app-thread gap: %.1f ms in ticks with nothing changed; with no reload: %.1f ms median, "
                "%.1f ms max of 3 s spans\n",
                sameGap.max(), quiet.median(), quiet.max());
    pulse.watchdog.print(3, 2);

    // Ticks after one new photo each. With `wholesale` the photo comes with a wholesale change
    // (a delete by filter), so the reload reads the whole store again, as every reload did
    // before reloads read only what changed: the same run shows both.
    int added = 0;
    auto newPhotoTicks = [&](const char *label, int count, bool wholesale) {
        pulse.watchdog.clear();
        Figures calls, applies, gaps, loads, reads;
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("new%1").arg(added++);
            scope.database()->transaction([&] {
                photos.put(id, photoRecord(id, QStringLiteral("EV3"), base + 200'000'000 + added,
                                           QStringLiteral("/nowhere/n.jpg")).toMap());
                if (wholesale) {
                    photos.put(QStringLiteral("gone"), photoRecord(QStringLiteral("gone"), QStringLiteral("GONE"), base,
                                                                   QStringLiteral("/nowhere/g.jpg")).toMap());
                    photos.removeWhere(Filter::equals(QStringLiteral("eventcode"), QStringLiteral("GONE")));
                }
            });
            // What the other controllers do about the new photo is not the kiosk's.
            runEventsFor([] { return false; }, QDeadlineTimer(300));
            QElapsedTimer loading;
            loading.start();
            tick(calls, applies, gaps);
            loads.values.push_back(ms(loading.nsecsElapsed()));
            reads.values.push_back(kiosk.lastLoadRead());
        }
        Figures total;
        for (size_t i = 0; i < calls.values.size(); ++i)
            total.values.push_back(calls.values[i] + applies.values[i]);
        std::printf("reload tick, %s: app thread %.3f ms median, %.3f ms max (tick %.3f ms max, applying the "
                    "difference %.3f ms max); longest app-thread gap %.1f ms, %.1f ms median of the ticks (target: "
                    "at most one 16 ms frame); load %.1f ms median, %.1f ms max, reading %.0f records at most\n",
                    label, total.median(), total.max(), calls.max(), applies.max(), gaps.max(), gaps.median(),
                    loads.median(), loads.max(), reads.max());
        pulse.watchdog.print(3, 2);
    };
    newPhotoTicks("one new photo", 20, false);
    const int wholesaleTicks = qEnvironmentVariableIsSet("VELLOWAY_KIOSK_WHOLESALE")
                                   ? qEnvironmentVariableIntValue("VELLOWAY_KIOSK_WHOLESALE") : 10;
    if (wholesaleTicks > 0)
        newPhotoTicks("one new photo and a wholesale change (the whole store read)", wholesaleTicks, true);
    if (kiosk.photoList().rowCount() != 100'000 + added)
        std::printf("  (the list has %d photos, not %d)\n", kiosk.photoList().rowCount(), 100'000 + added);
}

// The view's root item; none, with the view's errors printed, when it did not load.
QObject *rootOf(QQuickView &view, const char *name) {
    if (QObject *root = view.rootObject())
        return root;
    std::fprintf(stderr, "kiosk_bench: %s did not load\n", name);
    for (const QQmlError &error : view.errors())
        std::fprintf(stderr, "  %s\n", qPrintable(error.toString()));
    return nullptr;
}

bool galleryPage(QQmlEngine &engine, const QStringList &paths) {
    // Two pages of different photos: the first page as the gallery opens, then the next one
    // as a guest turns to it (the page's types are loaded by then, as in a running kiosk).
    KioskPhotoListModel model;
    std::vector<Photo> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back(photoRecord(QStringLiteral("g%1").arg(i), QStringLiteral("EV"), i, paths[i % paths.size()]));
    model.setRows(rows);
    QQuickView view(&engine, nullptr);
    // The view sizes the page, as the kiosk's full-screen window does (a page has no size
    // of its own, and a view sized to it would draw nothing).
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1920, 1080);
    view.setInitialProperties({{QStringLiteral("photos"), QVariant::fromValue(&model)}});
    // Every tile the grid made shows a photo of the page, decoded, and a frame went out after.
    auto drawn = [&](const QElapsedTimer &timer, int page, qint64 &decoded) {
        QSet<QString> ofPage;
        for (int row = page * 20; row < page * 20 + 20; ++row)
            if (const KioskListedPhoto *photo = model.at(row))
                ofPage.insert(photo->id);
        auto ready = [&] {
            QList<QQuickItem *> tiles;
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                if (!item)
                    return;
                if (item->objectName() == QLatin1String("galleryTile"))
                    tiles << item;
                for (QQuickItem *child : item->childItems())
                    walk(child);
            };
            walk(view.rootObject());
            // The grid makes tiles for the rows in view (and its cache), not always all 20.
            if (tiles.isEmpty())
                return false;
            for (QQuickItem *tile : tiles) {
                if (!ofPage.contains(tile->property("photoId").toString()))
                    return false; // a tile of the page before
                for (QQuickItem *child : tile->childItems())
                    if (child->inherits("QQuickImage") && child->property("status").toInt() != 1)
                        return false; // still loading
            }
            return true;
        };
        const bool done = waitUntil(ready, 60'000);
        decoded = timer.elapsed();
        bool swapped = false;
        auto connection = QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { swapped = true; });
        view.update();
        waitUntil([&] { return swapped; }, 5000);
        QObject::disconnect(connection);
        return done;
    };

    // The kiosk's gallery opens in a window that is already on screen: the window and its
    // first frame come before the clock starts, so the figure is what a guest waits for.
    bool firstFrame = false;
    auto shown = QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { firstFrame = true; });
    view.show();
    waitUntil([&] { return firstFrame; }, 10'000);
    QObject::disconnect(shown);

    QElapsedTimer timer;
    timer.start();
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Velloway/qml/widgets/kiosk/KioskGallery.qml")));
    const qint64 made = timer.elapsed();
    QObject *gallery = rootOf(view, "the gallery (KioskGallery.qml)");
    auto *pager = gallery ? gallery->property("pager").value<KioskGalleryPager *>() : nullptr;
    if (!pager) {
        if (gallery)
            std::fprintf(stderr, "kiosk_bench: the gallery has no pager\n");
        return false;
    }
    qint64 decoded = 0;
    bool done = drawn(timer, 0, decoded);
    std::printf("gallery page of 20 tiles of 12 MP JPEGs drawn in %.0f ms%s (target: under 500 ms); "
                "page made in %.0f ms, tiles decoded at %.0f ms\n",
                double(timer.elapsed()), done ? "" : " (not all tiles decoded)", double(made), double(decoded));

    // The guest's next page, as its button turns it.
    timer.start();
    pager->nextPage();
    if (pager->page() != 1) {
        std::fprintf(stderr, "kiosk_bench: the gallery's next page did not turn (page %d of %d)\n", pager->page() + 1,
                     pager->pageCount());
        return false;
    }
    done = drawn(timer, 1, decoded);
    std::printf("gallery's next page of 20 tiles drawn in %.0f ms%s (tiles decoded at %.0f ms)\n",
                double(timer.elapsed()), done ? "" : " (not all tiles decoded)", double(decoded));
    return true;
}

bool slideshowAdvances(QQmlEngine &engine, const QStringList &paths, int advances) {
    KioskPhotoListModel model;
    std::vector<Photo> rows;
    for (int i = 0; i < paths.size(); ++i)
        rows.push_back(photoRecord(QStringLiteral("s%1").arg(i), QStringLiteral("EV"), i, paths[i]));
    model.setRows(rows);
    QQuickView view(&engine, nullptr);
    // The view sizes the page, as the kiosk's full-screen window does (a page has no size
    // of its own, and a view sized to it would draw nothing).
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1920, 1080);
    view.setInitialProperties({{QStringLiteral("photos"), QVariant::fromValue(&model)}, {QStringLiteral("interval"), 1}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Velloway/qml/widgets/kiosk/KioskSlideshow.qml")));
    view.show();
    QObject *show = rootOf(view, "the slideshow (KioskSlideshow.qml)");
    if (!show)
        return false;
    waitUntil([&] { return show->property("crossFades").toInt() >= 1; }, 30'000);
    const int wait0 = show->property("decodeWaits").toInt();
    const int fades0 = show->property("crossFades").toInt();
    waitUntil([&] { return show->property("crossFades").toInt() >= fades0 + advances; }, (advances + 30) * 1000);
    std::printf("slideshow: %d advances of 12 MP JPEGs at 1 s, %d cross-fades due before their picture was decoded "
                "(target: none)\n",
                show->property("crossFades").toInt() - fades0, show->property("decodeWaits").toInt() - wait0);
    return true;
}

bool idleVideo(QQmlEngine &engine, const QString &folder, int seconds) {
    const QString clip =
        sample_video::writeClip(QDir(folder).filePath(QStringLiteral("idle.y4m")), 960, 540, 60, 30);
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1920, 1080);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Velloway/qml/widgets/kiosk/KioskIdleVideo.qml")));
    QObject *idle = rootOf(view, "the idle video (KioskIdleVideo.qml)");
    auto *surface = idle ? idle->findChild<QObject *>(QStringLiteral("idleVideoSurface")) : nullptr;
    if (!surface) {
        if (idle)
            std::fprintf(stderr, "kiosk_bench: the idle video has no video surface\n");
        return false;
    }
    // Frames swapped, and on which thread.
    std::atomic<int> swapped{0};
    std::atomic<bool> swappedOnAppThread{false};
    QThread *appThread = QThread::currentThread();
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        ++swapped;
        if (QThread::currentThread() == appThread)
            swappedOnAppThread = true;
    }, Qt::DirectConnection);
    view.show();
    // The window's first frame sets up its OpenGL (seconds with a software renderer): that
    // cost is the window's, not the logo's or the video's.
    if (!waitUntil([&] { return swapped > 0; }, 60'000)) {
        std::printf("idle video: the window drew no frame\n");
        return true;
    }

    Pulse pulse;
    auto spans = [&](const char *label) {
        Figures gaps;
        const int before = swapped;
        for (int i = 0; i < 3; ++i) {
            pulse.start();
            runEventsFor([] { return false; }, QDeadlineTimer(seconds * 1000));
            gaps.values.push_back(ms(pulse.stop()));
        }
        std::printf("idle video, %s: longest app-thread gap %.1f ms, %.1f ms median of three %d s spans (target: at "
                    "most one 16 ms frame); %.1f frames a second drawn\n",
                    label, gaps.max(), gaps.median(), seconds, double(swapped - before) / (3.0 * seconds));
        pulse.watchdog.print(3, 2);
        pulse.watchdog.clear();
    };
    spans("the logo");
    idle->setProperty("path", clip);
    const bool framed = waitUntil([&] { return surface->property("hasFrame").toBool() || surface->property("failed").toBool(); }, 30'000);
    if (!framed || surface->property("failed").toBool()) {
        std::printf("idle video: no frame came (%s)\n", surface->property("failed").toBool() ? "it failed" : "timed out");
        return true;
    }
    spans("a 960x540 clip at 30 frames a second, full screen");
    std::printf("idle video: frames swapped on %s\n",
                swappedOnAppThread ? "the app thread (a single-threaded render loop)" : "the render thread only");
    return true;
}

} // namespace

int main(int argc, char **argv) {
    // The station started here would otherwise probe every host of the real local networks.
    qputenv("VELLOWAY_SUBNET_SCAN", "0");
    if (const int rc = runUnderXvfbWithoutDisplay(argc, argv))
        return rc;
    static volatile auto keepAppLinked = &qml_register_types_Velloway;
    Q_UNUSED(keepAppLinked);
    QTemporaryDir home;
    useOfflineHome(home.path());
    QGuiApplication app(argc, argv);
    VideoPlayer::useCNumericLocale();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    installPrintingChannelStub([] { return QVariantList{stubPrinter(QStringLiteral("DS620"), 1, QStringLiteral("DNP"))}; });

    // VELLOWAY_KIOSK_PARTS="ticks", "pictures" or "video" runs one part (all by default).
    const QString parts = qEnvironmentVariable("VELLOWAY_KIOSK_PARTS", QStringLiteral("ticks,pictures,video"));
    if (parts.contains(QLatin1String("ticks"))) {
        fillStore();
        AppScopeOptions options = offlineStationOptions();
        options.installCrashLog = false;
        AppScope scope(options);
        QCoro::waitFor(scope.start());
        reloadTicks(scope);
        scope.dispose();
    }
    if (!parts.contains(QLatin1String("pictures")) && !parts.contains(QLatin1String("video"))) {
        removePrintingChannelStub();
        return 0;
    }
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    ThumbnailProvider::install(&engine);
    // A view that does not load ends the bench with its errors (exit code 1).
    bool loaded = true;
    if (parts.contains(QLatin1String("video"))) {
        const int seconds = qEnvironmentVariableIntValue("VELLOWAY_KIOSK_VIDEO_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("VELLOWAY_KIOSK_VIDEO_SECONDS") : 5;
        loaded = idleVideo(engine, home.path(), seconds);
    }
    if (!loaded || !parts.contains(QLatin1String("pictures"))) {
        removePrintingChannelStub();
        return loaded ? 0 : 1;
    }

    const int advances = qEnvironmentVariableIntValue("VELLOWAY_KIOSK_ADVANCES") > 0
                             ? qEnvironmentVariableIntValue("VELLOWAY_KIOSK_ADVANCES") : 100;
    std::printf("making 12 MP JPEGs...\n");
    std::fflush(stdout);
    // VELLOWAY_KIOSK_JPEGS keeps them in a folder of one's choice for the next run; by
    // default they are an event's photos, with thumbnails made as they arrived.
    const QString folder = qEnvironmentVariable("VELLOWAY_KIOSK_JPEGS", dataFolder() + QStringLiteral("/KIOSK"));
    QDir().mkpath(folder);
    const QStringList paths = bigJpegs(folder, 40);
    {
        ThumbnailMaker maker;
        for (const QString &path : paths)
            maker.add(path);
        maker.waitForDone();
        std::printf("thumbnails made at arrival: %d of %d, %.1f ms of CPU per photo on %d worker thread at nice %d\n",
                    maker.made(), int(paths.size()), maker.cpuMs() / paths.size(), maker.workerThreads(),
                    maker.workerNice());
    }
    loaded = galleryPage(engine, paths) && slideshowAdvances(engine, paths, advances);
    removePrintingChannelStub();
    return loaded ? 0 : 1;
}
