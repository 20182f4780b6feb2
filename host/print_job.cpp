#include "print_job.h"

#include "cups_printers.h"
#include "device_mode.h"
#include "imaging/image_ops.h"
#include "native_print_log.h"
#include "platform/png_writer.h"
#include "platform/print_limits.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTransform>

#include <optional>
#include <stdexcept>

namespace host {

namespace {

QString num(double v) { return QString::number(v, 'g', 6); }

QString hex(std::uint32_t v) { return QString::number(v, 16); }

QString pixelTriple(const uchar *rgb) {
    // The buffer holds red, green, blue; the log shows blue, green, red.
    return QStringLiteral("[%1,%2,%3]").arg(rgb[2]).arg(rgb[1]).arg(rgb[0]);
}

void logDeviceMode(const QString &prefix, const std::optional<DeviceMode> &mode) {
    if (!mode) {
        nativePrintLog(prefix + QStringLiteral(": NULL"));
        return;
    }
    nativePrintLog(prefix + QStringLiteral(": dmPaperSize=%1 dmPaperLength=%2 dmPaperWidth=%3 "
                                           "dmOrientation=%4 dmCopies=%5 dmFields=0x%6")
                                .arg(mode->paperSize)
                                .arg(mode->paperLength)
                                .arg(mode->paperWidth)
                                .arg(mode->orientation)
                                .arg(mode->copies)
                                .arg(hex(mode->fields)));
}

// The caller's settings with copies and paper written in, as the dispatcher prepares them.
std::optional<DeviceMode> callerDeviceMode(const PrintRequest &request) {
    if (request.configuration.size() < DeviceMode::kHeaderSize) {
        consoleLine(QStringLiteral("Insufficient data in configuration vector."));
        return std::nullopt;
    }
    QString why;
    auto mode = DeviceMode::fromBytes(request.configuration, &why);
    if (!mode) {
        consoleLine(QStringLiteral("Invalid configuration vector ignored: %1.").arg(why));
        return std::nullopt;
    }
    int copies = request.copies;
    if (copies < 1 || copies > kMaxPrintCopies) {
        const int capped = std::clamp(copies, 1, kMaxPrintCopies);
        nativePrintLog(QStringLiteral("Copies %1 out of range, using %2").arg(copies).arg(capped));
        copies = capped;
    }
    mode->fields |= DeviceMode::kCopiesField;
    mode->copies = std::int16_t(copies);
    if (request.size >= 0) {
        mode->fields |= DeviceMode::kPaperSizeField;
        mode->paperSize = std::uint16_t(request.size & 0xffff);
    }
    return mode;
}

struct JobSetup {
    QStringList log; // written once the image is known, in the order of a print's steps
    DeviceMode mode;
    const PaperEntry *paper = nullptr;
    std::int64_t pageWidth = 0, pageHeight = 0; // printable area in pixels, job orientation
    double pageWidthMm = 0, pageHeightMm = 0;   // the same in millimetres
};

// Printable area of the paper at the resolution, turned for a landscape job.
void pageSize(const PaperEntry *paper, int orientation, int dpiX, int dpiY, JobSetup &setup) {
    if (!paper) {
        setup.pageWidth = setup.pageHeight = 0;
        setup.pageWidthMm = setup.pageHeightMm = 0;
        return;
    }
    const bool landscape = orientation == 2;
    const double widthMm = (paper->width - paper->left - paper->right) / 100.0;
    const double lengthMm = (paper->length - paper->top - paper->bottom) / 100.0;
    setup.pageWidthMm = landscape ? lengthMm : widthMm;
    setup.pageHeightMm = landscape ? widthMm : lengthMm;
    setup.pageWidth = pixelsFor(setup.pageWidthMm, dpiX);
    setup.pageHeight = pixelsFor(setup.pageHeightMm, dpiY);
}

// The job's settings from the caller's (or the queue's defaults) and the orientation.
JobSetup prepareJob(const QueueInfo &queue, const std::optional<DeviceMode> &caller, int orientation,
                    int dpiX, int dpiY) {
    JobSetup setup;
    setup.mode = caller ? *caller : queue.defaultDeviceMode();
    DeviceMode &mode = setup.mode;
    if (mode.fields & DeviceMode::kPaperSizeField) {
        setup.paper = queue.paperByCode(mode.paperSize);
        if (!setup.paper)
            setup.log.append(QStringLiteral("[PrepDEVMODE] Paper code %1 is not a size of this printer")
                                 .arg(mode.paperSize));
    }
    if (!setup.paper)
        setup.paper = queue.paperByMedia(mode.option("media"));
    if (!setup.paper)
        setup.paper = queue.paperByMedia(queue.defaultMedia);
    if (setup.paper) {
        mode.setOption("media", setup.paper->media);
        mode.paperSize = std::uint16_t(setup.paper->code);
        mode.paperLength = std::int16_t(std::lround(setup.paper->length / 10.0));
        mode.paperWidth = std::int16_t(std::lround(setup.paper->width / 10.0));
    }
    const int current = (mode.fields & DeviceMode::kOrientationField)
                            ? (mode.orientation == 2 ? 2 : 1)
                            : queue.defaultOrientation;
    pageSize(setup.paper, current, dpiX, dpiY, setup);
    const int target = int(targetOrientation(orientation, setup.pageWidth, setup.pageHeight));
    if (target == current) {
        mode.fields |= DeviceMode::kOrientationField;
        mode.orientation = std::int16_t(target);
        setup.log.append(QStringLiteral("[PrepDEVMODE] Orientation unchanged (%1), using DEVMODE directly")
                             .arg(target));
    } else {
        mode.fields |= DeviceMode::kOrientationField;
        mode.orientation = std::int16_t(target);
        setup.log.append(QStringLiteral("[PrepDEVMODE] Orientation changed %1->%2")
                             .arg(caller ? caller->orientation : 0)
                             .arg(target));
        pageSize(setup.paper, target, dpiX, dpiY, setup);
    }
    return setup;
}

int finish(int result) {
    nativePrintLog(QStringLiteral("=== PRINT END (result=%1) ===").arg(result));
    return result;
}

void logRequest(const PrintRequest &request, const std::optional<DeviceMode> &caller) {
    nativePrintLog(QStringLiteral("=== PRINT START ==="));
    nativePrintLog(QStringLiteral("Printer: ") + request.printerName);
    nativePrintLog(QStringLiteral("Image: ") + request.imagePath);
    nativePrintLog(QStringLiteral("Margins (mm): T=%1 B=%2 L=%3 R=%4")
                       .arg(request.margins.top)
                       .arg(request.margins.bottom)
                       .arg(request.margins.left)
                       .arg(request.margins.right));
    nativePrintLog(QStringLiteral("Orientation: %1").arg(request.orientation));
    logDeviceMode(QStringLiteral("Caller DEVMODE"), caller);
}

// The image file can be decoded and is not too large; its declared size (invalid when its
// header does not say) into *declared.
int checkImage(QImageReader &reader, QSize *declared) {
    reader.setAutoTransform(false);
    if (!reader.canRead()) {
        nativePrintLog(QStringLiteral("ERROR: No decoder for image: ") + reader.errorString());
        return PrintImageUnopenable;
    }
    *declared = reader.size();
    if (declared->isValid() && qint64(declared->width()) * declared->height() > kMaxImagePixels) {
        nativePrintLog(QStringLiteral("ERROR: Image too large: %1x%2")
                           .arg(declared->width())
                           .arg(declared->height()));
        return PrintFrameUnreadable;
    }
    return PrintOk;
}

// The printer's queue and the page the job prints on. The job's paper points into the
// queue's list, so a plan stays where it was made.
struct PagePlan {
    PagePlan() = default;
    PagePlan(const PagePlan &) = delete;
    PagePlan &operator=(const PagePlan &) = delete;

    QueueInfo queue;
    QueueLookup lookup = QueueLookup::NoQueue;
    int dpiX = 0, dpiY = 0;
    bool noResolution = false; // the queue reports none: 300 dpi is assumed
    JobSetup setup;
    QString lowered; // why the page is composed below the printer's resolution
    MarginPixels margins;
};

void planPage(const PrintRequest &request, const std::optional<DeviceMode> &caller, PagePlan &plan) {
    const QueueInfo &queue = plan.queue;
    plan.lookup = queryQueue(request.printerName, &plan.queue);
    plan.dpiX = queue.dpiX;
    plan.dpiY = queue.dpiY;
    plan.noResolution = plan.dpiX <= 0 || plan.dpiY <= 0;
    if (plan.noResolution)
        plan.dpiX = plan.dpiY = 300;
    if (plan.lookup == QueueLookup::Found) {
        plan.setup = prepareJob(queue, caller, request.orientation, plan.dpiX, plan.dpiY);
        // A fine or large-format queue would need gigabytes for the page: compose it at
        // a resolution that keeps it within bounds; the printer scales it to fit.
        const Resolution bounded =
            boundResolution(plan.setup.pageWidthMm, plan.setup.pageHeightMm, {plan.dpiX, plan.dpiY});
        if (bounded != Resolution{plan.dpiX, plan.dpiY}) {
            plan.lowered =
                QStringLiteral("Page of %1x%2 pixels at %3x%4 dpi is over %5 megapixels, composing it at %6x%7 dpi")
                    .arg(plan.setup.pageWidth)
                    .arg(plan.setup.pageHeight)
                    .arg(plan.dpiX)
                    .arg(plan.dpiY)
                    .arg(kMaxPagePixels / 1'000'000)
                    .arg(bounded.x)
                    .arg(bounded.y);
            plan.dpiX = bounded.x;
            plan.dpiY = bounded.y;
            plan.setup = prepareJob(queue, caller, request.orientation, plan.dpiX, plan.dpiY);
        }
    }
    plan.margins = marginPixels(request.margins, plan.dpiX, plan.dpiY);
}

// A photo larger than the page is decoded straight at the size it prints at.
void decodeAtPrintedSize(QImageReader &reader, QSize declared, const PagePlan &plan) {
    const JobSetup &setup = plan.setup;
    const TurnDecision planned = decideTurn(declared.width(), declared.height(), setup.pageWidth, setup.pageHeight);
    const int w = planned.rotate ? declared.height() : declared.width();
    const int h = planned.rotate ? declared.width() : declared.height();
    const Placement fit = fitAndCentre(w, h, setup.pageWidth, setup.pageHeight, plan.margins);
    if (!fit.empty && fit.scale < 1.0 && fit.width > 0 && fit.height > 0)
        reader.setScaledSize(planned.rotate ? QSize(int(fit.height), int(fit.width))
                                            : QSize(int(fit.width), int(fit.height)));
}

int readImage(QImageReader &reader, QImage *image) {
    image_ops::raiseImageAllocationLimit(); // 100 megapixels of 32-bit pixels
    *image = reader.read();
    if (image->isNull()) {
        nativePrintLog(QStringLiteral("ERROR: Cannot read image frame: ") + reader.errorString());
        return PrintFrameUnreadable;
    }
    return PrintOk;
}

int queueProblem(QueueLookup lookup, const PrintRequest &request) {
    switch (lookup) {
    case QueueLookup::NoQueue:
        nativePrintLog(QStringLiteral("ERROR: No printer named ") + request.printerName);
        return PrintNoSuchPrinter;
    case QueueLookup::Unreachable:
        nativePrintLog(QStringLiteral("ERROR: The CUPS scheduler cannot be reached"));
        return PrintJobNotStarted;
    case QueueLookup::Found:
        break;
    }
    return PrintOk;
}

// The page's settings in the log; refused when the margins leave no printable area.
int logPage(const PrintRequest &request, const PagePlan &plan) {
    const JobSetup &setup = plan.setup;
    if (plan.noResolution)
        nativePrintLog(QStringLiteral("Printer reports no resolution, using 300x300"));
    if (!plan.lowered.isEmpty())
        nativePrintLog(plan.lowered);
    if (request.margins.top < 0 || request.margins.bottom < 0 || request.margins.left < 0 || request.margins.right < 0)
        nativePrintLog(QStringLiteral("Negative margins count as 0"));
    for (const QString &line : std::as_const(setup.log))
        nativePrintLog(line);

    const MarginPixels &margins = plan.margins;
    const Placement fit0 = fitAndCentre(1, 1, setup.pageWidth, setup.pageHeight, margins);
    nativePrintLog(QStringLiteral("DPI: %1x%2").arg(plan.dpiX).arg(plan.dpiY));
    nativePrintLog(QStringLiteral("Device caps: %1x%2").arg(setup.pageWidth).arg(setup.pageHeight));
    nativePrintLog(QStringLiteral("Margins (px): T=%1 B=%2 L=%3 R=%4")
                       .arg(margins.top)
                       .arg(margins.bottom)
                       .arg(margins.left)
                       .arg(margins.right));
    nativePrintLog(QStringLiteral("Printable area: %1x%2").arg(num(fit0.usableWidth), num(fit0.usableHeight)));
    if (fit0.usableWidth <= 0 || fit0.usableHeight <= 0) {
        nativePrintLog(QStringLiteral("ERROR: Printable area is zero or negative!"));
        return PrintNoPrintableArea;
    }
    nativePrintLog(QStringLiteral("DEVMODE dmOrientation: %1 (1=PORTRAIT, 2=LANDSCAPE)").arg(setup.mode.orientation));
    nativePrintLog(QStringLiteral("DEVMODE after prep: dmPaperSize=%1 dmPaperLength=%2 dmPaperWidth=%3 dmFields=0x%4")
                       .arg(setup.mode.paperSize)
                       .arg(setup.mode.paperLength)
                       .arg(setup.mode.paperWidth)
                       .arg(hex(setup.mode.fields)));
    return PrintOk;
}

// A quarter turn clockwise when the image's shape differs from the page's.
TurnDecision turnToPage(QImage &image, QSize source, const JobSetup &setup) {
    const TurnDecision turn = decideTurn(source.width(), source.height(), setup.pageWidth, setup.pageHeight);
    if (!turn.square) {
        nativePrintLog(QStringLiteral("Image aspect: %1 (landscape=%2)").arg(num(turn.imageAspect)).arg(int(turn.imageLandscape)));
        nativePrintLog(QStringLiteral("Page aspect: %1 (landscape=%2)").arg(num(turn.pageAspect)).arg(int(turn.pageLandscape)));
        if (turn.rotate)
            nativePrintLog(QStringLiteral("Rotating: image/page orientation mismatch"));
    }
    nativePrintLog(QStringLiteral("shouldRotate: ") + (turn.rotate ? QStringLiteral("YES") : QStringLiteral("NO")));
    if (turn.rotate) {
        QImage turned = image.transformed(QTransform().rotate(90));
        if (!turned.isNull())
            image = std::move(turned);
    }
    return turn;
}

// Where the photo goes on the page: fitted inside the margins and centred, from the
// photo's own size however it was decoded.
Placement placeOnPage(QSize source, const TurnDecision &turn, const PagePlan &plan) {
    const int W = turn.rotate ? source.height() : source.width();
    const int H = turn.rotate ? source.width() : source.height();
    const Placement fit = fitAndCentre(W, H, plan.setup.pageWidth, plan.setup.pageHeight, plan.margins);
    const qsizetype stride = (qsizetype(3) * W + 3) & ~qsizetype(3); // 24-bit rows, 4-byte aligned
    nativePrintLog(QStringLiteral("After conversion: %1x%2").arg(W).arg(H));
    nativePrintLog(QStringLiteral("Scale: %1, Scaled: %2x%3").arg(num(fit.scale)).arg(fit.width).arg(fit.height));
    nativePrintLog(QStringLiteral("Position: x=%1 y=%2").arg(fit.x).arg(fit.y));
    nativePrintLog(QStringLiteral("Stride: %1 bytes (width=%2, expected=%3 + padding=%4)")
                       .arg(stride)
                       .arg(W)
                       .arg(3 * W)
                       .arg(stride - 3 * W));
    return fit;
}

// Diagnostics on the pixels as decoded.
void logPixels(const QImage &converted) {
    const uchar *bits = converted.constBits();
    const qsizetype total = converted.sizeInBytes();
    const qsizetype decodedStride = converted.bytesPerLine();
    bool allZero = true;
    for (qsizetype i = 0; i < std::min<qsizetype>(total, 1000) && allZero; ++i)
        allZero = bits[i] == 0;
    if (allZero)
        nativePrintLog(QStringLiteral("WARNING: Pixel buffer appears empty after CopyPixels!"));
    if (total >= 9)
        nativePrintLog(QStringLiteral("Corner pixels (BGR): %1 %2 %3")
                           .arg(pixelTriple(bits), pixelTriple(bits + 3), pixelTriple(bits + 6)));
    const qsizetype centre = qsizetype(converted.height() / 2) * decodedStride + qsizetype(converted.width() / 2) * 3;
    if (centre + 8 < total)
        nativePrintLog(QStringLiteral("Center pixels (BGR): %1 %2 %3")
                           .arg(pixelTriple(bits + centre), pixelTriple(bits + centre + 3),
                                pixelTriple(bits + centre + 6)));
}

// The page: the printable area at the printer's resolution, white where the photo is not.
// The converted photo is let go as soon as its scaled copy is made.
int composePage(QImage converted, const Placement &fit, const PagePlan &plan, QImage *pageOut) {
    QImage page(int(plan.setup.pageWidth), int(plan.setup.pageHeight), QImage::Format_RGB888);
    if (page.isNull()) {
        nativePrintLog(QStringLiteral("ERROR: Cannot allocate the page"));
        return PrintPageUnavailable;
    }
    page.fill(Qt::white);
    page.setDotsPerMeterX(plan.dpiX * 10000 / 254);
    page.setDotsPerMeterY(plan.dpiY * 10000 / 254);
    nativePrintLog(QStringLiteral("Drawing image onto the page..."));
    const QImage scaled = (fit.width == converted.width() && fit.height == converted.height())
                              ? converted
                              : converted.scaled(int(fit.width), int(fit.height), Qt::IgnoreAspectRatio,
                                                 Qt::SmoothTransformation);
    converted = QImage();
    QPainter painter;
    if (scaled.isNull() || !painter.begin(&page)) {
        nativePrintLog(QStringLiteral("ERROR: Drawing the image failed"));
        return finish(PrintDrawFailed);
    }
    painter.drawImage(QPoint(int(fit.x), int(fit.y)), scaled);
    painter.end();
    *pageOut = std::move(page);
    return PrintOk;
}

// The station's own PNG encoder: deflate level 6 spread over the cores; the page keeps its
// resolution. The page is let go once encoded.
int encodePage(QImage page, QByteArray *document) {
    try {
        *document = png_writer::encodePng(page, 6, parallel::Priority::urgent, true);
    } catch (const std::exception &e) {
        nativePrintLog(QStringLiteral("ERROR: Cannot encode the page: ") + QString::fromUtf8(e.what()));
        return PrintPageUnavailable;
    }
    return PrintOk;
}

// One page to CUPS as the job "Velloway Photo", with the paper, copies, orientation and
// the caller's job choices.
int submitPage(const PrintRequest &request, const JobSetup &setup, QByteArray document) {
    JobSubmission job;
    job.printerName = request.printerName;
    job.title = QStringLiteral("Velloway Photo");
    job.documentFormat = "image/png";
    job.document = std::move(document);
    if (setup.paper)
        job.options.append({"media", setup.paper->media});
    if (setup.mode.fields & DeviceMode::kCopiesField)
        job.options.append({"copies", QByteArray::number(std::max<int>(1, setup.mode.copies))});
    job.options.append({QByteArray("orientation-requested"), QByteArray(setup.mode.orientation == 2 ? "4" : "3")});
    job.options.append({QByteArray("print-scaling"), QByteArray("fit")});
    for (const auto &[name, value] : setup.mode.options)
        if (isJobChoiceOption(name))
            job.options.append({name, value});

    int jobId = 0;
    const int submitted = submitJob(job, &jobId);
    if (submitted == PrintNoSuchPrinter) {
        nativePrintLog(QStringLiteral("ERROR: No printer named ") + request.printerName);
        return PrintNoSuchPrinter;
    }
    if (submitted != PrintOk)
        return submitted;
    nativePrintLog(QStringLiteral("CUPS job %1 accepted (%2 bytes)").arg(jobId).arg(job.document.size()));
    return finish(PrintOk);
}

} // namespace

int printImage(const PrintRequest &request) {
    const std::optional<DeviceMode> caller = callerDeviceMode(request);
    logRequest(request, caller);

    // Decode. EXIF orientation is not applied here: the app hands over upright pixels.
    if (request.imagePath.isEmpty() || !QFileInfo(request.imagePath).isFile()) {
        nativePrintLog(QStringLiteral("ERROR: Cannot open image file"));
        return PrintImageUnopenable;
    }
    QImageReader reader(request.imagePath);
    QSize declared;
    if (const int refused = checkImage(reader, &declared); refused != PrintOk)
        return refused;
    // Ask for the printer before decoding, so that a photo larger than the page is decoded
    // straight at the size it prints at; image failures still take precedence below.
    PagePlan plan;
    planPage(request, caller, plan);
    if (plan.lookup == QueueLookup::Found && declared.isValid())
        decodeAtPrintedSize(reader, declared, plan);
    QImage image;
    if (const int failed = readImage(reader, &image); failed != PrintOk)
        return failed;
    // Geometry and the log speak of the photo's own size, whatever size it was decoded at.
    const QSize source = declared.isValid() ? declared : image.size();
    nativePrintLog(QStringLiteral("Image dimensions: %1x%2").arg(source.width()).arg(source.height()));

    if (const int missing = queueProblem(plan.lookup, request); missing != PrintOk)
        return missing;
    if (const int empty = logPage(request, plan); empty != PrintOk)
        return empty;
    const TurnDecision turn = turnToPage(image, source, plan.setup);

    // 24-bit colour; an alpha channel is dropped, not blended.
    QImage converted = image.convertToFormat(QImage::Format_RGB888);
    image = QImage();
    if (converted.isNull()) {
        nativePrintLog(QStringLiteral("ERROR: Cannot convert image to 24-bit colour"));
        return PrintConversionFailed;
    }
    const Placement fit = placeOnPage(source, turn, plan);
    logPixels(converted);

    QImage page;
    if (const int failed = composePage(std::move(converted), fit, plan, &page); failed != PrintOk)
        return failed;
    QByteArray document;
    if (const int failed = encodePage(std::move(page), &document); failed != PrintOk)
        return failed;
    return submitPage(request, plan.setup, std::move(document));
}

} // namespace host
