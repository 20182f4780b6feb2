// Opening "Print Size Overrides" for an event of 100,000 photos in 12 distinct sizes (and
// 20,000 photos of another event beside it): the time until the dialog's list is there,
// that is the event's distinct photo sizes and its overrides read through the photo
// controller of a started station. Target: under 300 ms.
//
//   size_overrides_bench [runs, default 5]
#include "providers.h"

#include "controllers/photo_controller.h"
#include "models/photo.h"
#include "platform/database.h"
#include "support/offline_station.h"
#include "support/printing_channel_stub.h"
#include "ui/events/size_override_backend.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPhotos = 100'000;
constexpr int kOtherPhotos = 20'000;
const QString kEvent = QStringLiteral("BIGPARTY");

// Twelve sizes as cameras, phones and capture apps deliver them.
constexpr int kSizes[12][2] = {{1800, 1200}, {1200, 1800}, {4000, 3000}, {3000, 4000}, {6000, 4000}, {4000, 6000},
                               {4032, 3024}, {3024, 4032}, {2400, 1800}, {1800, 2400}, {2100, 1500}, {1500, 2100}};

void fill(const QString &home) {
    Database db(home + QStringLiteral("/Documents/quillon/.velloway.db"));
    Store photos = db.store(PhotoController::photoStore);
    // Recent photos: the hourly auto-delete leaves them alone.
    const qint64 start = (QDateTime::currentMSecsSinceEpoch() - 3'600'000) * 1000;
    db.transaction([&] {
        for (int i = 0; i < kPhotos + kOtherPhotos; ++i) {
            Photo photo;
            photo.id = photo.fileId = photo.address = QStringLiteral("photo-%1").arg(i);
            photo.eventcode = i < kPhotos ? kEvent : QStringLiteral("OTHER");
            photo.width = kSizes[i % 12][0];
            photo.height = kSizes[i % 12][1];
            photo.path = home + QStringLiteral("/Documents/quillon/") + photo.eventcode + QStringLiteral("/photo-%1.jpg").arg(i);
            photo.timestamp = start + qint64(i) * 1000;
            photo.source = PhotoSource::cloud;
            photos.put(photo.fileId, photo.toMap());
        }
        db.store(PhotoController::sizeOverridesStore)
            .put(kEvent, {{"1800x1200", "1200x1800:r"}, {"4032x3024", "4000x3000"}});
    });
}

} // namespace

int main(int argc, char **argv) {
    // The station started here would otherwise probe every host of the real local networks.
    qputenv("VELLOWAY_SUBNET_SCAN", "0");
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir home;
    testing_support::useOfflineHome(home.path());
    // Nothing is drawn: no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QElapsedTimer filling;
    filling.start();
    fill(home.path());
    std::printf("event of %d photos in 12 sizes (and %d of another event) written in %.1f s\n", kPhotos, kOtherPhotos,
                filling.elapsed() / 1000.0);

    testing_support::installPrintingChannelStub([] { return QVariantList{}; });
    AppScope scope(testing_support::offlineStationOptions());
    QCoro::waitFor(scope.run());
    if (!scope.isReady()) {
        std::fprintf(stderr, "size_overrides_bench: the station did not start: %s\n", qPrintable(scope.startError()));
        return 1;
    }

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        SizeOverrideBackend dialog;
        dialog.setScope(&scope);
        dialog.setEventcode(kEvent);
        dialog.componentComplete(); // the first load: the spinner gives way to the list
        const double ms = timer.nsecsElapsed() / 1e6;
        if (dialog.loading() || dialog.rows().size() != 12 || !dialog.hasOverrides()) {
            std::fprintf(stderr, "size_overrides_bench: the list is not what was stored (%d rows)\n",
                         int(dialog.rows().size()));
            return 1;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("size override list of %d photos: median %.1f ms, worst %.1f ms over %d runs (target < 300 ms) %s\n",
                kPhotos, median, times.back(), runs, median < 300 ? "OK" : "OVER TARGET");
    scope.dispose();
    testing_support::removePrintingChannelStub();
    return 0;
}
