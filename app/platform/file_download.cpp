#include "platform/file_download.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <limits>
#include <optional>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace beast_http = boost::beast::http;
using Clock = std::chrono::steady_clock;

namespace {

constexpr qint64 kErrorBodyCap = 64 * 1024;
constexpr int kMaxRedirects = 5;
constexpr size_t kChunk = 256 * 1024;
constexpr int kPollSliceMs = 100; // how often a waiting download looks at its cancel flag

struct Failure {
    HttpClientError::Kind kind;
    QString message;
};

// A host given as an address is checked at once; a name is checked on the addresses it
// resolves to, when connecting.
bool isForeignHost(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive))
        return false;
    const QHostAddress address(host);
    return address.isNull() || isForeignAddress(address);
}

bool peerIsForeign(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return false;
    return isForeignAddress(QHostAddress(reinterpret_cast<const sockaddr *>(&peer)));
}

// One TCP connection, with TLS on top for https.
struct Connection {
    int fd = -1;
    SSL *ssl = nullptr;
    std::string origin;
    bool reused = false;   // taken from the pool of kept-alive connections
    bool answered = false; // a byte of an answer came in on it since it was taken

    Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    Connection(Connection &&o) noexcept { *this = std::move(o); }
    Connection &operator=(Connection &&o) noexcept {
        std::swap(fd, o.fd);
        std::swap(ssl, o.ssl);
        std::swap(origin, o.origin);
        reused = o.reused;
        answered = o.answered;
        return *this;
    }
    ~Connection() { close(); }
    void close() {
        if (ssl) {
            SSL_free(ssl);
            ssl = nullptr;
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

qint64 sinceStartMs(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct Job {
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::shared_ptr<std::atomic<bool>> closing; // the downloader goes away
    Clock::time_point start;
    // The whole download's limit, when it has one rather than a pace.
    std::optional<Clock::time_point> deadline;
    // The pace the answer keeps instead, measured on every byte received.
    std::optional<pace::Rule> rule;
    mutable std::optional<pace::Meter> meter;
    QString where;
    // After a redirect: connect only to addresses outside this machine.
    bool foreignOnly = false;
    // FileDownloadOptions::mayWrite.
    std::function<bool(qint64)> mayWrite;

    void started(int timeoutMs) {
        start = Clock::now();
        if (rule)
            meter.emplace(*rule, 0);
        else
            deadline = start + std::chrono::milliseconds(timeoutMs);
    }
    void received(size_t bytes) const {
        if (meter)
            meter->add(qint64(bytes), sinceStartMs(start));
    }
    // Throws when the job is cancelled, its deadline has passed or its answer fell below its
    // pace; otherwise how long it may wait before looking again.
    qint64 check() const {
        if (cancelled->load() || closing->load())
            throw Failure{HttpClientError::Cancelled, QStringLiteral("Request to %1 was cancelled").arg(where)};
        if (meter) {
            const qint64 now = sinceStartMs(start);
            if (meter->fellShort(now))
                throw Failure{HttpClientError::TimeOut,
                              QStringLiteral("Download from %1 fell below %2 KiB/s after its first %3 s, cut")
                                  .arg(where)
                                  .arg(double(rule->bytesPerSecond) / 1024)
                                  .arg(double(rule->graceMs) / 1000)};
            return std::max<qint64>(1, meter->nextCheckMs() - now);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        if (left <= 0)
            throw Failure{HttpClientError::TimeOut, QStringLiteral("Request to %1 timed out").arg(where)};
        return left;
    }
    // Waits until fd is ready for `events`, the deadline passes or the job is cancelled.
    void wait(int fd, short events) const {
        for (;;) {
            const qint64 left = check();
            pollfd p{fd, events, 0};
            const int n = ::poll(&p, 1, int(std::min<qint64>(left, kPollSliceMs)));
            if (n > 0)
                return;
            if (n < 0 && errno != EINTR)
                throw Failure{HttpClientError::NoConnection, QStringLiteral("Connection to %1 failed: %2").arg(where, QString::fromLocal8Bit(std::strerror(errno)))};
        }
    }
    [[noreturn]] void broken(const QString &what) const {
        throw Failure{HttpClientError::NoConnection, QStringLiteral("Connection to %1 failed: %2").arg(where, what)};
    }
};

QString sslError() {
    const unsigned long code = ERR_get_error();
    if (!code)
        return QStringLiteral("TLS error");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

// Sends all of data.
void sendAll(Connection &c, const Job &job, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n;
        if (c.ssl) {
            ERR_clear_error();
            n = SSL_write(c.ssl, data, int(std::min<size_t>(size, INT_MAX)));
            if (n <= 0) {
                const int e = SSL_get_error(c.ssl, int(n));
                if (e == SSL_ERROR_WANT_READ) { job.wait(c.fd, POLLIN); continue; }
                if (e == SSL_ERROR_WANT_WRITE) { job.wait(c.fd, POLLOUT); continue; }
                job.broken(sslError());
            }
        } else {
            n = ::send(c.fd, data, size, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) { job.wait(c.fd, POLLOUT); continue; }
                job.broken(QString::fromLocal8Bit(std::strerror(errno)));
            }
        }
        data += n;
        size -= size_t(n);
    }
}

// Reads what is there (waiting for something); 0 at the end of the stream.
size_t receive(Connection &c, const Job &job, char *buffer, size_t size) {
    for (;;) {
        if (c.ssl) {
            ERR_clear_error();
            const int n = SSL_read(c.ssl, buffer, int(std::min<size_t>(size, INT_MAX)));
            if (n > 0)
                return size_t(n);
            const int e = SSL_get_error(c.ssl, n);
            if (e == SSL_ERROR_WANT_READ) { job.wait(c.fd, POLLIN); continue; }
            if (e == SSL_ERROR_WANT_WRITE) { job.wait(c.fd, POLLOUT); continue; }
            if (e == SSL_ERROR_ZERO_RETURN)
                return 0;
            if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
                return 0; // closed without close_notify: the parser tells a cut body
            job.broken(sslError());
        }
        const ssize_t n = ::recv(c.fd, buffer, size, 0);
        if (n >= 0)
            return size_t(n);
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) { job.wait(c.fd, POLLIN); continue; }
        job.broken(QString::fromLocal8Bit(std::strerror(errno)));
    }
}

} // namespace

struct FileDownloader::Shared {
    SSL_CTX *tls = nullptr;
    std::shared_ptr<std::atomic<bool>> closing = std::make_shared<std::atomic<bool>>(false);
    std::mutex mutex;
    std::multimap<std::string, Connection> idle;

    Shared() {
        tls = SSL_CTX_new(TLS_client_method());
        if (tls) {
            SSL_CTX_set_min_proto_version(tls, TLS1_2_VERSION);
            SSL_CTX_set_default_verify_paths(tls);
            SSL_CTX_set_verify(tls, SSL_VERIFY_PEER, nullptr);
        }
    }
    ~Shared() {
        idle.clear();
        if (tls)
            SSL_CTX_free(tls);
    }

    Connection take(const std::string &origin) {
        std::lock_guard lock(mutex);
        auto it = idle.find(origin);
        if (it == idle.end())
            return {};
        Connection c = std::move(it->second);
        idle.erase(it);
        c.reused = true;
        return c;
    }
    // Closes every kept connection of the origin: once one of them turned out closed by
    // the peer, the others, idle as long or longer, are no better.
    void dropIdle(const std::string &origin) {
        std::lock_guard lock(mutex);
        idle.erase(origin);
    }
    void give(Connection c) {
        std::lock_guard lock(mutex);
        c.reused = false;
        c.answered = false;
        std::string origin = c.origin;
        idle.emplace(std::move(origin), std::move(c));
    }

    Connection open(const QUrl &url, const Job &job) {
        const bool https = url.scheme() == QLatin1String("https");
        const std::string host = url.host(QUrl::FullyEncoded).toStdString();
        const int port = url.port(https ? 443 : 80);
        Connection c;
        c.origin = url.scheme().toStdString() + "://" + host + ":" + std::to_string(port);
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_family = AF_UNSPEC;
        addrinfo *found = nullptr;
        std::string lookup = host;
        if (lookup.size() > 2 && lookup.front() == '[' && lookup.back() == ']')
            lookup = lookup.substr(1, lookup.size() - 2);
        if (::getaddrinfo(lookup.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
            job.broken(QStringLiteral("host not found"));
        QString lastError = QStringLiteral("no address");
        for (addrinfo *a = found; a && c.fd < 0; a = a->ai_next) {
            if (job.foreignOnly && !isForeignAddress(QHostAddress(a->ai_addr))) {
                lastError = QStringLiteral("refused");
                continue;
            }
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0)
                continue;
            if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
                lastError = QString::fromLocal8Bit(std::strerror(errno));
                ::close(fd);
                continue;
            }
            try {
                job.wait(fd, POLLOUT);
            } catch (...) {
                ::close(fd);
                ::freeaddrinfo(found);
                throw;
            }
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
            if (error) {
                lastError = QString::fromLocal8Bit(std::strerror(error));
                ::close(fd);
                continue;
            }
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            c.fd = fd;
        }
        ::freeaddrinfo(found);
        if (c.fd < 0 && lastError == QLatin1String("refused"))
            throw Failure{HttpClientError::RedirectRefused,
                          QStringLiteral("Refused redirect to %1: it is this machine's own address").arg(job.where)};
        if (c.fd < 0)
            job.broken(lastError);
        if (!https)
            return c;
        if (!tls)
            job.broken(QStringLiteral("TLS is not available"));
        c.ssl = SSL_new(tls);
        SSL_set_fd(c.ssl, c.fd);
        const std::string name = url.host().toStdString();
        SSL_set_tlsext_host_name(c.ssl, name.c_str());
        SSL_set1_host(c.ssl, name.c_str());
        for (;;) {
            ERR_clear_error();
            const int r = SSL_connect(c.ssl);
            if (r == 1)
                break;
            const int e = SSL_get_error(c.ssl, r);
            if (e == SSL_ERROR_WANT_READ)
                job.wait(c.fd, POLLIN);
            else if (e == SSL_ERROR_WANT_WRITE)
                job.wait(c.fd, POLLOUT);
            else
                job.broken(sslError());
        }
        return c;
    }
};

namespace {

struct Outcome {
    FileDownloadResult result;
    std::optional<Failure> failure;
    QUrl redirect;
};

// One request on one connection; the body goes to `file` (2xx) or to errorBody.
Outcome exchange(Connection &c, const QUrl &url, int fileFd, qint64 cap, const Job &job, bool &reusable) {
    const QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    QByteArray name = url.host(QUrl::FullyEncoded).toUtf8();
    if (name.contains(':'))
        name = '[' + name + ']';
    const QByteArray host = name +
                            (url.port() > 0 ? ":" + QByteArray::number(url.port()) : QByteArray());
    const QByteArray request = "GET " + (target.isEmpty() ? QByteArray("/") : target) + " HTTP/1.1\r\nHost: " + host +
                               "\r\nUser-Agent: Velloway\r\nAccept: */*\r\nConnection: keep-alive\r\n\r\n";
    sendAll(c, job, request.constData(), size_t(request.size()));

    beast_http::response_parser<beast_http::buffer_body> parser;
    // The cap is checked below (boost::none would disable the limit, but Boost 1.74 then
    // refuses every body with a Content-Length).
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    std::vector<char> input(kChunk);
    std::vector<char> body(kChunk);
    // Bytes received and not parsed yet: input[begin, end).
    size_t begin = 0, end = 0;
    bool received = false;
    bool wantMore = true;
    Outcome out;
    while (!parser.is_done()) {
        // A peer that keeps sending never gets past the deadline or a cancel.
        job.check();
        if (wantMore || begin == end) {
            if (begin > 0) {
                std::memmove(input.data(), input.data() + begin, end - begin);
                end -= begin;
                begin = 0;
            }
            if (end == input.size())
                job.broken(QStringLiteral("a line of the answer is longer than %1 bytes").arg(input.size()));
            const size_t n = receive(c, job, input.data() + end, input.size() - end);
            job.received(n);
            if (n == 0) {
                if (!received && c.reused)
                    job.broken(QStringLiteral("the connection closed before an answer"));
                boost::system::error_code ec;
                parser.put_eof(ec);
                if (ec)
                    job.broken(QStringLiteral("the connection closed before the whole answer arrived"));
                break;
            }
            end += n;
            received = true;
            c.answered = true;
        }
        parser.get().body().data = body.data();
        parser.get().body().size = body.size();
        boost::system::error_code ec;
        const size_t used = parser.put(boost::asio::buffer(input.data() + begin, end - begin), ec);
        begin += used;
        // A line (status, header, chunk size with its extensions, trailer) is taken only once
        // it is whole: when the parser took nothing, or asks for more, more must be read,
        // however many bytes of it are here already.
        wantMore = used == 0 || ec == beast_http::error::need_more;
        if (ec == beast_http::error::need_buffer || ec == beast_http::error::need_more)
            ec = {};
        if (ec)
            job.broken(QString::fromStdString(ec.message()));
        const size_t got = body.size() - parser.get().body().size;
        if (!parser.is_header_done() || (got == 0 && !parser.is_done()))
            continue;
        const int status = int(parser.get().result_int());
        out.result.status = status;
        if (got == 0)
            continue;
        if (status >= 200 && status < 300) {
            out.result.bytes += qint64(got);
            if (out.result.bytes > cap)
                throw Failure{HttpClientError::TooLarge, QStringLiteral("Answer from %1 is larger than %2 bytes").arg(job.where).arg(cap)};
            if (job.mayWrite && !job.mayWrite(out.result.bytes))
                throw Failure{HttpClientError::SinkFailed, QStringLiteral("Cannot store the answer from %1: no room on the disk").arg(job.where)};
            for (size_t written = 0; written < got;) {
                const ssize_t n = ::write(fileFd, body.data() + written, got - written);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    throw Failure{HttpClientError::SinkFailed, QStringLiteral("Cannot store the answer from %1: %2").arg(job.where, QString::fromLocal8Bit(std::strerror(errno)))};
                written += size_t(n);
            }
        } else if (out.result.errorBody.size() < kErrorBodyCap) {
            out.result.errorBody.append(body.data(), qsizetype(std::min<size_t>(got, size_t(kErrorBodyCap - out.result.errorBody.size()))));
        }
    }
    const auto &header = parser.get();
    out.result.status = int(header.result_int());
    const auto type = header.find(beast_http::field::content_type);
    if (type != header.end())
        out.result.contentType = QByteArray(type->value().data(), qsizetype(type->value().size()));
    if (out.result.status >= 300 && out.result.status < 400) {
        const auto location = header.find(beast_http::field::location);
        if (location != header.end())
            out.redirect = url.resolved(QUrl::fromEncoded(QByteArray(location->value().data(), qsizetype(location->value().size()))));
    }
    reusable = parser.is_done() && parser.keep_alive() && begin == end;
    return out;
}

FileDownloadResult runDownload(const std::shared_ptr<FileDownloader::Shared> &shared, QUrl url, const QString &path,
                               qint64 cap, FileRedirects policy, Job job) {
    for (int redirects = 0;; ++redirects) {
        job.where = url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
        if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
            throw Failure{HttpClientError::NoConnection, QStringLiteral("Cannot download %1: not an http address").arg(job.where)};
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            throw Failure{HttpClientError::SinkFailed, QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
        Outcome out;
        try {
            const bool https = url.scheme() == QLatin1String("https");
            const std::string origin = url.scheme().toStdString() + "://" + url.host(QUrl::FullyEncoded).toStdString() +
                                       ":" + std::to_string(url.port(https ? 443 : 80));
            for (int attempt = 0;; ++attempt) {
                // A retry never takes a kept connection: it gets a new one.
                Connection c = attempt == 0 ? shared->take(origin) : Connection();
                // A kept connection may lead to any address: after a redirect only one to
                // an outside address is used.
                if (c.fd >= 0 && job.foreignOnly && !peerIsForeign(c.fd))
                    c.close();
                if (c.fd < 0)
                    c = shared->open(url, job);
                bool reusable = false;
                try {
                    out = exchange(c, url, fd, cap, job, reusable);
                } catch (const Failure &f) {
                    // A kept-alive connection that the peer had closed meanwhile (it broke
                    // before any answer): the request goes once more on a new connection,
                    // and the origin's other kept connections go too. The dead one is no
                    // failure of the download.
                    if (attempt == 0 && c.reused && !c.answered && f.kind == HttpClientError::NoConnection) {
                        shared->dropIdle(origin);
                        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
                            throw;
                        continue;
                    }
                    throw;
                }
                if (reusable)
                    shared->give(std::move(c));
                break;
            }
        } catch (...) {
            ::close(fd);
            throw;
        }
        // On disk before the caller can commit a record naming it: a power cut must not leave
        // a stored photo with an empty file.
        if (out.result.status >= 200 && out.result.status < 300 && ::fdatasync(fd) != 0) {
            const int error = errno;
            ::close(fd);
            throw Failure{HttpClientError::SinkFailed, QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)))};
        }
        if (::close(fd) != 0)
            throw Failure{HttpClientError::SinkFailed, QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
        if (!out.redirect.isValid() || out.redirect.isEmpty())
            return out.result;
        if (redirects >= kMaxRedirects)
            throw Failure{HttpClientError::RedirectRefused, QStringLiteral("Too many redirects from %1").arg(job.where)};
        const QString target = out.redirect.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
        if (policy == FileRedirects::none)
            throw Failure{HttpClientError::RedirectRefused,
                          QStringLiteral("Refused redirect from %1 to %2 (this address is not followed)").arg(job.where, target)};
        if (out.redirect.scheme() != QLatin1String("https") || out.redirect.host().isEmpty() || !isForeignHost(out.redirect.host()))
            throw Failure{HttpClientError::RedirectRefused,
                          QStringLiteral("Refused redirect from %1 to %2 (only https to another machine is followed)")
                              .arg(job.where, target)};
        job.foreignOnly = true;
        url = out.redirect;
    }
}

} // namespace

bool isForeignAddress(const QHostAddress &given) {
    QHostAddress address = given;
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4); // also an IPv4-mapped IPv6 address
    if (v4)
        address = QHostAddress(ipv4);
    address.setScopeId(QString());
    if (address.isNull() || address.isLoopback() || address.isLinkLocal() || address.isBroadcast() ||
        address.isEqual(QHostAddress::AnyIPv6) || address.isInSubnet(QHostAddress::AnyIPv4, 8))
        return false;
    for (QHostAddress own : QNetworkInterface::allAddresses()) {
        own.setScopeId(QString());
        if (own.isEqual(address, QHostAddress::TolerantConversion))
            return false;
    }
    return true;
}

FileDownloader::FileDownloader(int parallel, QObject *parent)
    : QObject(parent), _shared(std::make_shared<Shared>()) {
    _pool.setMaxThreadCount(std::max(1, parallel));
    _pool.setExpiryTimeout(30'000);
}

FileDownloader::~FileDownloader() {
    stop();
    _pool.waitForDone();
}

void FileDownloader::stop() { _shared->closing->store(true); }

QCoro::Task<FileDownloadResult> FileDownloader::download(QUrl url, QString path, FileDownloadOptions options) {
    Job job;
    job.cancelled = std::make_shared<std::atomic<bool>>(false);
    job.closing = _shared->closing;
    job.mayWrite = std::move(options.mayWrite);
    job.rule = options.pace;
    job.where = url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    QObject guard;
    if (options.cancelWith)
        QObject::connect(options.cancelWith.data(), &QObject::destroyed, &guard,
                         [flag = job.cancelled] { flag->store(true); });
    const qint64 cap = options.maxBodyBytes;
    auto shared = _shared;
    const int timeoutMs = options.timeoutMs;
    const FileRedirects redirects = options.redirects;
    QFuture<std::shared_ptr<Outcome>> future = QtConcurrent::run(&_pool, [shared, url, path, cap, redirects, job, timeoutMs]() {
        auto outcome = std::make_shared<Outcome>();
        try {
            // The time limit (or the pace) counts from the start, not from the wait for a free
            // thread.
            Job running = job;
            running.started(timeoutMs);
            outcome->result = runDownload(shared, url, path, cap, redirects, running);
        } catch (const Failure &f) {
            outcome->failure = f;
        }
        return outcome;
    });
    std::shared_ptr<Outcome> outcome = co_await future;
    if (outcome->failure)
        throw HttpClientError(outcome->failure->kind, outcome->failure->message);
    co_return outcome->result;
}
