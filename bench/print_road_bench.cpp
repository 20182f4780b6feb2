// The whole print road for one 12-megapixel phone JPEG (4000 x 3000, EXIF orientation 6)
// onto a 4x6 size at 300 dpi with 1 mm bleed and a QR code, from the print call to the
// printing channel (a channel that answers at once), beside the image chain alone for the
// same photo (auto-centre, bleed, PNG conversion, QR overlay, as the image benchmark runs
// it). Then photos per minute for a batch of 20.
//
//   bench_print_road [--runs N]
#include "controllers/print_controller.h"
#include "image_steps.h"
#include "platform/database.h"
#include "platform/log.h"
#include "platform/method_channel.h"
#include "printers.h"
#include "printers_windows.h"
#include "utils.h"
#include "tests/support/sample_photo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPhotoW = 4000, kPhotoH = 3000;
constexpr double kPaperW = 101.6, kPaperH = 152.4, kBleedMm = 1.0;
const QString kPrinter = QStringLiteral("Bench Printer");

// The image benchmark's sample: smooth light, a few shapes, sensor noise, stored sideways.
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

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    devlog::setFileEnabled(false);
    QGuiApplication app(argc, argv);
    int runs = 5;
    const QStringList args = app.arguments();
    if (const int i = int(args.indexOf(QStringLiteral("--runs"))); i > 0 && i + 1 < args.size())
        runs = std::max(1, args[i + 1].toInt());

    QTemporaryDir dir;
    const QByteArray jpeg = makeSample();
    const QString photoPath = dir.filePath(QStringLiteral("IMG_0001.jpg"));
    {
        QFile out(photoPath);
        out.open(QIODevice::WriteOnly);
        out.write(jpeg);
    }
    std::printf("sample: 4000x3000 JPEG, EXIF orientation 6, %.1f MB; %d runs, medians\n", jpeg.size() / 1e6, runs);

    // A channel that answers at once and counts what it was sent.
    MethodChannelRegistry registry;
    int printed = 0;
    registry.setHandler(kPrintingChannelName, [&](const QString &method, const QVariant &arguments, MethodResult result) {
        const QString printer = arguments.toMap().value(QStringLiteral("printerName")).toString();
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
            ++printed;
            return result.success(QVariant());
        }
        (void)printer;
        result.notImplemented();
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

    Photo photo;
    photo.id = QStringLiteral("0f3c9a7e-1d2b-4c5d-8e9f-a0b1c2d3e4f5");
    photo.fileId = photo.id;
    photo.eventcode = QStringLiteral("BENCH2026");
    photo.path = photoPath;
    photo.width = kPhotoW;
    photo.height = kPhotoH;
    photo.source = PhotoSource::cloud;
    db.store(QStringLiteral("photos")).put(photo.fileId, photo.toMap());
    PrintRoadOptions options;
    options.manual = true;

    std::vector<double> chainMs, roadMs;
    const QString link = controller->_buildQrUrl(qr, photo);
    for (int r = 0; r < runs; ++r) {
        // The image chain alone, as the image benchmark times it (synchronous, in memory).
        QElapsedTimer t;
        t.start();
        const image_steps::AutoCenterResult centered = image_steps::autoCenterImpl({jpeg, 1200, 1800});
        const QByteArray bled = image_steps::applyBleedImpl({*centered.imageBytes, kPaperW, kPaperH, kBleedMm, kBleedMm, 0, 0});
        const QByteArray png = image_steps::convertToPngImpl(bled);
        image_steps::QrCompositeParams params;
        params.imageBytes = png;
        params.qrText = link;
        const QByteArray out = image_steps::compositeQrImpl(params);
        chainMs.push_back(t.nsecsElapsed() / 1e6);
        (void)out;

        // The whole road, print call to channel call.
        const std::vector<Photo> one{photo};
        t.restart();
        const PrintRoadResult result = run(controller->print(one, 1, options));
        roadMs.push_back(t.nsecsElapsed() / 1e6);
        if (result.sent != 1) {
            std::fprintf(stderr, "the road did not print (sent %d, failed %d)\n", result.sent, result.failed);
            return 1;
        }
    }
    const double chain = median(chainMs), road = median(roadMs);
    std::printf("\n%-52s %10s\n", "", "ms");
    std::printf("%-52s %10.1f\n", "image chain alone (centre, bleed, PNG, QR)", chain);
    std::printf("%-52s %10.1f\n", "whole road, print call to channel (incl. 50 ms pause)", road);
    const double ratio = road / chain;
    std::printf("road / chain: %.2f (target: at most 1.50) %s\n", ratio, ratio <= 1.5 ? "OK" : "OVER TARGET");

    const int batch = 20;
    std::vector<Photo> photos;
    for (int i = 0; i < batch; ++i) {
        Photo p = photo;
        p.fileId = QStringLiteral("batch-%1").arg(i);
        photos.push_back(p);
    }
    QElapsedTimer t;
    t.start();
    const PrintRoadResult result = run(controller->print(photos, 1, options));
    const double seconds = t.nsecsElapsed() / 1e9;
    std::printf("batch of %d: %.1f s, %.1f photos per minute (sent %d)\n", batch, seconds, result.sent * 60.0 / seconds,
                result.sent);
    std::printf("working files left: %d\n", int(QDir(dir.path()).entryList({QStringLiteral("*.png")}, QDir::Files).size()));
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average: %s\n", load.readAll().trimmed().constData());
    controller->dispose();
    return printed == runs + batch ? 0 : 1;
}
