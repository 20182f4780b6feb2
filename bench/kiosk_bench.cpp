// The guest kiosk with a big store: 100,000 photos across 10 events.
//  1. App-thread time of a reload tick when nothing changed and after one new photo
//     (median and max), and the longest the app thread went without running while a
//     reload was under way (the slideshow's frames need it every 16 ms).
//  2. Time until a gallery page of 20 tiles of 12 MP JPEGs is drawn.
//  3. Slideshow advances of 12 MP JPEGs at a 1 s interval: how many cross-fades were due
//     before their picture was decoded (VELLOWAY_KIOSK_ADVANCES, default 100).
// Runs under Xvfb when there is no display.
#include <QByteArray>

#include "xvfb_reexec.h"

#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "platform/database.h"
#include "providers.h"
#include "support/offline_station.h"
#include "support/printing_channel_stub.h"
#include "support/sample_photo.h"
#include "ui/kiosk/kiosk_photo_model.h"
#include "ui/kiosk/kiosk_screen_backend.h"
#include "ui/thumbnail_provider.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace testing_support;

// Keeps libapp (and its QML module) linked in.
void qml_register_types_Velloway();

namespace {

bool waitUntil(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double ms(qint64 ns) { return double(ns) / 1e6; }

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
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(sample_photo::jpegBytes(sample_photo::wavyPhoto(4000, 3000, quint32(i + 1)), 85));
        paths << path;
    }
    return paths;
}

const qint64 base = 1'700'000'000'000'000;

// The store as a busy station has it before it starts: 100,000 photos in 10 events.
void fillStore() {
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

    // The app thread's pulse: the longest gap between two 4 ms ticks while loads run.
    qint64 lastBeat = 0, longestGap = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer beat;
    beat.setInterval(4);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastBeat)
            longestGap = std::max(longestGap, now - lastBeat);
        lastBeat = now;
    });

    auto tick = [&](Figures &calls, Figures &applies, Figures &total) {
        lastBeat = 0;
        QElapsedTimer whole;
        whole.start();
        int loaded = 0;
        auto connection = QObject::connect(&kiosk, &KioskScreenBackend::photosLoaded, [&] { ++loaded; });
        QElapsedTimer call;
        call.start();
        kiosk.loadPhotos();
        calls.values.push_back(ms(call.nsecsElapsed()));
        waitUntil([&] { return loaded > 0; }, 60'000);
        QObject::disconnect(connection);
        applies.values.push_back(ms(kiosk.lastApplyNs()));
        total.values.push_back(ms(whole.nsecsElapsed()));
    };

    Figures sameCall, sameApply, sameTotal;
    for (int i = 0; i < 30; ++i)
        tick(sameCall, sameApply, sameTotal);
    std::printf("reload tick, nothing changed: app thread %.3f ms median, %.3f ms max\n", sameCall.median(),
                sameCall.max());

    Figures newCall, newApply, newTotal;
    for (int i = 0; i < 20; ++i) {
        const QString id = QStringLiteral("new%1").arg(i);
        photos.put(id, photoRecord(id, QStringLiteral("EV3"), base + 200'000'000 + i, QStringLiteral("/nowhere/n.jpg")).toMap());
        // What the other controllers do about the new photo is not the kiosk's.
        QDeadlineTimer settle(300);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        beat.start();
        tick(newCall, newApply, newTotal);
        beat.stop();
    }
    std::printf("reload tick, one new photo: app thread %.3f ms median, %.3f ms max (tick %.3f ms max, "
                "applying the difference %.3f ms max); load on its worker %.0f ms median\n",
                std::max(newCall.median(), 0.0) + newApply.median(), newCall.max() + newApply.max(), newCall.max(),
                newApply.max(), newTotal.median());
    std::printf("longest app-thread gap while reloading: %.1f ms (target: at most one 16 ms frame)\n",
                ms(longestGap));
}

void galleryPage(QQmlEngine &engine, const QStringList &paths) {
    KioskPhotoListModel model;
    std::vector<Photo> rows;
    for (int i = 0; i < 20; ++i)
        rows.push_back(photoRecord(QStringLiteral("g%1").arg(i), QStringLiteral("EV"), i, paths[i % paths.size()]));
    model.setRows(rows);
    QQuickView view(&engine, nullptr);
    view.resize(1920, 1080);
    view.setInitialProperties({{QStringLiteral("photos"), QVariant::fromValue(&model)}});
    QElapsedTimer timer;
    timer.start();
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Velloway/qml/widgets/kiosk/KioskGallery.qml")));
    view.show();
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
        for (QQuickItem *tile : tiles)
            for (QQuickItem *child : tile->childItems())
                if (child->inherits("QQuickImage") && child->property("status").toInt() == 2)
                    return false; // still loading
        return true;
    };
    const bool done = waitUntil(ready, 60'000);
    // One more frame with every tile in it.
    bool swapped = false;
    auto connection = QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    view.update();
    waitUntil([&] { return swapped; }, 5000);
    QObject::disconnect(connection);
    std::printf("gallery page of 20 tiles of 12 MP JPEGs drawn in %.0f ms%s (target: under 500 ms)\n",
                double(timer.elapsed()), done ? "" : " (not all tiles decoded)");
}

void slideshowAdvances(QQmlEngine &engine, const QStringList &paths, int advances) {
    KioskPhotoListModel model;
    std::vector<Photo> rows;
    for (int i = 0; i < paths.size(); ++i)
        rows.push_back(photoRecord(QStringLiteral("s%1").arg(i), QStringLiteral("EV"), i, paths[i]));
    model.setRows(rows);
    QQuickView view(&engine, nullptr);
    view.resize(1920, 1080);
    view.setInitialProperties({{QStringLiteral("photos"), QVariant::fromValue(&model)}, {QStringLiteral("interval"), 1}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Velloway/qml/widgets/kiosk/KioskSlideshow.qml")));
    view.show();
    QObject *show = view.rootObject();
    waitUntil([&] { return show && show->property("crossFades").toInt() >= 1; }, 30'000);
    const int wait0 = show->property("decodeWaits").toInt();
    const int fades0 = show->property("crossFades").toInt();
    waitUntil([&] { return show->property("crossFades").toInt() >= fades0 + advances; }, (advances + 30) * 1000);
    std::printf("slideshow: %d advances of 12 MP JPEGs at 1 s, %d cross-fades due before their picture was decoded "
                "(target: none)\n",
                show->property("crossFades").toInt() - fades0, show->property("decodeWaits").toInt() - wait0);
}

} // namespace

int main(int argc, char **argv) {
    if (const int rc = runUnderXvfbWithoutDisplay(argc, argv))
        return rc;
    static volatile auto keepAppLinked = &qml_register_types_Velloway;
    Q_UNUSED(keepAppLinked);
    QTemporaryDir home;
    useOfflineHome(home.path());
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    installPrintingChannelStub([] { return QVariantList{stubPrinter(QStringLiteral("DS620"), 1, QStringLiteral("DNP"))}; });

    fillStore();
    {
        AppScopeOptions options = offlineStationOptions();
        options.installCrashLog = false;
        AppScope scope(options);
        QCoro::waitFor(scope.start());
        reloadTicks(scope);
        scope.dispose();
    }

    const int advances = qEnvironmentVariableIntValue("VELLOWAY_KIOSK_ADVANCES") > 0
                             ? qEnvironmentVariableIntValue("VELLOWAY_KIOSK_ADVANCES") : 100;
    std::printf("making 12 MP JPEGs...\n");
    std::fflush(stdout);
    const QStringList paths = bigJpegs(home.path(), 40);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    ThumbnailProvider::install(&engine);
    galleryPage(engine, paths);
    slideshowAdvances(engine, paths, advances);
    removePrintingChannelStub();
    return 0;
}
