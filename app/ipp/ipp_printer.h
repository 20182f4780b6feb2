#pragma once

// One virtual IPP printer: identity, fixed capabilities as printer attributes, the media
// its print size stands for, and the jobs it has received.

#include "ipp/ipp_codec.h"
#include "ipp/ipp_job.h"
#include "models/print_size.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class IppPrinter {
public:
    // Ended jobs beyond this many are dropped when a new job arrives.
    static constexpr std::size_t kMaxJobs = 100;
    // A Create-Job job still without its document this long after creation is aborted, so
    // clients that never send one cannot fill the printer.
    static constexpr qint64 kAwaitingDocumentMs = 5 * 60 * 1000;
    // Jobs one printer holds awaiting a document; the print service refuses more.
    static constexpr std::size_t kMaxAwaitingJobs = 100;

    IppPrinter(QString name, QString uri);
    // A printer for a print size in millimetres: media in hundredths of a millimetre
    // (nearest, halves away from zero) and the size's PWG keyword.
    IppPrinter(QString name, QString uri, double widthMm, double heightMm);
    IppPrinter(QString name, QString uri, const PrintSize &size)
        : IppPrinter(std::move(name), std::move(uri), size.widthMm(), size.heightMm()) {}

    QString name;
    QString uri;
    int state = 3; // idle, never changed
    std::vector<std::shared_ptr<IppJob>> jobs; // in creation order
    QDateTime startTime;                       // local time
    int lastJobId = 0;
    std::optional<int> mediaWidth;
    std::optional<int> mediaHeight;
    std::optional<QString> mediaKeyword;

    // Makes job lastJobId+1 in state pending from the request's attributes ("job-incoming"
    // when it has no document yet). A "copies" that is not an integer, or a "job-name",
    // "requesting-user-name", "compression" or "document-format" that is not a text or
    // name (with or without language) throws IppAttributeError and makes no job.
    std::shared_ptr<IppJob> createJob(QByteArray documentData, const IppMessage &request);
    std::shared_ptr<IppJob> getJob(int id) const;
    // Drops a job the client was told was not taken; its id is not given out again.
    void forgetJob(int id);
    // Aborts the jobs that have waited kAwaitingDocumentMs or longer for their document
    // (by the app clock). Runs before each new job and each request the service answers.
    void expireAwaitingJobs();
    std::size_t awaitingDocumentCount() const;
    // Of those, the ones the peer made (peer_share::keyOf).
    std::size_t awaitingDocumentCountOf(const QString &peer) const;
    // The printer attribute list in table order, filtered by the requested names.
    std::vector<IppAttribute> attributes(const std::vector<std::string> &requested) const;
    // The same attributes encoded as a printer group holds them (the bytes of encoding
    // attributes(requested)), appended to `out`; returns the requested names the printer
    // does not have, in the order asked (none when "all" is asked). Phones ask for the
    // whole table again and again, so what only changes with the printer's name, address
    // and media is encoded once and kept until one of those fields (or the start time)
    // changes; the queued job count and the times are read at each call.
    std::vector<std::string> appendEncodedAttributes(QByteArray &out, const std::vector<std::string> &requested) const;

    // PWG media keyword of a print size given in millimetres.
    static QString mediaKeywordFromSize(double widthMm, double heightMm);
    static QString mediaKeywordFromSize(const PrintSize &size) {
        return mediaKeywordFromSize(size.widthMm(), size.heightMm());
    }

private:
    struct EncodedTable;

    void _cleanupOldJobs();
    // The value of an attribute that moves while the settings stay (jobs, the clock), or
    // nothing for the others.
    std::optional<IppValue> _liveValue(std::string_view attribute, qint64 nowMs, qint64 startMs) const;
    const EncodedTable &_encodedTable() const;

    mutable std::shared_ptr<const EncodedTable> _encoded;
};

// True when `requested` holds "all" or `name`.
bool ippIsRequested(const std::vector<std::string> &requested, std::string_view name);
