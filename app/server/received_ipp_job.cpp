#include "server/received_ipp_job.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "imaging/image_ops.h"
#include "ipp/ipp_printer_registry.h"
#include "ipp/urf_decoder.h"
#include "models/photo.h"
#include "platform/await_until.h"
#include "platform/disk_room.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/png_writer.h"
#include "platform/worker.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include <QCoro/QCoroTimer>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

void jobLog(int id, const QString &text) { devLog(QStringLiteral("[IPP] Job #%1").arg(id) + text); }


// The pixel size in an image's header (no EXIF turn), the format taken from the content;
// an error text when unreadable.
std::pair<QSize, QString> headerSize(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid())
        return {QSize(), reader.errorString()};
    return {size, QString()};
}

// What the worker made of a document.
struct Prepared {
    enum class Outcome { stored, urfUndecodable, cutShort, unreadable, undecodable, tooLarge, noRoom };
    Outcome outcome = Outcome::stored;
    QString file;  // the stored file
    QSize size;    // its pixel size (header, no EXIF turn)
    QString error; // why the size could not be read
    qint64 bytes = 0; // what it holds, or would have held without room for it
};

// Writes the stored file when the disk has room for it beside what is promised to others
// (room: this document's own promise, grown to the bytes it really holds); the promise is
// given back once the file is there.
bool writeWithin(std::shared_ptr<DiskRoom::Hold> &room, const QString &path, QByteArrayView bytes) {
    if (room && !room->growTo(bytes.size()))
        return false;
    writeWholeFile(path, bytes);
    room.reset();
    return true;
}

// On a worker: unpacks gzip, decodes URF to JPEG, checks the image and stores it as
// "<stem><extension>". Throws for a corrupt or oversized gzip stream or a failed write.
// The unpacked and decoded bytes live only here.
Prepared prepareDocument(int id, QByteArray data, bool sayGzip, bool isUrf, const QString &extension,
                         const QString &stem, std::shared_ptr<DiskRoom::Hold> room) {
    if (ReceivedIppJob::isGzip(data)) {
        if (sayGzip)
            jobLog(id, QStringLiteral(": Decompressing gzip data (%1 bytes)...").arg(data.size()));
        else
            jobLog(id, QStringLiteral(": Detected gzip (no compression attr), decompressing..."));
        data = ReceivedIppJob::gunzip(data);
        jobLog(id, QStringLiteral(": Decompressed to %1 bytes").arg(data.size()));
    }
    Prepared out;
    if (isUrf) {
        const std::optional<UrfDimensions> header = UrfDecoder::getDimensions(data);
        std::optional<QByteArray> jpeg = UrfDecoder::decodeToJpeg(data);
        data = QByteArray();
        if (!jpeg) {
            out.outcome = Prepared::Outcome::urfUndecodable;
            return out;
        }
        out.size = headerSize(*jpeg).first;
        if (!out.size.isValid())
            out.size = header ? QSize(header->width, header->height) : QSize(0, 0);
        out.bytes = jpeg->size();
        if (!writeWithin(room, stem + QStringLiteral(".jpg"), *jpeg)) {
            out.outcome = Prepared::Outcome::noRoom;
            return out;
        }
        out.file = stem + QStringLiteral(".jpg");
        jobLog(id, QStringLiteral(": URF decoded to JPEG (%1x%2, %3 bytes%4)")
                       .arg(out.size.width())
                       .arg(out.size.height())
                       .arg(jpeg->size())
                       .arg(header ? QStringLiteral(", URF dpi=%1").arg(header->dpi) : QString()));
        return out;
    }
    // Only the picture is kept: whatever a client stuffs inside it or sends after its end
    // (however much of it a small gzip stream unpacks to) never reaches the disk.
    std::optional<QByteArray> kept = ReceivedIppJob::pictureOnly(data);
    if (!kept) {
        out.outcome = Prepared::Outcome::cutShort;
        return out;
    }
    if (kept->size() < data.size())
        jobLog(id, QStringLiteral(": %1 bytes that are no part of the picture left out").arg(data.size() - kept->size()));
    data = std::move(*kept);
    kept.reset();
    // Read and decoded before anything is written: a document that is no picture leaves
    // no file.
    const std::pair<QSize, QString> read = headerSize(data);
    if (!read.first.isValid()) {
        out.outcome = Prepared::Outcome::unreadable;
        out.error = read.second;
        return out;
    }
    out.size = read.first;
    if (qint64(out.size.width()) * out.size.height() > ReceivedIppJob::kMaxImagePixels) {
        out.outcome = Prepared::Outcome::tooLarge;
        return out;
    }
    // A JPEG or PNG keeps its own bytes. Should it still hold more than its pixels would
    // (padding made of what decoders read, such as tables defined again and again), only its
    // pixels are kept, without loss. What other kinds hold is the decoder's business: their
    // pixels are kept.
    const bool known = ReceivedIppJob::endIsKnown(data);
    const bool keepBytes = known && ReceivedIppJob::storedSizeFits(data.size(), out.size);
    if (known && !keepBytes)
        jobLog(id, QStringLiteral(": %1 bytes for a picture of %2x%3, stored as its pixels (PNG)")
                       .arg(data.size())
                       .arg(out.size.width())
                       .arg(out.size.height()));
    QImage picture;
    try {
        // Kept as it came, it is decoded as the print road will: a JPEG at its smallest scale,
        // which still reads all of it. Otherwise its pixels are what is stored.
        picture = keepBytes ? image_ops::decodeAtLeast(data, QSize(1, 1)) : image_ops::decode(data);
    } catch (const std::exception &e) {
        out.outcome = Prepared::Outcome::undecodable;
        out.error = QString::fromUtf8(e.what());
        return out;
    }
    QString storedExtension = extension;
    if (!keepBytes) {
        data = png_writer::encodePng(picture);
        out.size = picture.size();
        if (known && storedExtension != QLatin1String(".bin"))
            storedExtension = QStringLiteral(".png");
    }
    picture = QImage();
    out.bytes = data.size();
    if (!writeWithin(room, stem + storedExtension, data)) {
        out.outcome = Prepared::Outcome::noRoom;
        return out;
    }
    out.file = stem + storedExtension;
    return out;
}

void removeQuietly(const QString &path) { QFile::remove(path); }

} // namespace

bool ReceivedIppJob::isGzip(QByteArrayView data) {
    return data.size() >= 2 && uchar(data[0]) == 0x1F && uchar(data[1]) == 0x8B;
}

QByteArray ReceivedIppJob::gunzip(QByteArrayView data, qint64 maxBytes) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        throw std::runtime_error("gzip: cannot start the decompressor");
    QByteArray out;
    std::size_t offset = 0;
    const auto *input = reinterpret_cast<const Bytef *>(data.data());
    const std::size_t total = std::size_t(data.size());
    char chunk[256 * 1024];
    int status = Z_OK;
    stream.next_in = const_cast<Bytef *>(input);
    stream.avail_in = uInt(std::min<std::size_t>(total, UINT_MAX));
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            const std::string message = stream.msg ? stream.msg : "corrupt data";
            inflateEnd(&stream);
            throw std::runtime_error("gzip: " + message);
        }
        const qsizetype produced = qsizetype(sizeof chunk - stream.avail_out);
        if (out.size() + produced > maxBytes) {
            inflateEnd(&stream);
            throw std::runtime_error("gzip: document larger than " + std::to_string(maxBytes) + " bytes once decompressed");
        }
        out.append(chunk, produced);
        offset = std::size_t(stream.next_in - input);
        if (status == Z_STREAM_END) {
            // Another member may follow; trailing zero padding is allowed.
            const bool more = offset + 2 <= total && input[offset] == 0x1F && input[offset + 1] == 0x8B;
            if (!more)
                break;
            inflateReset(&stream);
            continue;
        }
        if (status == Z_BUF_ERROR && produced == 0) {
            if (stream.avail_in == 0 && offset < total) {
                stream.avail_in = uInt(std::min<std::size_t>(total - offset, UINT_MAX));
                continue;
            }
            inflateEnd(&stream);
            throw std::runtime_error("gzip: stream cut short");
        }
    }
    inflateEnd(&stream);
    return out;
}

QString ReceivedIppJob::extensionForFormat(const QString &format) {
    if (format == u"image/jpeg")
        return QStringLiteral(".jpg");
    if (format == u"image/png")
        return QStringLiteral(".png");
    return QStringLiteral(".bin");
}

QString ReceivedIppJob::airprintFolder() { return dataFolder() + QStringLiteral("/airprint"); }

qint64 ReceivedIppJob::unpackedSize(QByteArrayView document) {
    const qint64 received = document.size();
    if (!isGzip(document) || received < 18)
        return received;
    // ISIZE, the last four bytes: the unpacked size modulo 2^32 (of the last member).
    const auto *tail = reinterpret_cast<const uchar *>(document.data() + received - 4);
    const qint64 told = qint64(tail[0]) | qint64(tail[1]) << 8 | qint64(tail[2]) << 16 | qint64(tail[3]) << 24;
    return std::min(std::max(told, received), kMaxDecompressedBytes);
}

QString ReceivedIppJob::lowDiskLine(const DiskRoom &disk, qint64 bytes) {
    // What would be left once this and everything promised so far is written.
    const qint64 left = std::max<qint64>(0, disk.roomLeft() + DiskRoom::kMinFreeBytes - bytes);
    return QStringLiteral("[IPP] Less than 1 GiB free on the disk of the data folder (%1 MiB): phone jobs are answered busy")
        .arg(left / (1024 * 1024));
}

bool ReceivedIppJob::storedSizeFits(qint64 bytes, QSize pixels) {
    return bytes <= 4 * qint64(std::max(0, pixels.width())) * std::max(0, pixels.height()) + kStoredSlackBytes;
}

bool ReceivedIppJob::endIsKnown(QByteArrayView image) { return image_ops::isJpeg(image) || image_ops::isPng(image); }

bool ReceivedIppJob::looksComplete(QByteArrayView image) { return image_ops::looksComplete(image); }

std::optional<QByteArray> ReceivedIppJob::pictureOnly(QByteArrayView image) { return image_ops::pictureOnly(image); }


bool ReceivedIppJob::admit(IppJob &job, const Services &services) {
    const int id = job.id;
    const std::optional<QString> &format = job.documentFormat;
    jobLog(id, QStringLiteral(" received: %1 (%2 bytes, format: %3, copies: %4)")
                   .arg(devlog::clientText(job.jobName.value_or(QStringLiteral("untitled"))))
                   .arg(job.documentData.size())
                   .arg(devlog::clientText(format.value_or(QStringLiteral("unknown"))))
                   .arg(job.copies));
    if (!services.print || !services.print->selectedPrinter.value()) {
        jobLog(id, QStringLiteral(": No printer configured, aborting"));
        job.abort();
        return false;
    }
    const QString f = format.value_or(QString());
    if (f == QLatin1String("application/pdf")) {
        jobLog(id, QStringLiteral(": PDF not supported, aborting"));
        job.abort();
        return false;
    }
    if (!f.startsWith(QLatin1String("image/")) && f != QLatin1String("application/octet-stream") && !f.isEmpty()) {
        jobLog(id, QStringLiteral(": Unsupported format \"%1\"").arg(devlog::clientText(f)));
        job.abort();
        return false;
    }
    return true;
}

QCoro::Task<void> ReceivedIppJob::process(std::shared_ptr<IppJob> job, QByteArray document,
                                          std::shared_ptr<const VirtualPrinterEntry> entry, Services services,
                                          std::shared_ptr<DiskRoom::Hold> room,
                                          std::shared_ptr<const bool> keepOnly) {
    const int id = job->id;
    // A job canceled before its photo reaches the print road stays canceled.
    auto canceled = [&] {
        if (job->state != IppJobState::canceled)
            return false;
        jobLog(id, QStringLiteral(": Canceled, not printed"));
        return true;
    };
    QString writtenFile;
    bool recorded = false;
    try {
        if (canceled())
            co_return;
        if (!services.events || !services.photo || !services.print)
            throw std::runtime_error("no events or photo store to take the photo");
        services.events->ensureAirPrint();

        const QString folder = airprintFolder();
        if (!QDir().mkpath(folder))
            throw std::runtime_error("cannot create " + folder.toStdString());
        const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
        const QString stem = QStringLiteral("%1/ipp_%2_%3").arg(folder).arg(id).arg(micros);
        const QString format = job->documentFormat.value_or(QString());
        const bool sayGzip = job->compression == QStringLiteral("gzip");
        const bool isUrf = format == QLatin1String("image/urf");
        const QString extension = extensionForFormat(format);

        auto preparing = runInWorker([id, document = std::move(document), sayGzip, isUrf, extension, stem,
                                      room = std::move(room)]() mutable {
            return prepareDocument(id, std::move(document), sayGzip, isUrf, extension, stem, std::move(room));
        });
        const Prepared prepared = co_await std::move(preparing);
        writtenFile = prepared.file;
        if (canceled()) {
            removeQuietly(writtenFile);
            co_return;
        }
        switch (prepared.outcome) {
        case Prepared::Outcome::stored:
            break;
        case Prepared::Outcome::urfUndecodable:
            jobLog(id, QStringLiteral(": URF decode failed"));
            job->abort();
            co_return;
        case Prepared::Outcome::cutShort:
            jobLog(id, QStringLiteral(": Image data cut short, aborting"));
            job->abort();
            co_return;
        case Prepared::Outcome::unreadable:
            jobLog(id, QStringLiteral(": Failed to read dimensions: ") + prepared.error);
            job->abort();
            co_return;
        case Prepared::Outcome::undecodable:
            jobLog(id, QStringLiteral(": Not a picture that decodes (%1), aborting").arg(prepared.error));
            job->abort();
            co_return;
        case Prepared::Outcome::tooLarge:
            break; // told below, as for a decoded page
        case Prepared::Outcome::noRoom: {
            const qint64 free = services.disk ? services.disk->freeBytes() : -1;
            jobLog(id, QStringLiteral(": No room on the disk for its %1 bytes (%2 MiB free), aborting")
                           .arg(prepared.bytes)
                           .arg(free / (1024 * 1024)));
            if (services.disk)
                services.disk->refused(QStringLiteral("phone"), lowDiskLine(*services.disk, prepared.bytes));
            job->abort();
            co_return;
        }
        }
        const QSize size = prepared.size;

        if (size.width() <= 0 || size.height() <= 0) {
            jobLog(id, QStringLiteral(": Invalid dimensions %1x%2").arg(size.width()).arg(size.height()));
            removeQuietly(writtenFile);
            job->abort();
            co_return;
        }
        if (qint64(size.width()) * size.height() > kMaxImagePixels) {
            jobLog(id, QStringLiteral(": Image of %1x%2 is larger than %3 pixels, aborting")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(kMaxImagePixels));
            removeQuietly(writtenFile);
            job->abort();
            co_return;
        }

        PrintRoadOptions options;
        bool strip = false;
        if (entry) {
            options.forcedSize = entry->size;
            options.forcedMode = entry->mode;
            strip = entry->mode == PrintMode::strip;
            jobLog(id, QStringLiteral(": %1x%2 routed to virtual printer \"%3\" (%4 %5)")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(entry->name, entry->size.name(), printModeName(entry->mode)));
        } else {
            const double aspect = double(std::max(size.width(), size.height())) / std::min(size.width(), size.height());
            strip = aspect >= 2.5;
            jobLog(id, QStringLiteral(": %1x%2 (aspect %3, %4), routing to printer (legacy)")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(aspect, 0, 'f', 1)
                           .arg(strip ? QStringLiteral("strip") : QStringLiteral("normal")));
        }

        Photo photo;
        photo.id = QStringLiteral("ipp-%1-%2").arg(id).arg(micros);
        photo.fileId = photo.id;
        photo.address = QStringLiteral("ipp-job-%1").arg(id);
        photo.strip = strip;
        photo.copies = job->copies;
        photo.width = size.width();
        photo.height = size.height();
        photo.eventcode = QStringLiteral("airprint");
        photo.timestamp = micros;
        photo.imageType = QStringLiteral("photo");
        photo.source = PhotoSource::external;
        photo.path = writtenFile;
        if (canceled()) {
            removeQuietly(writtenFile);
            co_return;
        }
        if (!services.photo || !services.print)
            throw std::runtime_error("no photo store to take the photo");
        if (!services.photo->addPhoto(photo))
            throw std::runtime_error("the photo store refused " + photo.id.toStdString());
        recorded = true;
        if (keepOnly && *keepOnly) {
            jobLog(id, QStringLiteral(": The station is stopping: kept as photo %1 of the \"airprint\" event, not printed")
                           .arg(photo.id));
            job->abort();
            co_return;
        }

        const std::vector<Photo> toPrint(1, photo);
        const PrintRoadResult result = co_await services.print->print(toPrint, job->copies, options);
        if (job->state == IppJobState::canceled)
            co_return; // canceled while printing: the print goes on, the job stays canceled
        if (result.sent == 0) {
            jobLog(id, QStringLiteral(": Nothing was printed (%1 failed), aborting").arg(result.failed));
            job->abort();
            co_return;
        }
        job->markCompleted();
        jobLog(id, QStringLiteral(" completed successfully"));
    } catch (const std::exception &e) {
        jobLog(id, QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
        // A file no photo record points at would only fill the disk.
        if (!recorded && !writtenFile.isEmpty())
            removeQuietly(writtenFile);
        if (job->state != IppJobState::canceled)
            job->abort();
    }
}

// ---- the queue ----

ReceivedJobQueue::ReceivedJobQueue(Road road, qint64 maxHeldBytes)
    : _road(std::move(road)), _maxHeld(maxHeldBytes), _alive(std::make_shared<bool>(true)) {}

ReceivedJobQueue::~ReceivedJobQueue() { *_alive = false; }

void ReceivedJobQueue::dropCanceled() {
    for (auto it = _waiting.begin(); it != _waiting.end();) {
        _waitingCount -= std::erase_if(it->second, [this](Waiting &waiting) {
            Document &document = waiting.document;
            if (document.job->state != IppJobState::canceled)
                return false;
            jobLog(document.job->id, QStringLiteral(": Canceled, not printed"));
            _held -= document.bytes.size();
            document.job->documentData = QByteArray(); // the job has ended: nothing holds its bytes
            return true;
        });
        it = it->second.empty() ? _waiting.erase(it) : std::next(it);
    }
}

std::vector<ReceivedJobQueue::Document> ReceivedJobQueue::takeWaiting() {
    std::vector<Waiting> all;
    all.reserve(_waitingCount);
    for (auto &[address, documents] : _waiting)
        for (Waiting &waiting : documents)
            all.push_back(std::move(waiting));
    _waiting.clear();
    _waitingCount = 0;
    std::sort(all.begin(), all.end(), [](const Waiting &a, const Waiting &b) { return a.arrival < b.arrival; });
    std::vector<Document> documents;
    documents.reserve(all.size());
    for (Waiting &waiting : all) {
        _held -= waiting.document.bytes.size();
        documents.push_back(std::move(waiting.document));
    }
    return documents;
}

ReceivedJobQueue::Document ReceivedJobQueue::_takeNext() {
    // The address whose last turn is oldest (none yet counts as oldest); among those, the
    // one whose document came first.
    auto next = _waiting.begin();
    for (auto it = _waiting.begin(); it != _waiting.end(); ++it) {
        const quint64 turn = _lastTurn.value(it->first), nextTurn = _lastTurn.value(next->first);
        if (turn < nextTurn || (turn == nextTurn && it->second.front().arrival < next->second.front().arrival))
            next = it;
    }
    Document document = std::move(next->second.front().document);
    next->second.pop_front();
    --_waitingCount;
    // Addresses seen while the queue stays busy are remembered; past a bound, those with
    // nothing waiting are forgotten (they come back as the oldest, which they nearly are).
    constexpr qsizetype kRememberedAddresses = 1024;
    if (_lastTurn.size() >= kRememberedAddresses)
        for (auto it = _lastTurn.begin(); it != _lastTurn.end();)
            it = _waiting.count(it.key()) ? std::next(it) : _lastTurn.erase(it);
    _lastTurn[next->first] = ++_turns;
    if (next->second.empty())
        _waiting.erase(next);
    return document;
}

bool ReceivedJobQueue::push(Document document) {
    if (_finishing)
        return false;
    dropCanceled();
    const qint64 size = document.bytes.size();
    if (_held + size > _maxHeld) {
        jobLog(document.job->id, QStringLiteral(": No room beside %1 waiting documents (%2 of %3 bytes held)")
                                     .arg(_waitingCount + (_running ? 1 : 0))
                                     .arg(_held)
                                     .arg(_maxHeld));
        return false;
    }
    _held += size;
    const QString address = document.job->peer;
    _waiting[address].push_back({std::move(document), ++_arrivals});
    ++_waitingCount;
    if (!_running)
        _drain();
    return true;
}

QCoro::Task<void> ReceivedJobQueue::_drain() {
    const std::shared_ptr<bool> alive = _alive;
    _running = true;
    // The road never starts inside the request that brought the document.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    while (*alive) {
        dropCanceled();
        // Once the queue finishes, what waits is kept on the keeping lane.
        if (_waitingCount == 0 || _finishing)
            break;
        QCoro::Task<bool> turn = _takeTurn(_onRoad);
        if (!co_await std::move(turn))
            co_return;
    }
    if (*alive) {
        _running = false;
        _lastTurn.clear();
    }
}

QCoro::Task<void> ReceivedJobQueue::_keepWaiting() {
    const std::shared_ptr<bool> alive = _alive;
    _keeping = true;
    while (*alive) {
        dropCanceled();
        if (_waitingCount == 0)
            break;
        QCoro::Task<bool> turn = _takeTurn(_onKeep);
        if (!co_await std::move(turn))
            co_return;
    }
    if (*alive)
        _keeping = false;
}

QCoro::Task<bool> ReceivedJobQueue::_takeTurn(int &onLane) {
    const std::shared_ptr<bool> alive = _alive;
    Document document = _takeNext();
    const qint64 size = document.bytes.size();
    document.keepOnly = _stopping;
    onLane = document.job->id;
    try {
        co_await _road(std::move(document));
    } catch (const std::exception &e) {
        devLog(QStringLiteral("[IPP] Received document failed: ") + QString::fromUtf8(e.what()));
    }
    if (!*alive)
        co_return false;
    onLane = 0;
    _held -= size;
    co_return true;
}

QCoro::Task<void> ReceivedJobQueue::finish(QDeadlineTimer deadline) {
    _finishing = true;
    *_stopping = true;
    const std::shared_ptr<bool> alive = _alive;
    // What waits is kept now: it never waits for the print of the document on the road.
    if (!_keeping)
        _keepWaiting();
    // The lambda captures a value: named before the co_await (HACKING.md).
    QCoro::Task<bool> waiting = awaitUntil([this, alive] { return !*alive || idle(); }, deadline);
    co_await std::move(waiting);
    if (!*alive)
        co_return;
    if (_onRoad != 0)
        jobLog(_onRoad, QStringLiteral(": Still on its road when the station stopped"));
    if (_onKeep != 0)
        jobLog(_onKeep, QStringLiteral(": Still being kept when the station stopped"));
    dropCanceled();
    for (Document &document : takeWaiting()) {
        jobLog(document.job->id, QStringLiteral(": Not kept: the station stopped before its turn"));
        document.job->abort();
    }
}
