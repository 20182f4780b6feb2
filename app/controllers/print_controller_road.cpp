// The print road: from a stored photo to one "print" call on the printing channel.
//
// For each photo: printer (pool routing or the selected one), size overrides or the
// auto-spoof table, per-printer turns, size matching (strips doubled two to a sheet),
// centring on the paper's pixel canvas, bleed or pixel adjustment, PNG conversion, QR
// overlay, print, one usage event per copy and the last-print fields on the photo record.
//
// Working files sit beside the photo, each named by the step's prefix and the name of the
// file it was made from. The first one of a call also carries the call's tag
// ("centered-IMG_1-3f9c01ab.png"), so two calls printing the same photo never share a file;
// every working file a failed call wrote is removed again.
//
// Pixels never touch the app's thread: each step runs on a worker. The image stays decoded
// in memory from one step to the next. Only the last working file, the one printed, is
// encoded (PNG, Paeth, level 6) and written on the road's way, with every core; the
// earlier ones go to background writers once it is on disk, and are removed when written,
// while the next photo of the call goes on. Rows an earlier file shares with the printed
// one (all but the QR code's) take over its deflated bands instead of being encoded again.
// Every working file is on disk, complete, before it is removed, and none outlives the
// call, whether it printed or failed.

#include "controllers/print_controller.h"
#include "controllers/print_matching.h"
#include "controllers/print_pool_controller.h"

#include "services/analytics.h"
#include "imaging/image_ops.h"
#include "imaging/image_steps.h"
#include "models/model_json.h"
#include "models/size_override.h"
#include "platform/app_error.h"
#include "platform/await_until.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/log.h"
#include "platform/parallel.h"
#include "platform/png_writer.h"
#include "platform/worker.h"
#include "printers/printers_windows.h"
#include "utils.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <deque>

using nlohmann::ordered_json;

namespace {

const QString kLogName = QStringLiteral("print_controller@print");
constexpr qint64 kDuplicateWindowMs = 30'000;
constexpr int kDuplicateSeconds = 30;
constexpr int kMaxRecentlyPrinted = 1000;
constexpr std::chrono::milliseconds kPauseBeforeCheck{50};
// Where QR links point when main gave no share-site address.
const QString kProductionShareSite = QStringLiteral("https://") + QString::fromLatin1(kShareSiteHost);

// Prefixes of the working files, one per step.
const QString kRotated = QStringLiteral("rotated-");
const QString kLandscapeRotated = QStringLiteral("landscape-rotated-");
const QString kPortraitRotated = QStringLiteral("portrait-rotated-");
const QString kDoubled = QStringLiteral("doubled-");
const QString kCentered = QStringLiteral("centered-");
const QString kBleed = QStringLiteral("bleed-");
const QString kAdjusted = QStringLiteral("adjusted-");
const QString kPrint = QStringLiteral("print-");
const QString kQr = QStringLiteral("qr-");

// The controller went away while a call waited: stop without touching it.
struct ControllerGone {};

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString realOrNull(const std::optional<double> &value) {
    return value ? model_json::realText(*value) : QStringLiteral("null");
}
QString intOrNull(const std::optional<int> &value) {
    return value ? QString::number(*value) : QStringLiteral("null");
}

// W / H as the road compares it: a real division (x/0 is infinite, 0/0 is no number).
double ratio(double width, double height) { return width / height; }

// The operator's text for a failure that ended the call.
QString failureMessage(const std::exception &e) {
    if (const auto *channel = dynamic_cast<const PrintingChannelError *>(&e);
        channel && channel->code() == QLatin1String("PRINT_ERROR")) {
        bool ok = false;
        const int code = channel->details().toInt(&ok);
        const QString details = ok ? QString::number(code) : channel->details().toString();
        if (ok) {
            switch (code) {
            case 1: return QStringLiteral("Print failed: Could not initialize Windows imaging.");
            case 2: return QStringLiteral("Print failed: Could not read image frame.");
            case 3: return QStringLiteral("Print failed: Could not open image file. Check disk space.");
            case 5:
            case 6:
            case 7: return QStringLiteral("Print failed: Image processing error.");
            case 10:
            case 11: return QStringLiteral("Print failed: Printer communication error.");
            case 13: return QStringLiteral("Print failed: Printer not found.");
            default: break;
            }
        }
        return QStringLiteral("Print failed (error code: %1)").arg(details);
    }
    return QStringLiteral("Print failed: ") + errorMessage(e);
}

// A short random tag that keeps one call's working files apart from another's.
QString newCallTag() {
    return QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, QLatin1Char('0'));
}

enum class PhotoEnd { sent, failed, skipped };

// Writes all bytes, flushes and closes; a file that could not be written whole is removed.
void writeBytesWithFlushNow(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    const QString error = file.errorString();
    file.close();
    if (!written) {
        // A half-written file is worse than none.
        QFile::remove(path);
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, error));
    }
}

using KeptEncoding = std::shared_ptr<const png_writer::Encoding>;

// What a working file holds: the step's pixels as PNG, or bytes kept as they were. Rows
// that `like` encoded already are not encoded again; `kept` takes this file's encoding.
QByteArray encodedForFile(const image_steps::StepImage &image, parallel::Priority priority,
                          const png_writer::Encoding *like = nullptr, KeptEncoding *kept = nullptr) {
    return image.pixels.isNull() ? image.bytes : png_writer::encodePng(image.pixels, 6, priority, false, like, kept);
}

// One call of print(): its options, resolution and the working files of the photo at hand.
class Road {
public:
    Road(PrintController &pc, QPointer<PrintController> alive, PrintRoadOptions options, int copies)
        : _pc(pc), _alive(std::move(alive)), _options(std::move(options)), _copies(copies) {}

    std::pair<int, int> dpi{300, 300};

    void checkAlive() const {
        if (!_alive)
            throw ControllerGone{};
    }

    void report(const QString &message, bool isError) {
        if (_options.manual && _alive)
            emit _pc.onMessage(message, isError);
    }

    // Waits for the background writers of the photo at hand and of the photos before it,
    // then removes their working files (a photo's own file stays).
    QCoro::Task<void> dropWorkingFiles();

    // One photo down the road: each step below in turn, stopping at the first that ends it.
    QCoro::Task<PhotoEnd> photo(const Photo &photoArg);

private:
    // What one photo's steps settle, in the order they settle it.
    struct Job {
        Photo photo;                     // its width and height upright, as the pixels are seen
        qint64 recordW = 0, recordH = 0; // as stored: size overrides are keyed by these
        Printer printer;
        std::pair<int, int> dpi;
        PrintMode mode = PrintMode::normal;
        int copies = 1;
        qint64 w = 0, h = 0; // the size matched: spoofed, then turned
        bool turnedForPrinter = false;
        std::optional<PrintSize> size;
        QString stripLayout = QStringLiteral("none");
        // The picture's orientation as it reaches the paper (a doubled strip takes the
        // paper's shape in the orientation it was cropped to).
        bool composedLandscape = false;
        std::optional<PrintOrientation> orientation;
        MarginConfig margins;
    };

    // The steps of `photo`, in order.
    QCoro::Task<void> startPhoto(const Photo &photoArg);
    QCoro::Task<bool> choosePrinter();
    bool claimPrint();
    QCoro::Task<bool> checkPicture();
    QCoro::Task<void> applySizeOverride();
    QCoro::Task<void> turnForPrinter();
    QCoro::Task<void> matchSize();
    void orientAndPlace();
    QCoro::Task<void> centre();
    QCoro::Task<void> applyMargins();
    QCoro::Task<void> convertJpeg();
    QCoro::Task<void> drawQr();
    QCoro::Task<bool> writePrintFile();
    QCoro::Task<void> send();
    void recordPrint();

    // A quarter turn a printer asks for: the next working file, and the matched size follows.
    QCoro::Task<void> quarterTurnForPrinter(QString prefix, QString heading, QString reason);
    // A paper size in pixels at the photo's resolution.
    MatchSize pixelsOf(const PrintSize &size) const;

    struct Write {
        QString path;
        QFuture<QString> outcome; // empty text: written
    };
    // Working files of a printed photo whose writers may still be busy.
    struct Leftovers {
        std::vector<Write> writes;
        QStringList paths;
    };

    // Hands the photo at hand's working files over, to be removed once written.
    Leftovers takeWorkingFiles();
    // Removes the leftovers of earlier photos until at most `keep` remain.
    QCoro::Task<void> removeLeftovers(size_t keep);

    // The current image: its pixels when a step made it, else the bytes of its file.
    QCoro::Task<image_steps::StepImage> currentImage();
    // A step's result becomes the next working file, named after the current one.
    void keep(const QString &prefix, image_steps::StepImage image);
    // Runs a pixel step on a worker and keeps its result.
    template <typename Step>
    QCoro::Task<void> step(QString prefix, Step fn);
    // A quarter turn of the current image, kept as the next working file.
    QCoro::Task<void> turnCurrent(QString prefix);
    // Writes the newest working file now (it is the one to print), then starts the
    // background writers of the others.
    QCoro::Task<void> settle();
    void dispatchQueued();

    PrintController &_pc;
    QPointer<PrintController> _alive;
    const PrintRoadOptions _options;
    const int _copies;
    QString _tag; // one per photo: a photo twice in one call never shares a file

    QString _ownPath;
    QString _current;
    std::optional<image_steps::StepImage> _image;
    // The newest working file, not yet handed to a writer: the next step either replaces
    // it (and it goes to a background writer) or it is the file to print.
    std::optional<std::pair<QString, image_steps::StepImage>> _pending;
    // Earlier working files of the photo, waiting for a background writer.
    std::vector<std::pair<QString, image_steps::StepImage>> _queued;
    std::vector<Write> _writes;
    // The printed file's encoding: the earlier working files mostly hold the same rows
    // (the picture before its QR code was drawn), which need no second deflate.
    KeptEncoding _printedEncoding;
    QStringList _written;
    Job _job;
    // A printed photo's leftovers wait while the next photo goes on: its working files are
    // still being written beside the road. At most one photo's wait at a photo's start.
    std::deque<Leftovers> _leftovers;
};

QCoro::Task<image_steps::StepImage> Road::currentImage() {
    if (_image) {
        // A copy: co_return may move from what it is given.
        image_steps::StepImage held = *_image;
        co_return held;
    }
    const QString path = _current;
    auto read = runInWorker([path]() -> QByteArray {
        QFile file(path);
        if (!file.exists())
            throw AppError(QStringLiteral("Image file not found at ") + path);
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(QStringLiteral("Cannot read image file %1: %2").arg(path, file.errorString()));
        return file.readAll();
    });
    QByteArray bytes = co_await std::move(read);
    checkAlive();
    _image = image_steps::StepImage{QImage(), bytes};
    image_steps::StepImage held = *_image;
    co_return held;
}

void Road::keep(const QString &prefix, image_steps::StepImage image) {
    const QFileInfo info(_current);
    QString stem = info.completeBaseName();
    if (_current == _ownPath)
        stem += QLatin1Char('-') + _tag;
    const QString next = info.dir().filePath(prefix + stem + QStringLiteral(".png"));
    if (_pending) {
        // Replaced by a later step: written in the background once the file to print is
        // on disk, so its encoding has every core.
        _queued.push_back(std::move(*_pending));
        _pending.reset();
    }
    _pending = std::make_pair(next, image);
    _written << next;
    _current = next;
    _image = std::move(image);
}

void Road::dispatchQueued() {
    for (auto &[path, held] : _queued) {
        QFuture<QString> outcome =
            QtConcurrent::run([path = path, held = std::move(held), like = _printedEncoding]() -> QString {
                try {
                    writeBytesWithFlushNow(path, encodedForFile(held, parallel::Priority::background, like.get()));
                    return {};
                } catch (const std::exception &e) {
                    return errorMessage(e);
                }
            });
        _writes.push_back({path, std::move(outcome)});
    }
    _queued.clear();
}

template <typename Step>
QCoro::Task<void> Road::step(QString prefix, Step fn) {
    auto reading = currentImage();
    image_steps::StepImage source = co_await std::move(reading);
    auto job = runInWorker([source = std::move(source), fn = std::move(fn)] { return fn(source); });
    image_steps::StepImage out = co_await std::move(job);
    checkAlive();
    keep(prefix, std::move(out));
}

QCoro::Task<void> Road::turnCurrent(QString prefix) {
    auto turning = step(std::move(prefix), [](const image_steps::StepImage &in) {
        return image_steps::StepImage{image_steps::rotateImage90Pixels(in), {}};
    });
    co_await std::move(turning);
}

QCoro::Task<void> Road::settle() {
    if (!_pending)
        co_return;
    auto [path, image] = std::move(*_pending);
    _pending.reset();
    auto writing = runInWorker([path, image] {
        KeptEncoding kept;
        writeBytesWithFlushNow(path, encodedForFile(image, parallel::Priority::urgent, nullptr, &kept));
        return kept;
    });
    _printedEncoding = co_await std::move(writing);
    dispatchQueued();
    checkAlive();
}

Road::Leftovers Road::takeWorkingFiles() {
    // Working files not written yet are written all the same before they go.
    dispatchQueued();
    Leftovers out;
    out.writes = std::move(_writes);
    _writes.clear();
    for (const QString &path : std::as_const(_written))
        if (path != _ownPath)
            out.paths << path;
    _written.clear();
    _pending.reset();
    _image.reset();
    _printedEncoding.reset();
    return out;
}

QCoro::Task<void> Road::removeLeftovers(size_t keep) {
    while (_leftovers.size() > keep) {
        Leftovers oldest = std::move(_leftovers.front());
        _leftovers.pop_front();
        for (Write &write : oldest.writes) {
            const QString error = co_await write.outcome;
            if (!error.isEmpty())
                devLogError(kLogName, QStringLiteral("Working file not written: ") + error);
        }
        for (const QString &path : std::as_const(oldest.paths))
            QFile::remove(path);
    }
}

QCoro::Task<void> Road::dropWorkingFiles() {
    _leftovers.push_back(takeWorkingFiles());
    auto removing = removeLeftovers(0);
    co_await std::move(removing);
}

QCoro::Task<PhotoEnd> Road::photo(const Photo &photoArg) {
    auto starting = startPhoto(photoArg);
    co_await std::move(starting);
    auto choosing = choosePrinter();
    const bool hasPrinter = co_await std::move(choosing);
    if (!hasPrinter)
        co_return PhotoEnd::failed;
    if (!claimPrint())
        co_return PhotoEnd::skipped;
    auto checking = checkPicture();
    const bool whole = co_await std::move(checking);
    if (!whole)
        co_return PhotoEnd::failed;
    auto spoofing = applySizeOverride();
    co_await std::move(spoofing);
    auto turning = turnForPrinter();
    co_await std::move(turning);
    auto matching = matchSize();
    co_await std::move(matching);
    orientAndPlace();
    auto centring = centre();
    co_await std::move(centring);
    auto adjusting = applyMargins();
    co_await std::move(adjusting);
    auto converting = convertJpeg();
    co_await std::move(converting);
    auto overlaying = drawQr();
    co_await std::move(overlaying);
    auto writing = writePrintFile();
    const bool written = co_await std::move(writing);
    if (!written)
        co_return PhotoEnd::failed;
    auto sending = send();
    co_await std::move(sending);
    // From here on the photo is on its way to paper: it counts as sent whatever follows.
    if (_alive)
        recordPrint();
    co_return PhotoEnd::sent;
}

// Fresh state for the photo, the leftovers of the photo before last removed, and the
// record's size as the pixels will be seen: upright by the file's EXIF orientation.
// Everything later that reads the record's width and height reads these, except the
// look-up of size overrides (by the record's own size).
QCoro::Task<void> Road::startPhoto(const Photo &photoArg) {
    checkAlive();
    _job = Job{};
    _job.photo = photoArg;
    _job.recordW = photoArg.width;
    _job.recordH = photoArg.height;
    _job.mode = _options.forcedMode.value_or(PrintMode::normal);
    _job.copies = _copies;
    _written.clear();
    _writes.clear();
    _queued.clear();
    _pending.reset();
    _image.reset();
    _printedEncoding.reset();
    _tag = newCallTag();
    {
        // Bounded memory: the photo before the last one has finished writing by now.
        auto removing = removeLeftovers(1);
        co_await std::move(removing);
        checkAlive();
    }

    Photo &photo = _job.photo;
    if (photo.path && !photo.path->isEmpty()) {
        const QString path = *photo.path;
        const qint64 recordW = _job.recordW;
        const qint64 recordH = _job.recordH;
        auto header = runInWorker([path, recordW, recordH] { return uprightDimensions(path, recordW, recordH); });
        const std::pair<qint64, qint64> upright = co_await std::move(header);
        checkAlive();
        if (upright.first != recordW)
            devLog(QStringLiteral("[print] EXIF orientation turns the photo: %1x%2 read as %3x%4")
                       .arg(recordW).arg(recordH).arg(upright.first).arg(upright.second));
        photo.width = upright.first;
        photo.height = upright.second;
    }
    _job.w = photo.width;
    _job.h = photo.height;
}

// The printer that takes the photo (a pool's, or the selected one) and its resolution;
// false, reported, when there is none.
QCoro::Task<bool> Road::choosePrinter() {
    const Photo &photo = _job.photo;
    const bool poolMode = _pc.isPoolModeActive();
    devLog(QStringLiteral("[print] Pool mode active: ") + boolText(poolMode));
    if (poolMode)
        devLog(QStringLiteral("[print] Photo dimensions: %1x%2, strip: %3")
                   .arg(photo.width)
                   .arg(photo.height)
                   .arg(boolText(photo.strip)));

    const std::optional<Printer> target = _pc.getEffectivePrinter(photo);
    devLog(QStringLiteral("[print] Target printer: ") + (target ? target->name : QStringLiteral("null")));
    if (!target) {
        devLogError(kLogName, QStringLiteral("No target printer available for photo ") + photo.fileId);
        report(QStringLiteral("No printer available. Please select a printer."), true);
        co_return false;
    }
    _job.printer = *target;
    _job.dpi = dpi;
    if (poolMode) {
        auto query = _pc.resolveDpi(_job.printer);
        _job.dpi = co_await std::move(query);
        checkAlive();
    }
    co_return true;
}

// An automatic print of a photo printed moments ago is skipped (false); a manual print goes
// and counts as its latest. The photo's own file is then the first working file.
bool Road::claimPrint() {
    const Photo &photo = _job.photo;
    if (!_options.manual) {
        if (_pc._isDuplicatePrint(photo))
            return false;
    } else if (const QString key = PrintController::dedupKey(photo); !key.isEmpty()) {
        _pc.recentlyPrinted.insert(key, clock_now::nowMs());
    }

    if (!photo.path || photo.path->isEmpty())
        throw AppError(QStringLiteral("Photo %1 has no file path").arg(photo.fileId));
    _ownPath = *photo.path;
    _current = _ownPath;
    return true;
}

// A photo that cannot give its whole picture fails here, whoever brought it: cut short it
// would print grey where its end is missing, and in a format this machine cannot decode it
// would fail in the printing channel under a misleading text.
QCoro::Task<bool> Road::checkPicture() {
    auto reading = currentImage();
    const QByteArray bytes = (co_await std::move(reading)).bytes;
    auto checking = runInWorker([bytes] { return image_ops::pictureProblem(bytes); });
    const std::optional<image_ops::PictureProblem> problem = co_await std::move(checking);
    checkAlive();
    if (!problem)
        co_return true;
    const QString message = *problem == image_ops::PictureProblem::cutShort
                                ? QStringLiteral("Print failed: This photo's file is cut short.")
                                : QStringLiteral("Print failed: This photo's format cannot be read.");
    devLogError(kLogName, message + QStringLiteral(" (") + _ownPath + u')');
    report(message, true);
    auto dropping = dropWorkingFiles();
    co_await std::move(dropping);
    co_return false;
}

// The event's size override, else the remote configuration's substitution, gives the size
// to match. Both are keyed as the operator sees the photo in the event's settings: the
// record's own width x height, also for a photo stored sideways; what they give is matched
// upright like everything else. An override may turn the photo first.
QCoro::Task<void> Road::applySizeOverride() {
    const QString key = QStringLiteral("%1x%2").arg(_job.recordW).arg(_job.recordH);
    bool overrideTurn = false;
    if (_options.sizeOverrides && _options.sizeOverrides->contains(key)) {
        const QString stored = _options.sizeOverrides->value(key);
        overrideTurn = SizeOverride::asksTurn(stored);
        if (const std::optional<SizeOverride> spoofed = SizeOverride::parse(stored)) {
            _job.w = spoofed->width;
            _job.h = spoofed->height;
            devLog(QStringLiteral("=== Size Override Applied ==="));
            devLog(QStringLiteral("  Original: ") + key);
            devLog(QStringLiteral("  Spoofed to: %1x%2").arg(_job.w).arg(_job.h));
            if (overrideTurn)
                devLog(QStringLiteral("  Rotate: YES"));
        } else if (stored.count(QLatin1Char('x')) == 1) {
            devLogError(kLogName, QStringLiteral("Invalid size override value: ") + stored);
        } else {
            devLogError(kLogName, QStringLiteral("Malformed size override (missing x): ") + stored);
        }
    } else if (_pc.autoSpoofSizes.contains(key)) {
        const QString value = _pc.autoSpoofSizes.value(key);
        // The configuration's table substitutes sizes; it never turns a photo.
        const std::optional<SizeOverride> spoofed = SizeOverride::parse(value);
        if (!spoofed || spoofed->turn)
            throw AppError(QStringLiteral("Invalid auto-spoof size for %1: %2").arg(key, value));
        _job.w = spoofed->width;
        _job.h = spoofed->height;
        devLog(QStringLiteral("=== Auto-Spoof Applied ==="));
        devLog(QStringLiteral("  Original: ") + key);
        devLog(QStringLiteral("  Spoofed to: %1x%2").arg(_job.w).arg(_job.h));
    }

    if (overrideTurn) {
        auto turning = turnCurrent(kRotated);
        co_await std::move(turning);
        devLog(QStringLiteral("  Image rotated 90° for printing"));
    }
}

QCoro::Task<void> Road::quarterTurnForPrinter(QString prefix, QString heading, QString reason) {
    auto turning = turnCurrent(std::move(prefix));
    co_await std::move(turning);
    std::swap(_job.w, _job.h);
    _job.turnedForPrinter = true;
    devLog(heading);
    devLog(reason);
    devLog(QStringLiteral("  Rotated to: %1x%2").arg(_job.w).arg(_job.h));
}

// The printer's own turns: a landscape picture for a printer that takes portrait, and the
// other way round.
QCoro::Task<void> Road::turnForPrinter() {
    const QString printerName = _job.printer.name;
    if (_pc.getRotateLandscape(printerName) && ratio(_job.w, _job.h) > 1) {
        auto turning = quarterTurnForPrinter(kLandscapeRotated,
                                             QStringLiteral("=== Per-Printer Landscape Rotation Applied ==="),
                                             QStringLiteral("  Printer requires portrait orientation"));
        co_await std::move(turning);
    }
    if (_pc.getRotatePortrait(printerName) && ratio(_job.w, _job.h) <= 1) {
        auto turning = quarterTurnForPrinter(kPortraitRotated,
                                             QStringLiteral("=== Per-Printer Portrait Rotation Applied ==="),
                                             QStringLiteral("  Printer requires landscape orientation"));
        co_await std::move(turning);
    }
}

MatchSize Road::pixelsOf(const PrintSize &size) const {
    return MatchSize{mmToPixelsAt(size.widthMm(), _job.dpi.first), mmToPixelsAt(size.heightMm(), _job.dpi.second)};
}

// The paper size nearest to the picture (or the forced one). A strip is matched also
// doubled, two to a sheet: when the doubled picture wins, it is doubled and cropped to the
// paper's shape, and one sheet takes two copies.
QCoro::Task<void> Road::matchSize() {
    const qint64 w = _job.w;
    const qint64 h = _job.h;
    const bool landscape = ratio(w, h) > 1;
    _job.composedLandscape = landscape;
    const auto toPixels = [this](const PrintSize &size) { return pixelsOf(size); };
    const PrintSizesByMode sizes = _pc.currentPrintSizes().value_or(PrintSizesByMode());
    const auto sizesOf = [&sizes](PrintMode m) -> const std::vector<PrintSize> & {
        const auto it = sizes.find(m);
        if (it == sizes.end())
            throw AppError(QStringLiteral("No print sizes for mode ") + printModeName(m));
        return it->second;
    };

    if (!_job.photo.strip && _job.mode != PrintMode::strip) {
        if (_options.forcedSize) {
            _job.size = *_options.forcedSize;
        } else {
            const auto match = findBestPixelMatch(matchCandidates(w, h, false).list(), sizesOf(_job.mode), toPixels);
            if (!match)
                throw AppError(QStringLiteral("no best matches found"));
            _job.size = match->item;
        }
        co_return;
    }
    if (!_options.forcedMode)
        _job.mode = PrintMode::strip;
    const MatchCandidates candidates = matchCandidates(w, h, true);
    const MatchSize doubled = *candidates.doubled;
    const MatchSize doubledSwapped = *candidates.doubledTurned;
    const std::vector<PrintSize> items =
        _options.forcedSize ? std::vector<PrintSize>{*_options.forcedSize} : sizesOf(_job.mode);
    const auto match = findBestPixelMatch(candidates.list(), items, toPixels);
    if (!match)
        throw AppError(QStringLiteral("no best matches found"));
    const PrintSize chosen = _options.forcedSize ? *_options.forcedSize : match->item;
    _job.size = chosen;
    if (match->candidate == doubled || match->candidate == doubledSwapped) {
        const bool swapped = match->candidate == doubledSwapped && !(doubled == doubledSwapped);
        image_steps::DoubleCropParams params;
        params.vertical = landscape;
        params.targetAspect = swapped ? chosen.heightMm() / chosen.widthMm() : chosen.widthMm() / chosen.heightMm();
        _job.composedLandscape = params.targetAspect > 1;
        auto doubling = step(kDoubled, [params](const image_steps::StepImage &in) {
            return image_steps::StepImage{image_steps::doubleThenCenterCropPixels(in, params), {}};
        });
        co_await std::move(doubling);
        _job.copies = _job.copies / 2 + _job.copies % 2; // one sheet holds two: half, rounded up
        _job.stripLayout = landscape ? QStringLiteral("vertical") : QStringLiteral("horizontal");
    }
}

// The orientation to send (only when the paper and the photo as recorded disagree) and the
// margins of the printer, size and mode.
void Road::orientAndPlace() {
    const PrintSize &size = *_job.size;
    const bool sizeLandscape = size.widthMm() / size.heightMm() >= 1;
    const bool photoLandscape = ratio(_job.photo.width, _job.photo.height) > 1;
    if (sizeLandscape != photoLandscape)
        _job.orientation = sizeLandscape ? PrintOrientation::landscape : PrintOrientation::portrait;
    _job.margins = _pc.getEffectiveMargins(_job.printer, size, _job.mode);
}

// The picture centred on the paper's canvas in pixels.
QCoro::Task<void> Road::centre() {
    const MatchSize canvas = pixelsOf(*_job.size);
    auto reading = currentImage();
    image_steps::StepImage source = co_await std::move(reading);
    const int cw = canvas.width, ch = canvas.height;
    auto centring = runInWorker([source = std::move(source), cw, ch] {
        return image_steps::autoCenterPixels(source, cw, ch);
    });
    image_steps::AutoCenterPixels centered = co_await std::move(centring);
    checkAlive();
    devLog(QStringLiteral("[print] ") + centered.log);
    if (centered.image) {
        keep(kCentered, image_steps::StepImage{std::move(*centered.image), {}});
    } else if (!centered.decoded.isNull() && _current == _ownPath) {
        // Decoded to look at it: the next step need not decode the file again.
        _image->pixels = std::move(centered.decoded);
    }
}

// Millimetre margins bleed the picture; pixel margins scale and shift it (offsets swapped
// when the printer turned it).
QCoro::Task<void> Road::applyMargins() {
    const MarginConfig &margins = _job.margins;
    const PrintSize &size = *_job.size;
    const bool simple = margins.isPixelMode();
    int scale = margins.scalePixels.value_or(0);
    int offsetX = margins.offsetXPixels.value_or(0);
    int offsetY = margins.offsetYPixels.value_or(0);
    if (!simple) {
        const double bleedH = margins.bleedHorizontalMm.value_or(0);
        const double bleedV = margins.bleedVerticalMm.value_or(0);
        if (bleedH != 0 || bleedV != 0) {
            image_steps::BleedParams params;
            params.printWidthMm = size.widthMm();
            params.printHeightMm = size.heightMm();
            params.bleedHorizontalMm = bleedH;
            params.bleedVerticalMm = bleedV;
            params.offsetXMm = margins.offsetXMm.value_or(0);
            params.offsetYMm = margins.offsetYMm.value_or(0);
            auto bleeding = step(kBleed, [params](const image_steps::StepImage &in) {
                return image_steps::StepImage{image_steps::applyBleedPixels(in, params), {}};
            });
            co_await std::move(bleeding);
            devLog(QStringLiteral("  Bleed applied: H=%1mm V=%2mm")
                       .arg(realOrNull(margins.bleedHorizontalMm), realOrNull(margins.bleedVerticalMm)));
        }
    } else {
        if (_job.turnedForPrinter) {
            if (offsetX != 0 || offsetY != 0)
                devLog(QStringLiteral("[print] Auto-rotated: swapping offsets X=%1,Y=%2 -> X=%2,Y=%1")
                           .arg(offsetX)
                           .arg(offsetY));
            std::swap(offsetX, offsetY);
        }
        image_steps::SimpleAdjustmentParams params;
        params.scalePixels = scale;
        params.offsetXPixels = offsetX;
        params.offsetYPixels = offsetY;
        auto adjusting = step(kAdjusted, [params](const image_steps::StepImage &in) {
            std::optional<QImage> out = image_steps::applySimpleAdjustmentPixels(in, params);
            // No picture left: the working file holds the image as it was.
            return out ? image_steps::StepImage{std::move(*out), {}} : in;
        });
        co_await std::move(adjusting);
        devLog(QStringLiteral("  Simple adjustment applied: Scale=%1px X=%2px Y=%3px")
                   .arg(intOrNull(margins.scalePixels), intOrNull(margins.offsetXPixels),
                        intOrNull(margins.offsetYPixels)));
    }

    devLog(QStringLiteral("=== PRINT DEBUG ==="));
    if (!simple) {
        devLog(QStringLiteral("  Mode: Advanced"));
        devLog(QStringLiteral("  Margins: T=%1mm B=%2mm L=%3mm R=%4mm")
                   .arg(realOrNull(margins.topMm), realOrNull(margins.bottomMm), realOrNull(margins.leftMm),
                        realOrNull(margins.rightMm)));
        devLog(QStringLiteral("  Bleed: H=%1mm V=%2mm")
                   .arg(realOrNull(margins.bleedHorizontalMm), realOrNull(margins.bleedVerticalMm)));
    } else {
        devLog(QStringLiteral("  Mode: Simple (DNP-style)"));
        devLog(QStringLiteral("  Scale: %1px  X: %2px  Y: %3px").arg(scale).arg(offsetX).arg(offsetY));
    }
    devLog(QStringLiteral("=================="));
}

// By content, not by name: a photo that came without a known name (a phone's octet-stream
// kept as ".bin") is still a JPEG that needs its EXIF turn before the host, which takes
// pixels as they are stored.
QCoro::Task<void> Road::convertJpeg() {
    bool jpeg = false;
    if (_current == _ownPath) {
        auto reading = currentImage();
        jpeg = image_ops::isJpeg((co_await std::move(reading)).bytes);
    }
    if (jpeg) {
        auto converting = step(kPrint, [](const image_steps::StepImage &in) {
            return image_steps::StepImage{image_steps::convertToPngPixels(in), {}};
        });
        co_await std::move(converting);
        devLog(QStringLiteral("  Converted JPEG to PNG for printing (avoids JFIF metadata issues)"));
    }
}

// The QR code of the photo's share link, where the placement for the print puts it.
QCoro::Task<void> Road::drawQr() {
    const QrConfig qr = _pc.qrConfig.value();
    if (!qr.enabled || !(_options.includeQr ? *_options.includeQr : qr.mode == QrMode::always))
        co_return;
    const QString link = _pc._buildQrUrl(qr, _job.photo);
    const QrPlacement placement = qr.placementForPrint(*_job.size, _job.composedLandscape);
    const image_steps::QrCompositeParams params =
        image_steps::QrCompositeParams::fromPlacement(QByteArray(), link, placement, _job.stripLayout);
    auto overlaying = step(kQr, [params](const image_steps::StepImage &in) {
        return image_steps::StepImage{image_steps::compositeQrPixels(in, params), {}};
    });
    co_await std::move(overlaying);
    devLog(QStringLiteral("  QR composited: url=%1 anchor=%2 size=%3 margin=%4")
               .arg(link, placement.anchor, model_json::realText(placement.sizeFraction),
                    model_json::realText(placement.marginFraction)));
}

// Only the file to print is written on the road's way; the others are on their way. False,
// reported, when it is missing or empty afterwards.
QCoro::Task<bool> Road::writePrintFile() {
    auto settling = settle();
    co_await std::move(settling);

    auto pause = QCoro::sleepFor(kPauseBeforeCheck);
    co_await std::move(pause);
    checkAlive();

    const QString file = _current;
    auto check = runInWorker([file] {
        const QFileInfo info(file);
        return std::pair<bool, qint64>(info.exists(), info.exists() ? info.size() : 0);
    });
    const std::pair<bool, qint64> state = co_await std::move(check);
    checkAlive();
    devLog(QStringLiteral("[print] File: %1 (exists: %2, size: %3 bytes)").arg(file, boolText(state.first)).arg(state.second));
    if (state.first && state.second > 0)
        co_return true;
    const QString message = state.first ? QStringLiteral("Print failed: Image file is empty (0 bytes). Check disk space.")
                                        : QStringLiteral("Print failed: Image file not found at ") + file;
    devLogError(kLogName, message);
    report(message, true);
    auto dropping = dropWorkingFiles();
    co_await std::move(dropping);
    co_return false;
}

// The print job to the printer. The printed file goes now; the other working files once
// their writers are done, while the next photo goes on.
QCoro::Task<void> Road::send() {
    const QString file = _current;
    {
        PrintersWindows &access = _pc.printersAccess();
        const PrintMode printMode = _job.mode;
        auto job = access.print(_job.copies, file, printMode, _job.orientation, *_job.size, _job.printer, _job.margins);
        co_await std::move(job);
    }
    if (file != _ownPath) {
        QFile::remove(file);
        _written.removeAll(file);
    }
    _leftovers.push_back(takeWorkingFiles());
}

// Usage events, and the photo's last print on its record. The photo store owns the record:
// written back only when it is there. A record that cannot be written loses only its
// last-print fields, never the print or the batch.
void Road::recordPrint() {
    const Photo &photo = _job.photo;
    const int copies = _job.copies;
    if (Analytics *analytics = _pc.analytics()) {
        ordered_json params = ordered_json::object();
        params["eventcode"] = photo.eventcode.toStdString();
        params["image_type"] = photo.imageType.toStdString();
        analytics->logEvents(params, copies);
    }

    Database &db = _pc.database();
    const QString sizeName = _job.size->name();
    const QString modeName = printModeName(_job.mode);
    try {
        const bool recorded = db.transaction([&] {
            Store photos = db.store(QStringLiteral("photos"));
            std::optional<ordered_json> record = photos.get(photo.fileId);
            if (!record || !record->is_object())
                return false;
            (*record)["last_print_timestamp"] = clock_now::nowUs();
            (*record)["last_print_copies"] = copies;
            (*record)["last_print_size"] = sizeName.toStdString();
            (*record)["last_print_mode"] = modeName.toStdString();
            photos.put(photo.fileId, *record);
            return true;
        });
        if (recorded)
            devLog(QStringLiteral("[print] Stored last print job: size=%1, copies=%2").arg(sizeName).arg(copies));
    } catch (const std::exception &e) {
        devLogError(kLogName, QStringLiteral("Printed, but could not store the last print of ") + photo.fileId, e);
    }
}

} // namespace

QCoro::Task<PrintRoadResult> PrintController::print(const std::vector<Photo> &photosArg, int copiesArg,
                                                    const PrintRoadOptions &optionsArg) {
    // Copies first: the caller's values may be gone once this suspends.
    const std::vector<Photo> photos = photosArg;
    // What the printer gets: usage events and the photo's last print count follow it.
    const int copies = std::clamp(copiesArg, 1, kMaxPrintCopies);
    if (copies != copiesArg)
        devLog(QStringLiteral("[print] Copies %1 out of range, using %2").arg(copiesArg).arg(copies));
    const PrintRoadOptions options = optionsArg;
    QPointer<PrintController> alive(this);
    PrintRoadResult result;

    if (_stopped) {
        for (const Photo &photo : photos)
            _logNotPrinted(photo);
        result.failed = int(photos.size());
        co_return result;
    }
    // On the road until the call ends, however it ends: a stop waits for it.
    const quint64 call = ++_lastCall;
    _onRoad[call] = OnRoad{photos, 0};
    struct Leaving {
        QPointer<PrintController> pc;
        quint64 call;
        ~Leaving() {
            if (pc)
                pc->_onRoad.erase(call);
        }
    } leaving{alive, call};

    // The selected printer's lists: while they load or after they failed they may still be
    // the previous printer's, and count as none.
    const std::optional<PrintSizesByMode> sizes = currentPrintSizes();
    if (!sizes || sizes->empty()) {
        if (options.manual)
            emit onMessage(QStringLiteral("No print sizes available. Check printer configuration."), true);
        result.failed = int(photos.size());
        co_return result;
    }

    Road road(*this, alive, options, copies);
    size_t index = 0;
    bool gone = false;
    std::exception_ptr failure;
    try {
        if (!isPoolModeActive() && selectedPrinter.value()) {
            const Printer printer = *selectedPrinter.value();
            auto query = resolveDpi(printer);
            road.dpi = co_await std::move(query);
            road.checkAlive();
        }
        for (; index < photos.size(); ++index) {
            // The stop's time ran out: the rest were named as not printed.
            if (alive && _stopped) {
                result.failed += int(photos.size() - index);
                break;
            }
            const Photo &photo = photos[index];
            auto one = road.photo(photo);
            const PhotoEnd end = co_await std::move(one);
            if (alive)
                _onRoad[call].ended = index + 1;
            switch (end) {
            case PhotoEnd::sent: ++result.sent; break;
            case PhotoEnd::failed: ++result.failed; break;
            case PhotoEnd::skipped: ++result.skipped; break;
            }
        }
    } catch (const ControllerGone &) {
        gone = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (gone || failure) {
        // Nothing a failed call wrote stays behind (its writers finish first).
        auto dropping = road.dropWorkingFiles();
        co_await std::move(dropping);
        result.failed += int(photos.size() - index);
        if (gone || !alive)
            co_return result;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            devLogError(kLogName, errorMessage(e));
            road.report(failureMessage(e), true);
        } catch (...) {
            devLogError(kLogName, QStringLiteral("unknown failure"));
            road.report(QStringLiteral("Print failed: unknown failure"), true);
        }
        co_return result;
    }

    {
        // The call ends with every working file written and removed.
        auto dropping = road.dropWorkingFiles();
        co_await std::move(dropping);
    }

    // Counts what reached the printer, never what was only asked for.
    if (options.manual && result.sent > 0 && alive)
        emit onMessage(QStringLiteral("Sent ") +
                           (result.sent == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(result.sent)) +
                           QStringLiteral(" to printer"),
                       false);
    co_return result;
}

QCoro::Task<void> PrintController::finishPrints(QDeadlineTimer deadline) {
    QPointer<PrintController> self(this);
    QCoro::Task<bool> waiting = awaitUntil([self] { return !self || self->_onRoad.empty(); }, deadline);
    co_await std::move(waiting);
    if (!self)
        co_return;
    _stopped = true;
    for (const auto &entry : _onRoad)
        for (size_t i = entry.second.ended; i < entry.second.photos.size(); ++i)
            _logNotPrinted(entry.second.photos[i]);
}

void PrintController::_logNotPrinted(const Photo &photo) const {
    devLog(QStringLiteral("[print] Photo %1 of event %2 not printed: the station stopped")
               .arg(devlog::clientText(photo.id), devlog::clientText(photo.eventcode)));
}

std::optional<Printer> PrintController::getEffectivePrinter(const Photo &photo) {
    if (isPoolModeActive()) {
        const std::optional<QString> name =
            printPoolController->getTargetPrinterName(int(photo.width), int(photo.height), photo.strip);
        if (name) {
            for (const Printer &printer : printers.value())
                if (printer.name.compare(*name, Qt::CaseInsensitive) == 0)
                    return printer;
            devLog(QStringLiteral("[PrintController] Pool printer \"%1\" not found in system printers").arg(*name));
        }
    }
    return selectedPrinter.value();
}

QString PrintController::dedupKey(const Photo &photo) {
    return photo.source == PhotoSource::tandemsync ? photo.address : photo.fileId;
}

bool PrintController::_isDuplicatePrint(const Photo &photo) {
    _cleanupRecentlyPrinted();
    const QString key = dedupKey(photo);
    if (key.isEmpty()) {
        devLog(QStringLiteral("[print] WARNING: Empty dedup key for photo %1 - allowing print").arg(photo.id));
        return false;
    }
    if (recentlyPrinted.contains(key)) {
        devLog(QStringLiteral("[print] Skipping duplicate print for %1 (printed within last %2s)")
                   .arg(key)
                   .arg(kDuplicateSeconds));
        return true;
    }
    recentlyPrinted.insert(key, clock_now::nowMs());
    return false;
}

void PrintController::_cleanupRecentlyPrinted() {
    const qint64 now = clock_now::nowMs();
    for (auto it = recentlyPrinted.begin(); it != recentlyPrinted.end();) {
        if (now - it.value() > kDuplicateWindowMs)
            it = recentlyPrinted.erase(it);
        else
            ++it;
    }
    if (recentlyPrinted.size() <= kMaxRecentlyPrinted)
        return;
    std::vector<std::pair<qint64, QString>> byTime;
    byTime.reserve(recentlyPrinted.size());
    for (auto it = recentlyPrinted.cbegin(); it != recentlyPrinted.cend(); ++it)
        byTime.emplace_back(it.value(), it.key());
    std::sort(byTime.begin(), byTime.end());
    const size_t excess = byTime.size() - kMaxRecentlyPrinted;
    for (size_t i = 0; i < excess; ++i)
        recentlyPrinted.remove(byTime[i].second);
}

namespace {
bool turnFlag(Database &db, const QString &store, const QString &printerName, bool fallback) {
    const std::optional<ordered_json> record = db.store(store).get(printerName);
    if (record && record->is_boolean())
        return record->get<bool>();
    return fallback;
}
} // namespace

bool PrintController::getRotateLandscape(const QString &printerName) const {
    const QString lower = printerName.toLower();
    return turnFlag(_db, printerRotateLandscapeStore, printerName, lower.contains(QLatin1String("qw410")));
}

bool PrintController::getRotatePortrait(const QString &printerName) const {
    const QString lower = printerName.toLower();
    return turnFlag(_db, printerRotatePortraitStore, printerName,
                    lower.contains(QLatin1String("dsrx1")) || lower.contains(QLatin1String("ds-rx1")) ||
                        lower.contains(QLatin1String("ds_rx1")));
}

MarginConfig PrintController::getEffectiveMargins(const Printer &printer, const PrintSize &size, PrintMode mode) const {
    const std::optional<ordered_json> record = _db.store(printerOptionsStore).get(recordKey(printer, size, mode));
    const MarginConfig stored =
        record && record->is_object() ? MarginConfig::fromWindowsOptionsMap(*record) : MarginConfig();
    return defaultMargins.value().mergeWith(stored);
}

QString PrintController::_buildQrUrl(const QrConfig &config, const Photo &photo) const {
    QString base;
    if (shareBaseUrl)
        base = shareBaseUrl();
    if (base.isEmpty())
        base = kProductionShareSite;
    // encodeURIComponent: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) is escaped.
    const QByteArray keep("!*'()");
    QString link = base + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(photo.eventcode, keep));
    if (config.linkType == QrLinkType::photoUrl && photo.source == PhotoSource::cloud)
        link += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(photo.id, keep));
    return link;
}

QCoro::Task<void> PrintController::_writeBytesWithFlush(const QString &pathArg, const QByteArray &bytesArg) {
    const QString path = pathArg;
    const QByteArray bytes = bytesArg;
    auto job = runInWorker([path, bytes] { writeBytesWithFlushNow(path, bytes); });
    co_await std::move(job);
}
