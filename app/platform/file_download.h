#pragma once

// Large downloads straight to files, a few at a time, on worker threads of their own:
// photos from the cloud's image servers, where Qt's network access manager (all bytes
// through the app thread) reaches about a third of what the wire gives.
//
//   FileDownloader downloads(6);
//   FileDownloadResult r = co_await downloads.download(url, partPath, {.timeoutMs = 30'000});
//   if (r.status == 200) ... the body is in partPath ...
//
// GET over HTTP/1.1 (http, or https with the system's certificates and the host name
// checked), connections kept alive and reused per host, redirects followed as the options
// say. The body of a 2xx answer goes to the file as it arrives; another answer's body (up to
// 64 KiB) comes back in `errorBody` and the file stays empty. Failures throw HttpClientError
// (NoConnection, TimeOut, TooLarge, RedirectRefused, SinkFailed, Cancelled); a connection
// that ends before the announced length or the last chunk is NoConnection. However the peer
// splits or stretches its answer, a download ends by its time limit (or, with a pace, by
// falling below it, or at its size cap) or its cancel. The caller removes the file when it
// does not want it.

#include "platform/http_client.h"
#include "platform/pace.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// Which redirects a download follows. `none`: a 3xx answer fails (a peer that serves its own
// photos has no reason to send the station elsewhere). `publicHttps`: only to https on
// another machine: never to a loopback, link-local or unspecified address nor to one of this
// machine's own, checked on the address connected to, so a name that resolves there is
// refused too.
enum class FileRedirects { none, publicHttps };

// Whether a redirected download may connect to that address (see FileRedirects).
bool isForeignAddress(const QHostAddress &address);

struct FileDownloadOptions {
    // Whole request, connection to last byte (counted from when the download starts, not
    // from the wait for a free turn).
    int timeoutMs = 30'000;
    // Instead of timeoutMs: no whole-request limit while the answer keeps this pace (counted
    // from the same start, all its bytes); slower, the download stops (TimeOut).
    std::optional<pace::Rule> pace = std::nullopt;
    qint64 maxBodyBytes = 256LL * 1024 * 1024;
    // The download stops (Cancelled) as soon as this object is destroyed.
    QPointer<QObject> cancelWith = {};
    FileRedirects redirects = FileRedirects::publicHttps;
    // Asked on the download's thread before the body is written to the file up to `total`
    // bytes; false stops the download (SinkFailed) with those bytes unwritten.
    std::function<bool(qint64 total)> mayWrite = {};
};

struct FileDownloadResult {
    int status = 0;
    qint64 bytes = 0;        // written to the file (2xx only)
    QByteArray contentType;  // empty when the answer had none
    QByteArray errorBody;    // non-2xx answers
};

class FileDownloader : public QObject {
    Q_OBJECT
public:
    // At most `parallel` downloads run at once; more wait their turn.
    explicit FileDownloader(int parallel = 6, QObject *parent = nullptr);
    ~FileDownloader() override;

    QCoro::Task<FileDownloadResult> download(QUrl url, QString path, FileDownloadOptions options = {});
    // Names its threads (as the system shows them, at most 15 bytes), for the ones it starts next.
    void setThreadName(const QString &name) { _pool.setObjectName(name); }
    // Ends every download it runs (Cancelled) and refuses later ones, as its destruction does,
    // for an owner that goes while others may still hold it.
    void stop();

    struct Shared; // internal: the connection pool and TLS context, shared with running jobs

private:
    QThreadPool _pool;
    std::shared_ptr<Shared> _shared;
};
