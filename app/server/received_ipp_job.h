#pragma once

// The road of one document that arrived whole at a virtual printer: decompressed when it
// is gzip, stored under "airprint" in the data folder (URF as the JPEG it decodes to),
// recorded as a photo of the "airprint" event and printed with the virtual printer's size
// and mode; the job then ends completed when the photo reached the printer, aborted
// otherwise. The work before the first wait (printer, gzip and format checks) runs inside
// the call, so the IPP answer already shows a job aborted there.
//
//   ReceivedIppJob::handle(job, entry, {events, photo, print}); // not awaited

#include "ipp/ipp_job.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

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
    };

    // Largest document after gzip decompression (R2).
    static constexpr qint64 kMaxDecompressedBytes = 200LL * 1024 * 1024;
    // Largest image taken (R2), in pixels.
    static constexpr qint64 kMaxImagePixels = 100'000'000;

    // Never fails toward its caller; the outcome is the job's final state. Without an entry
    // (a path that named no virtual printer) the photo's shape picks strip or normal.
    static QCoro::Task<void> handle(std::shared_ptr<IppJob> job, std::shared_ptr<const VirtualPrinterEntry> entry,
                                    Services services);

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
};
