// The image work of one print, timed: a 12-megapixel phone JPEG (4000 x 3000, EXIF
// orientation 6) through the upright turn, auto-centre onto a 1200 x 1800 canvas, bleed,
// PNG conversion and the QR overlay; then the same chain with the vips command-line tool.
// Prints the median time of each step and of the chain, the ratio to vips and peak memory;
// and how fast a received picture has its padding left out.
//
//   bench_images [--runs N]
#include "imaging/image_ops.h"
#include "imaging/image_steps.h"
#include "imaging/photo_pass.h"
#include "platform/log.h"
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

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace {

constexpr int kPhotoW = 4000, kPhotoH = 3000;
constexpr int kCanvasW = 1200, kCanvasH = 1800;
constexpr double kPaperW = 101.6, kPaperH = 152.4, kBleedMm = 1.0;
const QString kLink = QStringLiteral("https://share.quillon.app/BENCH2026/0f3c9a7e-1d2b-4c5d-8e9f-a0b1c2d3e4f5");

// A phone photo stored sideways: EXIF orientation 6 (turn a quarter clockwise to view).
QByteArray makeSample() {
    const QImage photo = sample_photo::wavyPhoto(kPhotoW, kPhotoH, 2026);
    return sample_photo::withExifOrientation(sample_photo::jpegBytes(photo, 90), 6);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long peakKiB(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

struct Steps {
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> ms;
    void add(const std::string &name, double value) {
        if (!ms.count(name))
            order.push_back(name);
        ms[name].push_back(value);
    }
};

bool runVips(const QStringList &args, double *ms) {
    QElapsedTimer timer;
    timer.start();
    QProcess vips;
    vips.start(QStringLiteral("vips"), args);
    if (!vips.waitForFinished(120000) || vips.exitStatus() != QProcess::NormalExit || vips.exitCode() != 0) {
        std::fprintf(stderr, "vips %s failed: %s\n", args.join(' ').toUtf8().constData(),
                     vips.readAllStandardError().constData());
        return false;
    }
    *ms = timer.nsecsElapsed() / 1e6;
    return true;
}

// The vips chain, in a child process: prints its step table and "VIPS_CHAIN_MS=".
int vipsChain(const QString &photoPath, const QString &dirPath, int runs) {
    QDir dir(dirPath);
    // The same geometry as our steps on this photo (3000 x 4000 once upright); nothing is
    // decoded here, so the peak memory below is that of the vips commands.
    const QSize upright(3000, 4000);
    const double factor = std::min(double(kCanvasW) / upright.width(), double(kCanvasH) / upright.height());
    const int sw = int(std::lround(upright.width() * factor)), sh = int(std::lround(upright.height() * factor));
    const double f = std::max((2 * kBleedMm + kPaperW) / kPaperW, (2 * kBleedMm + kPaperH) / kPaperH);
    const int bw = int(std::lround(kCanvasW * f)), bh = int(std::lround(kCanvasH * f));
    const int mx = int(std::lround((bw - kCanvasW) / 2.0)), my = int(std::lround((bh - kCanvasH) / 2.0));
    const std::vector<image_steps::QrRect> qrRects = image_steps::qrCodeRects(kCanvasW, kCanvasH, {});
    const QString qrPath = dir.filePath(QStringLiteral("qr.png"));
    renderQrCode(kLink, qrRects[0].width, QStringLiteral("M")).save(qrPath);

    const QString png = QStringLiteral("[compression=6,filter=paeth,strip]");
    const auto path = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    Steps vips;
    for (int r = 0; r < runs; ++r) {
        double a, b, c, d, e, g, h, i;
        if (!runVips({"autorot", photoPath, path("up.v")}, &a) ||
            !runVips({"resize", path("up.v"), path("small.v"), QString::number(double(sw) / upright.width(), 'g', 10),
                      "--vscale", QString::number(double(sh) / upright.height(), 'g', 10), "--kernel", "linear"}, &b) ||
            !runVips({"embed", path("small.v"), path("centered.png") + png, QString::number((kCanvasW - sw) / 2),
                      QString::number((kCanvasH - sh) / 2), QString::number(kCanvasW), QString::number(kCanvasH),
                      "--extend", "white"}, &c) ||
            !runVips({"resize", path("centered.png"), path("big.v"), QString::number(double(bw) / kCanvasW, 'g', 10),
                      "--vscale", QString::number(double(bh) / kCanvasH, 'g', 10), "--kernel", "cubic"}, &d) ||
            !runVips({"crop", path("big.v"), path("bleed.png") + png, QString::number(mx), QString::number(my),
                      QString::number(kCanvasW), QString::number(kCanvasH)}, &e) ||
            !runVips({"copy", path("bleed.png"), path("print.png") + png}, &g) ||
            !runVips({"insert", path("print.png"), qrPath, path("qr-print.png") + png, QString::number(qrRects[0].x),
                      QString::number(qrRects[0].y)}, &h))
            return 1;
        i = a + b + c + d + e + g + h;
        vips.add("upright turn (autorot)", a);
        vips.add("auto-centre (resize, embed, PNG)", b + c);
        vips.add("bleed (resize, crop, PNG)", d + e);
        vips.add("PNG conversion (copy)", g);
        vips.add("QR overlay (insert)", h);
        vips.add("chain", i);
    }
    std::printf("\n%-44s %10s\n", "vips step (one process per command)", "ms");
    for (const std::string &name : vips.order)
        std::printf("%-44s %10.1f\n", name.c_str(), median(vips.ms[name]));
    std::printf("%-44s %10.1f MiB (largest command)\n", "peak memory (RSS)", peakKiB(RUSAGE_CHILDREN) / 1024.0);

    std::printf("VIPS_CHAIN_MS=%f\n", median(vips.ms["chain"]));
    return 0;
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

    // The sample is made in a child run so this process's peak memory is the chain's.
    QTemporaryDir dir;
    const QString photoPath = dir.filePath(QStringLiteral("photo.jpg"));
    if (const int i = int(args.indexOf(QStringLiteral("--vips-chain"))); i > 0 && i + 3 < args.size())
        return vipsChain(args[i + 1], args[i + 2], args[i + 3].toInt());
    if (args.contains(QStringLiteral("--make-sample"))) {
        QFile out(args.last());
        out.open(QIODevice::WriteOnly);
        out.write(makeSample());
        return 0;
    }
    if (QProcess::execute(QCoreApplication::applicationFilePath(), {QStringLiteral("--make-sample"), photoPath}) != 0) {
        std::fprintf(stderr, "could not make the sample photo\n");
        return 1;
    }
    QFile photoFile(photoPath);
    photoFile.open(QIODevice::ReadOnly);
    const QByteArray jpeg = photoFile.readAll();
    photoFile.close();
    std::printf("sample: 4000x3000 JPEG, EXIF orientation 6, %.1f MB; %d runs, medians\n", jpeg.size() / 1e6, runs);

    // ---------------------------------------------------------------- our chain
    Steps ours;
    QByteArray lastOutput;
    const long baseline = peakKiB(RUSAGE_SELF);
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const QImage upright = image_ops::decode(jpeg);
        const double decodeUpright = t.nsecsElapsed() / 1e6;
        (void)upright;
        ours.add("decode with upright turn (inside auto-centre)", decodeUpright);

        QElapsedTimer chain;
        chain.start();
        t.restart();
        const image_steps::AutoCenterResult centered = image_steps::autoCenterImpl({jpeg, kCanvasW, kCanvasH});
        ours.add("auto-centre (decode, turn, resize, PNG)", t.nsecsElapsed() / 1e6);
        if (!centered.imageBytes) {
            std::fprintf(stderr, "auto-centre gave no image: %s\n", centered.log.toUtf8().constData());
            return 1;
        }
        t.restart();
        const QByteArray bled = image_steps::applyBleedImpl({*centered.imageBytes, kPaperW, kPaperH, kBleedMm, kBleedMm, 0, 0});
        ours.add("bleed", t.nsecsElapsed() / 1e6);
        t.restart();
        const QByteArray png = image_steps::convertToPngImpl(bled);
        ours.add("PNG conversion", t.nsecsElapsed() / 1e6);
        t.restart();
        image_steps::QrCompositeParams qr;
        qr.imageBytes = png;
        qr.qrText = kLink;
        lastOutput = image_steps::compositeQrImpl(qr);
        ours.add("QR overlay", t.nsecsElapsed() / 1e6);
        ours.add("chain", chain.nsecsElapsed() / 1e6);
    }
    const long oursPeak = peakKiB(RUSAGE_SELF);

    std::printf("\n%-44s %10s\n", "velloway step", "ms");
    for (const std::string &name : ours.order)
        std::printf("%-44s %10.1f\n", name.c_str(), median(ours.ms[name]));
    std::printf("%-44s %10.1f MiB (%.1f MiB before the chain)\n", "peak memory (RSS)", oursPeak / 1024.0, baseline / 1024.0);

    // ---------------------------------------------------------------- received picture
    // What a phone's picture keeps on disk (image_ops::pictureOnly): the sample as sent, and
    // with 64 MiB of comment segments stuffed inside it.
    QByteArray stuffed = jpeg.left(2);
    const QByteArray comment = QByteArray("\xFF\xFE\xFF\xFF", 4) + QByteArray(65533, 'c');
    for (int i = 0; i < 1024; ++i)
        stuffed += comment;
    stuffed += jpeg.mid(2);
    std::printf("\n%-44s %10s %10s %12s\n", "received picture, padding left out", "ms", "MB/s", "kept bytes");
    const std::pair<const char *, const QByteArray *> samples[] = {{"phone JPEG as sent", &jpeg},
                                                                   {"with 64 MiB of comments", &stuffed}};
    for (const auto &[name, sent] : samples) {
        std::vector<double> ms;
        qsizetype kept = 0;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            t.start();
            const std::optional<QByteArray> picture = image_ops::pictureOnly(*sent);
            ms.push_back(t.nsecsElapsed() / 1e6);
            kept = picture ? picture->size() : -1;
        }
        const double m = median(ms);
        std::printf("%-44s %10.2f %10.0f %12lld\n", name, m, sent->size() / 1e3 / std::max(m, 1e-3), qlonglong(kept));
    }

    // ---------------------------------------------------------------- vips chain
    // Run from a child of its own so its peak memory is that of the vips commands alone.
    if (QStandardPaths::findExecutable(QStringLiteral("vips")).isEmpty()) {
        std::printf("\nvips not installed (libvips-tools): no comparison\n");
        return 0;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--vips-chain"), photoPath, dir.path(), QString::number(runs)});
    child.waitForFinished(-1);
    double vipsChain = 0;
    std::printf("\n");
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("VIPS_CHAIN_MS="))
            vipsChain = line.mid(14).toDouble();
        else if (!line.isEmpty())
            std::printf("%s\n", line.constData());
    }
    if (child.exitCode() != 0 || vipsChain <= 0) {
        std::fprintf(stderr, "the vips chain failed\n");
        return 1;
    }
    const double ratio = median(ours.ms["chain"]) / vipsChain;
    std::printf("\nchain ratio velloway / vips: %.2f (target: at most 2.00) %s\n", ratio, ratio <= 2.0 ? "OK" : "OVER TARGET");
    std::printf("output: %d bytes PNG\n", int(lastOutput.size()));
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly)) // timings on a busy machine run long for both sides
        std::printf("load average: %s\n", load.readAll().trimmed().constData());
    return 0;
}
