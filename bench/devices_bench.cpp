// Capture devices: (1) the time from a capture app's DNS-SD registration to its device
// being in the station's list (median of several), run inside a network namespace with
// its own avahi (bench/devices.sh makes it); (2) photos per second imported by a device's
// first poll from one fake capture app on loopback serving 500 photos.
//
//   bench_devices discovery ADDRESS [--runs N]
//   bench_devices import [--photos N]
#include "fake_capture_app.h"

#include "controllers/devices_controller.h"
#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/database.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

using namespace devices_test;

namespace {

// Blocks on a coroutine task with QCoro::waitFor and hands back its result.
template <typename T>
T run(QCoro::Task<T> &&task) {
    return QCoro::waitFor(std::move(task));
}

// Resolves a program in the bin folder beside the executable's own folder.
QString binPath(const QString &name) {
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).filePath(name);
}

// Each run builds a fresh controller and registers a new name through the dns-sd program. It runs
// discovery cycles until that name is listed, then clears the device stores for the next run.
int discovery(const QString &address, int runs) {
    QTemporaryDir home;
    // HOME points at a temporary folder, so the database and any home files stay out of the real
    // home.
    qputenv("HOME", home.path().toLocal8Bit());
    Database db(home.path() + QStringLiteral("/.velloway.db"));
    FakeCaptureApp app(address.toStdString(), 6000);
    if (!app.listening()) {
        std::fprintf(stderr, "cannot listen on %s:6000\n", qPrintable(address));
        return 1;
    }
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        DevicesControllerOptions options;
        // Autostart, the USB library and the subnet scan are off, leaving discovery to the DNS-SD
        // cycles run below.
        options.autoStart = false;
        options.usbLibrary.clear();
        options.subnetScan = false;
        options.dnsSdProgram = binPath(QStringLiteral("dns-sd"));
        auto devices = run(DevicesController::create(db, options));
        // The process id and run index make each name new, so a registration left from an earlier
        // run cannot be matched.
        const QString name = QStringLiteral("Bench Booth %1-%2").arg(getpid()).arg(i);
        QProcess reg;
        QElapsedTimer timer;
        // The timer starts before the dns-sd process does, so its launch counts in the time.
        timer.start();
        reg.start(options.dnsSdProgram, {QStringLiteral("-R"), name, QStringLiteral("_http._tcp"),
                                         QStringLiteral("local"), QStringLiteral("6000")});
        reg.waitForStarted();
        auto listed = [&] {
            for (const Device &d : devices->devices.value())
                if (d.name == name)
                    return true;
            return false;
        };
        // Cycles back to back, as the station runs them (without the pause in between).
        while (!listed() && timer.elapsed() < 60'000)
            run(devices->discover());
        // A run that hits the 60 s limit is recorded at about 60 s, not dropped.
        seconds.push_back(timer.elapsed() / 1000.0);
        reg.kill();
        reg.waitForFinished();
        devices->dispose();
        // Clearing both stores keeps the next run from starting with the device already known or
        // enabled.
        db.store(DevicesController::knownDevicesStore).clear();
        db.store(DevicesController::enabledStore).clear();
    }
    std::sort(seconds.begin(), seconds.end());
    // After sorting, the median is the middle element, the upper one of two for an even count: 4
    // runs give index 2.
    std::printf("registration to listed: median %.2f s over %d runs (min %.2f s, max %.2f s)\n",
                seconds[seconds.size() / 2], runs, seconds.front(), seconds.back());
    return 0;
}

int import(int count) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    FakeCaptureApp app;
    for (int i = 0; i < count; ++i)
        app.addRequest({"p" + std::to_string(i), "IMG_" + std::to_string(10000 + i) + ".JPG", "BENCH", 1000 + i, 1});
    Database db(home.path() + QStringLiteral("/.velloway.db"));
    DevicesControllerOptions options;
    options.autoStart = false;
    options.usbLibrary.clear();
    options.subnetScan = false;
    auto devices = run(DevicesController::create(db, options));
    auto api = run(QuillonApiController::create(db, QStringLiteral("bench")));
    auto events = run(EventsController::create(*api, db));
    PhotoControllerTiming timing;
    // Hour-long intervals keep the controller's own polls out of the measurement, which times one
    // explicit device poll.
    timing.devicePollInterval = std::chrono::hours(1);
    timing.cloudPollInterval = std::chrono::hours(1);
    timing.externalPollInterval = std::chrono::hours(1);
    auto photos = run(PhotoController::create(nullptr, *api, db, devices.get(), *events, nullptr, timing));
    Device device;
    device.id = QStringLiteral("bench");
    device.name = QStringLiteral("Bench");
    device.host = QStringLiteral("127.0.0.1");
    device.port = app.port();
    devices->add(device);
    QElapsedTimer timer;
    timer.start();
    run(photos->_pollDevice(device));
    const double elapsed = timer.elapsed() / 1000.0;
    // The stored count comes from the photo store, and the bench fails unless it equals the number
    // of photos served.
    const int stored = db.store(PhotoController::photoStore).count();
    std::printf("device import: %d photos in %.2f s = %.1f photos/s\n", stored, elapsed, stored / elapsed);
    photos->dispose();
    events->dispose();
    api->dispose();
    devices->dispose();
    return stored == count ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // File logging is off, and a sink that drops every line keeps log output out of the run.
    devlog::setFileEnabled(false);
    const int quiet = devlog::addSink([](const QString &) {});
    Q_UNUSED(quiet);
    QGuiApplication application(argc, argv);
    const QStringList args = application.arguments();
    // Reads the number after a flag. A missing flag, or one with nothing after it, gives the
    // fallback, and non-numeric text gives 0.
    auto option = [&](const QString &name, int fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
    };
    if (args.value(1) == QLatin1String("discovery") && args.size() >= 3)
        return discovery(args[2], option(QStringLiteral("--runs"), 5));
    if (args.value(1) == QLatin1String("import"))
        return import(option(QStringLiteral("--photos"), 500));
    // Reached for an unknown mode, or for discovery without an address.
    std::fprintf(stderr, "usage: bench_devices discovery ADDRESS [--runs N] | import [--photos N]\n");
    return 2;
}
