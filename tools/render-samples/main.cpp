// velloway-render-samples OUTDIR [PHOTO]
//
// Writes what the station's image work makes into OUTDIR: each image step's output for a
// sample photo (PHOTO, or a made-up 1600 x 1200 JPEG with EXIF orientation 6), a
// calibration sheet, a confirmation page and a photo pass, with the step logs on stdout.
#include "imaging/calibration_print.h"
#include "imaging/confirmation_print.h"
#include "imaging/image_steps.h"
#include "imaging/photo_pass.h"
#include "tools/run_task.h"
#include "platform/log.h"
#include "tests/support/sample_photo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

QByteArray samplePhoto() {
    // A 1600 x 1200 landscape frame stored sideways: orientation 6 turns it upright.
    QImage image(1600, 1200, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 1600, 1200);
    sky.setColorAt(0, QColor(40, 110, 190));
    sky.setColorAt(1, QColor(250, 200, 120));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(250, 240, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(1200, 300), 150, 150);
    p.setBrush(QColor(30, 80, 40));
    p.drawRect(0, 850, 1600, 350);
    p.setPen(Qt::white);
    QFont font;
    font.setPixelSize(120);
    p.setFont(font);
    p.drawText(QRect(0, 900, 1600, 300), Qt::AlignCenter, QStringLiteral("stored sideways"));
    p.end();
    return sample_photo::withExifOrientation(sample_photo::jpegBytes(image, 90), 6);
}

bool write(const QDir &dir, const QString &name, const QByteArray &bytes) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(file.fileName()));
    return true;
}

bool moveInto(const QDir &dir, const std::optional<QString> &file, const QString &name) {
    if (!file) {
        std::fprintf(stderr, "%s: generation failed\n", qPrintable(name));
        return false;
    }
    QFile::remove(dir.filePath(name));
    if (!QFile::rename(*file, dir.filePath(name)) &&
        !(QFile::copy(*file, dir.filePath(name)) && QFile::remove(*file))) {
        std::fprintf(stderr, "cannot move %s\n", qPrintable(*file));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(dir.filePath(name)));
    return true;
}

// The tool itself; its objects are gone when it returns.
int run() {
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: velloway-render-samples OUTDIR [PHOTO]\n");
        return 2;
    }
    QDir dir(args[1]);
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(args[1]));
        return 1;
    }
    QByteArray photo;
    if (args.size() == 3) {
        QFile in(args[2]);
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args[2]));
            return 1;
        }
        photo = in.readAll();
    } else {
        photo = samplePhoto();
    }
    bool ok = write(dir, QStringLiteral("photo.jpg"), photo);

    try {
        using namespace image_steps;
        ok &= write(dir, QStringLiteral("rotated-photo.png"), rotateImage90Impl(photo));
        ok &= write(dir, QStringLiteral("doubled-photo.png"), doubleThenCenterCropImpl({photo, false, 1200.0 / 1800.0}));
        const AutoCenterResult centered = autoCenterImpl({photo, 1200, 1800});
        std::printf("[print] %s\n", qPrintable(centered.log));
        const QByteArray current = centered.imageBytes.value_or(convertToPngImpl(photo));
        if (centered.imageBytes)
            ok &= write(dir, QStringLiteral("centered-photo.png"), current);
        const QByteArray bled = applyBleedImpl({current, 101.6, 152.4, 2, 2, 0, 0});
        ok &= write(dir, QStringLiteral("bleed-centered-photo.png"), bled);
        ok &= write(dir, QStringLiteral("adjusted-centered-photo.png"), applySimpleAdjustmentImpl({current, -20, 10, 0}));
        const QByteArray print = convertToPngImpl(bled);
        ok &= write(dir, QStringLiteral("print-bleed-centered-photo.png"), print);
        QrCompositeParams qr;
        qr.imageBytes = print;
        qr.qrText = QStringLiteral("https://share.quillon.app/DEMO2026");
        ok &= write(dir, QStringLiteral("qr-print-bleed-centered-photo.png"), compositeQrImpl(qr));
        qr.stripLayout = QStringLiteral("horizontal");
        ok &= write(dir, QStringLiteral("qr-strip-horizontal.png"), compositeQrImpl(qr));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "image step failed: %s\n", e.what());
        return 1;
    }

    ok &= moveInto(dir, QCoro::waitFor(CalibrationPrint::generate(1800, 1200)), QStringLiteral("calibration-1200x1800.png"));

    std::map<PrintMode, std::vector<PrintSize>> sizes;
    sizes[PrintMode::normal].push_back(PrintSize(QStringLiteral("4x6"), QStringLiteral("256"), 101.6, 152.4));
    sizes[PrintMode::normal].push_back(PrintSize(QStringLiteral("5x7"), QStringLiteral("257"), 127, 177.8));
    sizes[PrintMode::strip].push_back(PrintSize(QStringLiteral("2x6"), QStringLiteral("258"), 50.8, 152.4));
    const PrintSize fourBySix(QStringLiteral("4x6"), QStringLiteral("256"), 101.6, 152.4);
    ok &= moveInto(dir,
                   QCoro::waitFor(ConfirmationPrint::generate(sizes, QStringLiteral("1.0.0.1"), {300, 300}, fourBySix,
                                                              Printer{QStringLiteral("DNP DS620")})),
                   QStringLiteral("confirmation-print.png"));

    PhotoPassConfig design;
    PassLayer badge;
    badge.type = LayerType::paidBadge;
    badge.label = QStringLiteral("Paid");
    badge.x = 0.1, badge.y = 0.72, badge.width = 0.8, badge.height = 0.06;
    badge.color = 0xFF2E7D32;
    design.layers.push_back(badge);
    PassLayer stamp;
    stamp.type = LayerType::timestamp;
    stamp.x = 0.1, stamp.y = 0.8, stamp.width = 0.8, stamp.height = 0.05;
    stamp.fontSize = 0.025;
    stamp.color = 0xFF505050;
    design.layers.push_back(stamp);
    const PhotoPassGroupData groups = PhotoPass::generateGroupData(design, {});
    for (const auto &[id, data] : groups)
        std::printf("pass code %s -> %s\n", qPrintable(data.code), qPrintable(photo_pass::passLink(QStringLiteral("DEMO2026"), data, true)));
    ok &= moveInto(dir, QCoro::waitFor(PhotoPass::generate(design, {300, 300}, QStringLiteral("DEMO2026"), true, fourBySix, groups)),
                   QStringLiteral("photo-pass.png"));
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) { return offscreenToolMain(argc, argv, run); }
