#pragma once

// The road of one document that arrived whole at a virtual printer.
//
// While the request is answered, only the checks its answer shows run (a printer is
// selected, the format is one we print); a job refused there is aborted at once. The
// document then waits, as it came (gzip still packed, URF still raster), in the one
// ReceivedJobQueue of the web server. The queue takes one document at a time: a worker
// thread unpacks it (at most 200 MiB), decodes a URF page to JPEG, or keeps a picture only
// up to its end and only when it decodes; it is stored under
// "airprint" in the data folder, recorded as a photo of the "airprint" event and printed
// with the virtual printer's size and mode, and only then does the next document start.
// So however many phones print at once, memory holds their documents as sent plus one
// unpacked document, the app thread never decodes, and the print host gets one photo at a
// time. Documents take turns by the address that sent them (the job's peer): the next
// comes from the address whose last turn is oldest, so a phone or a few sending hundreds
// of jobs keep another phone's photo waiting a turn or two, not behind all of theirs. The
// job ends completed when the photo reached the printer, aborted otherwise; a job canceled
// before its photo reaches the print road is never printed.
//
// When the station stops, the queue takes no more documents, and every document not yet
// printing is stored at once as a photo of the "airprint" event without being printed, each
// with a log line, beside the one whose print is under way (which ends as it would, however
// long it takes): nothing a phone was told "processing" for waits for a printer to be kept.
//
// On disk a picture keeps only what a decoder or a printer reads of it, byte for byte:
// comments, other application segments or chunks and fill bytes stuffed inside it, and
// whatever follows its end, are left out. One that still holds more than 4 bytes a pixel and
// 1 MiB is stored as its decoded pixels in PNG. Room on the disk is promised when a document
// is taken (its unpacked size) and checked again, with what it really comes to, just before
// it is written.
//
//   if (!ReceivedIppJob::admit(*job, services)) return;              // aborted, in the answer
//   auto room = disk.reserve(ReceivedIppJob::unpackedSize(bytes));    // null: answer busy
//   if (!queue.push({job, job->documentData, entry, room})) busy();   // no room: try again later

#include "ipp/ipp_job.h"
#include "platform/disk_room.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <QHash>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class EventsController;
class PhotoController;
class PrintController;
struct VirtualPrinterEntry;

class ReceivedIppJob {
public:
    struct Services {
        QPointer<EventsController> events;
        QPointer<PhotoController> photo;
        QPointer<PrintController> print;
        // Tells the operator and the log when a document finds no room on the disk.
        std::shared_ptr<DiskRoom> disk;
    };

    // Largest document once gzip is unpacked.
    static constexpr qint64 kMaxDecompressedBytes = 200LL * 1024 * 1024;
    // Largest image taken, in pixels.
    static constexpr qint64 kMaxImagePixels = 100'000'000;
    // What a stored picture may hold beyond 4 bytes a pixel once its padding is left out;
    // more is stored as PNG.
    static constexpr qint64 kStoredSlackBytes = 1LL << 20;

    // What the answer shows, on the request's own turn: logs the job and aborts it when no
    // printer is selected or its format is one we do not print. True when the document
    // goes on to the queue.
    static bool admit(IppJob &job, const Services &services);

    // The rest of the road, run by the queue: `document` is the job's document as
    // received. Never fails toward its caller; the outcome is the job's final state.
    // Without an entry (a path that named no virtual printer) the photo's shape picks
    // strip or normal. room: the disk room promised to the document (none: not bounded);
    // given back once it is written. While keepOnly holds true (the station stops) when the
    // photo is recorded, it is stored but not printed, and the job ends aborted.
    static QCoro::Task<void> process(std::shared_ptr<IppJob> job, QByteArray document,
                                     std::shared_ptr<const VirtualPrinterEntry> entry, Services services,
                                     std::shared_ptr<DiskRoom::Hold> room = nullptr,
                                     std::shared_ptr<const bool> keepOnly = nullptr);

    // The size of the document once unpacked, as far as it tells before it is: a gzip
    // stream's own record of it (at most kMaxDecompressedBytes, never less than the stream),
    // the size as received otherwise. What it really comes to is checked when it is written.
    static qint64 unpackedSize(QByteArrayView document);
    // The log line of phone jobs refused for want of room: what `bytes` more would leave.
    static QString lowDiskLine(const DiskRoom &disk, qint64 bytes);
    // Whether a stored picture of these pixels may hold `bytes`.
    static bool storedSizeFits(qint64 bytes, QSize pixels);

    // Whole gzip stream (members one after another) into bytes; throws std::runtime_error
    // for a corrupt or truncated stream or one that inflates beyond maxBytes.
    static QByteArray gunzip(QByteArrayView data, qint64 maxBytes = kMaxDecompressedBytes);
    static bool isGzip(QByteArrayView data);
    // ".jpg", ".png" or ".bin".
    static QString extensionForFormat(const QString &format);
    // "<data folder>/airprint".
    static QString airprintFolder();
    // False for a JPEG whose segments end before its end marker, or a PNG without IEND:
    // a document cut short that would print as a grey block.
    static bool looksComplete(QByteArrayView image);
    // The picture as a decoder and a printer read it (image_ops::pictureOnly): a JPEG or PNG
    // without what is stuffed inside it or follows its end; the whole of any other kind.
    // Nothing for a JPEG or PNG cut short.
    static std::optional<QByteArray> pictureOnly(QByteArrayView image);
    // Whether pictureOnly knows the picture's parts from the bytes themselves (JPEG and PNG).
    // Other kinds are kept as the decoder made them (re-encoded as PNG), never with what
    // followed.
    static bool endIsKnown(QByteArrayView image);
};

// The documents received by the virtual printers, waiting for their turn on the road. Turns
// go by address (IppJob::peer): the next document is the first waiting one of the address
// whose last turn is oldest (an address that has had none yet first, in the order they
// came).
class ReceivedJobQueue {
public:
    // What the waiting documents (and the one on the road) may hold, as received.
    static constexpr qint64 kMaxHeldBytes = 256LL * 1024 * 1024;

    struct Document {
        std::shared_ptr<IppJob> job;
        QByteArray bytes; // as received
        std::shared_ptr<const VirtualPrinterEntry> entry;
        // The disk room promised to it, given back once it is written (or when it is dropped).
        std::shared_ptr<DiskRoom::Hold> room = nullptr;
        // Set by the queue, true once it finishes (the station stops): a road that has not
        // begun to print then keeps the photo and does not print it.
        std::shared_ptr<const bool> keepOnly = nullptr;
    };
    // Runs one document's road; the next starts once the returned task has ended.
    using Road = std::function<QCoro::Task<void>(Document)>;

    explicit ReceivedJobQueue(Road road, qint64 maxHeldBytes = kMaxHeldBytes);
    ReceivedJobQueue(const ReceivedJobQueue &) = delete;
    ReceivedJobQueue &operator=(const ReceivedJobQueue &) = delete;
    ~ReceivedJobQueue();

    // Takes the document when it fits beside the ones held; false when it does not, or
    // once the queue finishes (the caller tells the client to try again). Canceled jobs
    // that still wait give their room back first. The road starts on a later turn of the
    // event loop, never inside the call.
    bool push(Document document);

    // The station stops: from now on no document is taken. Those waiting go down the road
    // at once, one at a time, to be kept, not printed, beside the one on the road, which
    // prints only when its print has begun. Completes when the queue is idle or at the
    // deadline; what has not had its turn by then is dropped, each with a log line.
    QCoro::Task<void> finish(QDeadlineTimer deadline);
    bool finishing() const { return _finishing; }

    // Bytes held, as received: the waiting documents and the one on the road.
    qint64 heldBytes() const { return _held; }
    std::size_t waiting() const { return _waitingCount; }
    // No document waiting and none on the road.
    bool idle() const { return !_running && !_keeping && _waitingCount == 0; }

    // Every waiting document at once (not the one on the road), in the order they came; the
    // queue no longer holds them.
    std::vector<Document> takeWaiting();

    // Canceled jobs that still wait give back their room (in the queue and on the disk).
    void dropCanceled();

private:
    struct Waiting {
        Document document;
        quint64 arrival = 0; // the order it came in
    };

    QCoro::Task<void> _drain();
    // Once the queue finishes: the waiting documents down the road to be kept, beside the
    // one still on the print road.
    QCoro::Task<void> _keepWaiting();
    // The next waiting document down the road, named by onLane while it runs; false when
    // the queue went meanwhile.
    QCoro::Task<bool> _takeTurn(int &onLane);
    // The next document by turn, taken out of the waiting ones; its address's turn is now.
    Document _takeNext();

    Road _road;
    const qint64 _maxHeld;
    // The waiting documents by address, each in the order they came.
    std::map<QString, std::deque<Waiting>> _waiting;
    std::size_t _waitingCount = 0;
    quint64 _arrivals = 0;
    // When each address last had its turn, counted in turns; forgotten once the queue is idle.
    QHash<QString, quint64> _lastTurn;
    quint64 _turns = 0;
    qint64 _held = 0;
    bool _running = false;
    bool _keeping = false;
    bool _finishing = false;
    int _onRoad = 0; // the job id of the document on the road, 0 for none
    int _onKeep = 0; // the job id of the document being kept, 0 for none
    // What every document's road reads as its keepOnly: true once the queue finishes.
    std::shared_ptr<bool> _stopping = std::make_shared<bool>(false);
    // Cleared when the queue goes, so a road still running does not touch it afterwards.
    std::shared_ptr<bool> _alive;
};
