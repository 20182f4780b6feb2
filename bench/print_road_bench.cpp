// The whole print road for one 12-megapixel phone JPEG (4000 x 3000, EXIF orientation 6,
// busy content with sensor noise) onto a 4x6 size at 300 dpi with 1 mm bleed and a QR
// code, from the print call to the printing channel (a channel that answers at once),
// against the anchor: one vips pipeline on the same photo with the same output settings
//
//   vips thumbnail PHOTO OUT.png[compression=6,filter=paeth] 1200 --height 1800 --crop centre
//
// (turns by EXIF, shrinks on load, centre-crops, writes one PNG). Then the CPU time of each
// image step of that photo as the road runs them, and a batch of 20 photos: photos per
// minute, CPU time per photo (working files included), the order in which they reached the
// channel, and peak memory beside a batch twice as long (it must not grow with the batch).
//
//   bench_print_road [--runs N] [--batch N]
#include "controllers/print_controller.h"
#include "imaging/image_steps.h"
#include "platform/database.h"
#include "platform/log.h"
#include "platform/method_channel.h"
#include "platform/png_writer.h"
#include "printers/printers.h"
#include "printers/printers_windows.h"
#include "utils.h"
#include "tests/support/sample_photo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <QCoro/QCoroTask>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr int kPhotoW = 4000, kPhotoH = 3000;
constexpr double kPaperW = 101.6, kPaperH = 152.4;
const QString kPrinter = QStringLiteral("Bench Printer");
// The road as it was before it kept pixels in memory, measured on this 8-core machine
// with this benchmark: one photo 2.9 s to the channel, a batch of 20 at 23 photos a minute.
constexpr double kEarlierPhotosPerMinute = 23.0;
// CPU per printed photo of a batch before the PNG writer shared bands and filtered in
// vectors, on an idle 8-core machine (benchmark on 6 cores), and what it must come down to.
constexpr double kEarlierCpuPerPhoto = 1.44;
constexpr double kTargetCpuPerPhoto = 0.7;

QByteArray makeSample() {
    const QImage photo = sample_photo::wavyPhoto(kPhotoW, kPhotoH, 2026);
    return sample_photo::withExifOrientation(sample_photo::jpegBytes(photo, 90), 6);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <typename T>
T run(QCoro::Task<T> &&task) {
    return QCoro::waitFor(std::move(task));
}

// Resident memory, sampled every 2 ms on a thread of its own; the peak since reset().
class MemorySampler {
public:
    MemorySampler() : _thread([this] { loop(); }) {}
    ~MemorySampler() {
        _stop = true;
        _thread.join();
    }
    void reset() { _peak = current(); }
    double peakMiB() const { return double(_peak) / (1024.0 * 1024.0); }

private:
    static long current() {
        long pages = 0, resident = 0;
        if (FILE *f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose(f);
        }
        return resident * sysconf(_SC_PAGESIZE);
    }
    void loop() {
        while (!_stop) {
            const long now = current();
            long seen = _peak.load();
            while (now > seen && !_peak.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::atomic<bool> _stop{false};
    std::atomic<long> _peak{0};
    std::thread _thread;
};

// CPU time of this process (all threads), to tell a busy machine from a slow road.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of every thread of this process, finer than cpuSeconds(): a step takes
// milliseconds.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The image steps of one photo as the road runs them (pixels kept from step to step, the
// working files encoded like the printed one), each timed in CPU milliseconds of all
// threads; medians of `runs`. Says where a printed photo's CPU goes.
void printStepCpu(const QByteArray &jpeg, int canvasW, int canvasH, int runs) {
    using namespace image_steps;
    std::vector<std::pair<const char *, std::vector<double>>> steps{
        {"decode (shrink on load, EXIF turn) and auto-centre", {}},
        {"bleed (cubic resize of the kept part)", {}},
        {"QR overlay", {}},
        {"PNG of the printed file (qr-)", {}},
        {"PNG of the working files (centered-, bleed-)", {}},
    };
    std::vector<double> total;
    for (int r = 0; r < runs; ++r) {
        double at = processCpuSeconds();
        const auto lap = [&](size_t i) {
            const double now = processCpuSeconds();
            steps[i].second.push_back((now - at) * 1e3);
            at = now;
        };
        const double start = at;
        const AutoCenterPixels centred = autoCenterPixels(StepImage{QImage(), jpeg}, canvasW, canvasH);
        lap(0);
        const QImage centredImage = centred.image ? *centred.image : centred.decoded;
        const QImage bled = applyBleedPixels(StepImage{centredImage, {}}, {{}, kPaperW, kPaperH, 1, 1, 0, 0});
        lap(1);
        QrCompositeParams qr;
        qr.qrText = QStringLiteral("https://share.example/BENCH2026/0f3c9a7e-1d2b-4c5d-8e9f-000000000001");
        const QImage printed = compositeQrPixels(StepImage{bled, {}}, qr);
        lap(2);
        std::shared_ptr<const png_writer::Encoding> kept;
        png_writer::encodePng(printed, 6, parallel::Priority::urgent, false, nullptr, &kept);
        lap(3);
        png_writer::encodePng(centredImage, 6, parallel::Priority::urgent, false, kept.get());
        png_writer::encodePng(bled, 6, parallel::Priority::urgent, false, kept.get());
        lap(4);
        total.push_back((processCpuSeconds() - start) * 1e3);
    }
    std::printf("\n%-60s %10s\n", "CPU of each step, one photo (all threads)", "ms");
    for (const auto &[name, ms] : steps)
        std::printf("%-60s %10.1f\n", name, median(ms));
    std::printf("%-60s %10.1f\n", "all steps", median(total));
}

// The anchor, median of `runs`; 0 when vips is not there or fails.
double vipsThumbnailMs(const QString &photo, const QString &out, int compression, int runs) {
    if (QStandardPaths::findExecutable(QStringLiteral("vips")).isEmpty())
        return 0;
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        QProcess vips;
        vips.start(QStringLiteral("vips"),
                   {QStringLiteral("thumbnail"), photo,
                    out + QStringLiteral("[compression=%1,filter=paeth]").arg(compression), QStringLiteral("1200"),
                    QStringLiteral("--height"), QStringLiteral("1800"), QStringLiteral("--crop"), QStringLiteral("centre")});
        if (!vips.waitForFinished(120000) || vips.exitStatus() != QProcess::NormalExit || vips.exitCode() != 0) {
            std::printf("vips thumbnail failed: %s\n", vips.readAllStandardError().constData());
            return 0;
        }
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(ms);
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    devlog::setFileEnabled(false);
    QGuiApplication app(argc, argv);
    int runs = 5;
    int batch = 20;
    const QStringList args = app.arguments();
    if (const int i = int(args.indexOf(QStringLiteral("--runs"))); i > 0 && i + 1 < args.size())
        runs = std::max(1, args[i + 1].toInt());
    if (const int i = int(args.indexOf(QStringLiteral("--batch"))); i > 0 && i + 1 < args.size())
        batch = std::max(1, args[i + 1].toInt());
    // --trace: the road's log lines of the last single run, each with the milliseconds
    // since its print call, to see where the time goes.
    const bool trace = args.contains(QStringLiteral("--trace"));
    QStringList traced;
    QElapsedTimer traceClock;
    MemorySampler memory;
    // The road's developer log would bury the figures: it goes nowhere, failures are told
    // on standard output.
    if (const int devNull = ::open("/dev/null", O_WRONLY); devNull >= 0)
        ::dup2(devNull, 2);

    QTemporaryDir dir;
    const QByteArray jpeg = makeSample();
    const auto photoFile = [&](int i) { return dir.filePath(QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'))); };
    for (int i = 0; i <= 2 * batch; ++i) {
        QFile out(photoFile(i));
        out.open(QIODevice::WriteOnly);
        out.write(jpeg);
    }
    const int cores = QThread::idealThreadCount();
    std::printf("sample: 4000x3000 JPEG, EXIF orientation 6, busy content, %.1f MB; %d cores; %d runs, medians\n",
                jpeg.size() / 1e6, cores, runs);

    // A channel that answers at once and notes when each print arrived and with what file.
    MethodChannelRegistry registry;
    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<qint64, QString>> prints;
    registry.setHandler(kPrintingChannelName, [&](const QString &method, const QVariant &arguments, MethodResult result) {
        if (method == QLatin1String("list"))
            return result.success(QVariantList{QVariantMap{{QStringLiteral("name"), kPrinter},
                                                           {QStringLiteral("driverName"), QStringLiteral("Bench")},
                                                           {QStringLiteral("status"), 1},
                                                           {QStringLiteral("isDefault"), true}}});
        if (method == QLatin1String("supportedSizes"))
            return result.success(QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("4x6")},
                                                           {QStringLiteral("code"), 1},
                                                           {QStringLiteral("widthMm"), kPaperW},
                                                           {QStringLiteral("heightMm"), kPaperH}}});
        if (method == QLatin1String("getDpi"))
            return result.success(QVariantList{300, 300});
        if (method == QLatin1String("getDefaultConfig"))
            return result.success(QVariant());
        if (method == QLatin1String("print")) {
            prints.emplace_back(clock.nsecsElapsed(), arguments.toMap().value(QStringLiteral("imagePath")).toString());
            return result.success(QVariant());
        }
        result.notImplemented();
    });

    if (trace)
        devlog::addSink([&](const QString &line) {
            traced << QStringLiteral("%1 ms  %2").arg(traceClock.nsecsElapsed() / 1e6, 7, 'f', 1).arg(line);
        });

    Database db(dir.filePath(QStringLiteral("bench.db")));
    run([](Database &d, MethodChannelRegistry &r) -> QCoro::Task<bool> {
        co_await Printers::initialize(d, &r);
        co_return true;
    }(db, registry));
    db.store(PrintController::settingsStoreName).put("selectedPrinter", kPrinter.toStdString());
    db.store(PrintController::settingsStoreName).put("confirmationPrintMode", "off");
    db.store(printerOptionsStore)
        .put(recordKey(kPrinter, QStringLiteral("1"), PrintMode::normal),
             nlohmann::ordered_json{{"bleed-horizontal", "1"}, {"bleed-vertical", "1"}});
    PrintControllerTiming timing;
    timing.pollInterval = std::chrono::hours(24);
    const nlohmann::ordered_json noSpoof;
    auto controller = run(PrintController::create(nullptr, QStringLiteral("bench"), noSpoof, db, timing));
    while (controller->printSizes.isLoading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QrConfig qr = controller->qrConfig.value();
    qr.enabled = true;
    qr.mode = QrMode::always;
    controller->qrConfig.set(qr);

    const auto photoAt = [&](int i) {
        Photo photo;
        photo.id = QStringLiteral("0f3c9a7e-1d2b-4c5d-8e9f-%1").arg(i, 12, 10, QLatin1Char('0'));
        photo.fileId = photo.id;
        photo.eventcode = QStringLiteral("BENCH2026");
        photo.path = photoFile(i);
        photo.width = kPhotoW;
        photo.height = kPhotoH;
        photo.source = PhotoSource::cloud;
        db.store(QStringLiteral("photos")).put(photo.fileId, photo.toMap());
        return photo;
    };
    PrintRoadOptions options;
    options.manual = true;

    // ---------------------------------------------------------------- one photo
    const Photo single = photoAt(0);
    std::vector<double> toChannel, whole;
    memory.reset();
    for (int r = 0; r < runs; ++r) {
        prints.clear();
        traced.clear();
        traceClock.start();
        const qint64 start = clock.nsecsElapsed();
        const PrintRoadResult result = run(controller->print({single}, 1, options));
        whole.push_back((clock.nsecsElapsed() - start) / 1e6);
        if (result.sent != 1 || prints.size() != 1) {
            std::printf("the road did not print (sent %d, failed %d)\n", result.sent, result.failed);
            return 1;
        }
        toChannel.push_back((prints[0].first - start) / 1e6);
        if (trace) {
            std::printf("run %d: %.1f ms to the channel\n", r + 1, toChannel.back());
            for (const QString &line : std::as_const(traced))
                std::printf("%s\n", line.toUtf8().constData());
        }
    }
    const double onePeak = memory.peakMiB();
    const double road = median(toChannel);

    const QString anchorOut = dir.filePath(QStringLiteral("anchor.png"));
    const double anchor6 = vipsThumbnailMs(photoFile(0), anchorOut, 6, runs);
    const double anchor1 = vipsThumbnailMs(photoFile(0), anchorOut, 1, runs);

    std::printf("\n%-60s %10s\n", "one photo", "ms");
    std::printf("%-60s %10.1f\n", "road: print call to the printing channel (incl. 50 ms pause)", road);
    std::printf("%-60s %10.1f\n", "road: print call until it returns (working files removed)", median(whole));
    if (anchor6 > 0) {
        std::printf("%-60s %10.1f\n", "anchor: vips thumbnail, one pipeline, PNG level 6 Paeth", anchor6);
        std::printf("%-60s %10.1f\n", "(for reference: the same with PNG level 1)", anchor1);
        const double ratio = road / anchor6;
        std::printf("road / vips pipeline: %.2f (target: at most 0.75) %s\n", ratio, ratio <= 0.75 ? "OK" : "OVER TARGET");
    } else {
        std::printf("vips not installed (libvips-tools): no anchor\n");
    }
    std::printf("%-60s %10.1f MiB\n", "peak memory (RSS) while printing one photo", onePeak);

    printStepCpu(jpeg, 1200, 1800, runs);

    // ---------------------------------------------------------------- batches
    bool allInOrder = true;
    const auto runBatch = [&](int count, double *photosPerMinute, double *peak, double *cpu) {
        std::vector<Photo> photos;
        for (int i = 1; i <= count; ++i)
            photos.push_back(photoAt(i));
        prints.clear();
        memory.reset();
        QElapsedTimer t;
        t.start();
        const double cpuBefore = cpuSeconds();
        const PrintRoadResult result = run(controller->print(photos, 1, options));
        const double seconds = t.nsecsElapsed() / 1e9;
        const double cpuPerPhoto = (cpuSeconds() - cpuBefore) / count;
        *peak = memory.peakMiB();
        *photosPerMinute = result.sent * 60.0 / seconds;
        *cpu = cpuPerPhoto;
        bool inOrder = int(prints.size()) == count && result.sent == count;
        for (int i = 0; inOrder && i < count; ++i)
            inOrder = QFileInfo(prints[size_t(i)].second).fileName().contains(
                QStringLiteral("IMG_%1-").arg(i + 1, 4, 10, QLatin1Char('0')));
        allInOrder = allInOrder && inOrder;
        std::printf("batch of %2d: %6.2f s, %6.1f photos per minute, sent %d, %s, peak memory %.1f MiB, "
                    "%.2f s of CPU per photo\n",
                    count, seconds, *photosPerMinute, result.sent, inOrder ? "in call order" : "OUT OF ORDER", *peak,
                    cpuPerPhoto);
    };
    // A first batch warms the threads and the allocator up; then the batch, and one twice
    // as long, whose peak must be no higher.
    double warmRate = 0, warmPeak = 0, warmCpu = 0, rate = 0, peak = 0, cpu = 0, longRate = 0, longPeak = 0, longCpu = 0;
    std::printf("\n");
    runBatch(std::min(5, batch), &warmRate, &warmPeak, &warmCpu);
    runBatch(batch, &rate, &peak, &cpu);
    runBatch(2 * batch, &longRate, &longPeak, &longCpu);
    const double gain = rate / kEarlierPhotosPerMinute;
    std::printf("batch rate: %.1f photos per minute on %d cores, %.1fx the earlier %.0f (target: at least 4x) %s\n", rate,
                cores, gain, kEarlierPhotosPerMinute, gain >= 4.0 ? "OK" : "UNDER TARGET");
    // CPU time counts every core's work, so it reads the same on any core count; a busy
    // machine still inflates it (two threads on one core each run slower).
    std::printf("CPU per printed photo, batch of %d (working files included): %.2f s, %.2f s before (target: at "
                "most %.2f s) %s\n",
                batch, cpu, kEarlierCpuPerPhoto, kTargetCpuPerPhoto, cpu <= kTargetCpuPerPhoto ? "OK" : "OVER TARGET");
    std::printf("peak memory: batch of %d %.1f MiB, batch of %d %.1f MiB (%s)\n", batch, peak, 2 * batch, longPeak,
                longPeak <= peak * 1.1 + 16 ? "does not grow with the batch" : "GROWS WITH THE BATCH");
    std::printf("working files left: %d\n",
                int(QDir(dir.path()).entryList({QStringLiteral("*.png")}, QDir::Files).size() - QFile::exists(anchorOut)));
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly)) // timings on a busy machine run long for every side
        std::printf("load average: %s\n", load.readAll().trimmed().constData());
    controller->dispose();
    return allInOrder ? 0 : 1;
}
