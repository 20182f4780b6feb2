#include "platform/http_server.h"

#include "platform/peer_share.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <coroutine>
#include <cstring>
#include <ctime>
#include <limits>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

constexpr qint64 kReadPiece = 64 * 1024;          // bytes taken from the socket at a time
// Input read ahead of the request being handled (pipelined requests, or a body the handler
// has not asked for yet) stops being read past either bound, so a client that sends and
// never reads its answers holds little here; the rest waits in the kernel.
constexpr qint64 kMaxUnparsedBytes = 256 * 1024;
constexpr int kMaxWaitingRequests = 16;
constexpr qint64 kWriteHighWater = 256 * 1024;    // a streamed body waits above this
constexpr int kLingerMs = 2000;                   // reading the rest after a refusal
constexpr qint64 kLingerMaxBytes = 4 * 1024 * 1024;

// Fills an http::Request from Beast's callbacks; body bytes go to `body` while a read
// is running.
class RequestParser final : public bhttp::basic_parser<true> {
public:
    http::Request *request = nullptr;
    QByteArray *body = nullptr;

private:
    void on_request_impl(bhttp::verb, beast::string_view method, beast::string_view target,
                         int version, beast::error_code &) override {
        http::RequestBuilder::setLine(*request, QByteArray(method.data(), qsizetype(method.size())),
                                      QByteArray(target.data(), qsizetype(target.size())), version);
    }
    void on_response_impl(int, beast::string_view, int, beast::error_code &) override {}
    void on_field_impl(bhttp::field, beast::string_view name, beast::string_view value,
                       beast::error_code &) override {
        http::RequestBuilder::headers(*request).emplace_back(
            QByteArray(name.data(), qsizetype(name.size())),
            QByteArray(value.data(), qsizetype(value.size())));
    }
    void on_header_impl(beast::error_code &) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t> &, beast::error_code &) override {}
    std::size_t on_body_impl(beast::string_view piece, beast::error_code &) override {
        if (body)
            body->append(piece.data(), qsizetype(piece.size()));
        return piece.size();
    }
    void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code &) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view piece,
                                   beast::error_code &) override {
        if (body)
            body->append(piece.data(), qsizetype(piece.size()));
        return piece.size();
    }
    void on_finish_impl(beast::error_code &) override {}
};

// "Date" header value, rebuilt once a second.
const QByteArray &httpDate() {
    static thread_local std::time_t last = 0;
    static thread_local QByteArray value;
    const std::time_t now = std::time(nullptr);
    if (now != last) {
        last = now;
        std::tm tm{};
        gmtime_r(&now, &tm);
        static const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday],
                      tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                      tm.tm_sec);
        value = QByteArray(buf);
    }
    return value;
}

bool safeHeader(const QByteArray &name, const QByteArray &value) {
    if (name.isEmpty())
        return false;
    for (char c : name)
        if (c == '\r' || c == '\n' || c == ':' || c == ' ')
            return false;
    for (char c : value)
        if (c == '\r' || c == '\n')
            return false;
    return true;
}

// Headers the server writes itself.
bool serverOwned(const QByteArray &name) {
    return http::sameName(name, "content-length") || http::sameName(name, "transfer-encoding") ||
           http::sameName(name, "connection") || http::sameName(name, "date");
}

void appendStatusLine(QByteArray &out, int status) {
    out.append("HTTP/1.1 ");
    out.append(QByteArray::number(status));
    out.append(' ');
    out.append(http::reasonPhrase(status));
    out.append("\r\n");
}


} // namespace

struct HttpServer::Shared {
    // A connection handed over to its handler: it holds its place until it closes.
    struct Taken {
        peer_share::Places::Ticket place;
        std::weak_ptr<http::RawConnection> connection;
    };

    explicit Shared(const HttpServerOptions &given) : options(given), places(given.maxConnections) {}

    std::shared_ptr<http::Handler> handler;
    HttpServerOptions options;
    QPointer<HttpServer> server;
    std::set<Connection *> connections;
    // Every open connection's place, taken-over ones included.
    peer_share::Places places;
    std::vector<Taken> taken;
    QElapsedTimer clock;
    std::unique_ptr<QTimer> sweep;

    void ensureSweep() {
        if (!sweep->isActive())
            sweep->start();
    }
    void runSweep();

    // False when it was no longer counted; its place is given back.
    bool remove(Connection *c);

    // Taken-over connections that closed give their places back.
    void pruneTaken() {
        std::erase_if(taken, [](const Taken &t) {
            auto c = t.connection.lock();
            return !c || !c->isOpen();
        });
    }
};

// One accepted socket: reads requests one after the other, runs the handler for each and
// writes the answers in order. It deletes itself once closed and no handler runs, so a
// handler suspended in app code never finds its request gone.
//
// The socket is driven directly (recv/send on the descriptor, a read notifier always on,
// a write notifier only while the kernel refuses bytes): QTcpSocket asks the kernel for
// the readable byte count before each read and switches its write notifier on and off
// for each answer, which costs more than the request itself. A taken-over connection
// becomes a QTcpSocket again.
class HttpServer::Connection : public QObject, public http::BodySource {
public:
    Connection(int fd, std::shared_ptr<Shared> shared, QHostAddress peer, peer_share::Places::Ticket place)
        : _fd(fd), _shared(std::move(shared)), _peer(std::move(peer)), _place(std::move(place)) {
        const int flags = ::fcntl(_fd, F_GETFL);
        ::fcntl(_fd, F_SETFL, flags | O_NONBLOCK);
        const int on = 1;
        ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        _shared->connections.insert(this);
        // Given up for a newcomer while the peer holds the most: closed whatever it does.
        _place.onGivenUp([this](const QString &) { cut(http::ConnectionClosedError::Reason::takenBack); });
        _readNotifier = new QSocketNotifier(qintptr(_fd), QSocketNotifier::Read, this);
        connect(_readNotifier, &QSocketNotifier::activated, this, &Connection::onReadable);
        startRequestWait();
    }

    ~Connection() override {
        _shared->remove(this);
        closeDescriptor();
    }

    // Server stop: everything ends now.
    void forceClose() { closeNow(); }
    void releasePlace() { _place.release(); }

    QCoro::Task<std::optional<QByteArray>> next() override;
    void setDeadline(int ms) override { _bodyDeadline = _shared->clock.elapsed() + std::max(ms, 0); }
    void setPace(const pace::Rule &rule) override {
        if (!rule.cuts()) {
            _pace.reset();
            return;
        }
        // A body that keeps its pace has no time limit: however long it is, it arrives.
        _bodyDeadline = 0;
        _pace.emplace(rule, _shared->clock.elapsed());
    }

    // Memory held for the connection's input and output.
    qint64 bufferedBytes() const { return _in.capacity() + _out.capacity(); }

    // The deadline armed last, or 0.
    qint64 deadline() const { return _deadline; }

    // Called by the server's sweep once the deadline has passed.
    void expire() {
        _deadline = 0;
        switch (_state) {
        case State::Header:
            if (_headerStarted)
                refuse(408, "Request header not received in time");
            else
                closeNow();
            break;
        case State::Handling:
            // A body read checks its pace at the end of each window; a window that brought
            // enough only moves the check on.
            if (_waiter && !bodyOverdue()) {
                if (paceFellShort()) {
                    bodyTimedOut(http::ConnectionClosedError::Reason::tooSlow);
                    break;
                }
                if (_shared->clock.elapsed() < _bodyIdleAt) {
                    armBodyCheck();
                    break;
                }
            }
            if (bodyOverdue()) {
                bodyTimedOut(http::ConnectionClosedError::Reason::deadline);
                break;
            }
            // A body (or a slow reader of a streamed answer) stalled.
            _peerGone = true;
            closeNow();
            break;
        case State::Lingering:
        case State::Closed:
            closeNow();
            break;
        }
    }

    // Ends the connection at once; a handler reading its body learns why.
    void cut(http::ConnectionClosedError::Reason reason) override {
        if (_state == State::Closed)
            return;
        _closeReason = reason;
        _peerGone = true;
        closeNow();
    }

private:
    enum class State { Header, Handling, Lingering, Closed };

    // Time limits are checked by one sweep per server rather than a timer per connection:
    // starting and stopping a Qt timer for every request costs more than the request.
    void arm(int ms) {
        _deadline = _shared->clock.elapsed() + ms;
        _shared->ensureSweep();
    }

    struct InputAwaiter {
        Connection *c;
        bool await_ready() const noexcept { return !c->alive() || c->_eof; }
        void await_suspend(std::coroutine_handle<> h) {
            c->_waiter = h;
            c->setReading(true);
            c->_bodyIdleAt = c->_shared->clock.elapsed() + c->_shared->options.bodyIdleTimeoutMs;
            c->armBodyCheck();
        }
        void await_resume() const noexcept {}
    };

    struct DrainAwaiter {
        Connection *c;
        bool await_ready() const noexcept { return !c->alive() || c->pending() <= kWriteHighWater; }
        void await_suspend(std::coroutine_handle<> h) {
            c->_drainWaiter = h;
            c->arm(c->_shared->options.bodyIdleTimeoutMs);
        }
        void await_resume() const noexcept {}
    };

    class StreamWriter : public http::BodyWriter {
    public:
        StreamWriter(Connection *c, bool chunked) : _c(c), _chunked(chunked) {}
        QCoro::Task<bool> write(QByteArray bytes) override {
            if (!_c->alive())
                co_return false;
            if (bytes.isEmpty())
                co_return true;
            if (_chunked) {
                QByteArray framed = QByteArray::number(bytes.size(), 16);
                framed.append("\r\n");
                framed.append(bytes);
                framed.append("\r\n");
                _c->send(framed);
            } else {
                _c->send(bytes);
            }
            written += bytes.size();
            while (_c->alive() && _c->pending() > kWriteHighWater) {
                DrainAwaiter drained{_c};
                co_await drained;
            }
            co_return _c->alive();
        }
        qint64 written = 0;

    private:
        Connection *_c;
        bool _chunked;
    };

    bool alive() const { return _fd >= 0 && _state != State::Closed && !_peerGone; }
    // The handler set a deadline for the whole body, it has come, and the body is not in.
    bool bodyOverdue() const {
        return _bodyDeadline && _parser && !_parser->is_done() && _shared->clock.elapsed() >= _bodyDeadline;
    }

    // While a body read waits: wake at the first of its silence limit, its deadline and the
    // end of its pace window.
    void armBodyCheck() {
        qint64 due = _bodyIdleAt;
        if (_bodyDeadline)
            due = std::min(due, _bodyDeadline);
        if (_pace)
            due = std::min(due, _pace->nextCheckMs());
        arm(int(std::clamp<qint64>(due - _shared->clock.elapsed(), 0, std::numeric_limits<int>::max())));
    }

    // True when a pace window that has ended brought less than the pace asks for.
    bool paceFellShort() {
        return _pace && _parser && !_parser->is_done() && _pace->fellShort(_shared->clock.elapsed());
    }

    // No more is read while this much unparsed input waits: more than kMaxWaitingRequests
    // request heads (each ends in an empty line; one inside a body only stops reading
    // sooner), or kMaxUnparsedBytes.
    bool backlogFull() const {
        const qsizetype unparsed = _in.size() - _pos;
        if (unparsed == 0)
            return false;
        if (unparsed >= kMaxUnparsedBytes)
            return true;
        const QByteArrayView rest(_in.constData() + _pos, unparsed);
        int heads = 0;
        for (qsizetype at = rest.indexOf("\r\n\r\n"); at >= 0; at = rest.indexOf("\r\n\r\n", at + 4))
            if (++heads > kMaxWaitingRequests)
                return true;
        return false;
    }

    // Reads ahead, as far as the backlog's bounds let it.
    void pullAhead() {
        if (!backlogFull())
            pull(std::min<qint64>(kReadPiece, kMaxUnparsedBytes - (_in.size() - _pos)));
    }
    qint64 pending() const { return _out.size() - _outPos; }

    void startRequestWait() {
        _state = State::Header;
        _headerStarted = false;
        _expectContinue = false;
        _continueSent = false;
        _bodyDeadline = 0;
        _bodyStarted = false;
        _bodyTimedOut = false;
        _pace.reset();
        _parser.emplace();
        _parser->header_limit(std::uint32_t(_shared->options.maxHeaderBytes));
        // Limits are the handler's; a very large value rather than none (Beast 1.74
        // compares a declared length against an empty limit as "over").
        _parser->body_limit(std::numeric_limits<std::uint64_t>::max());
        _request.emplace();
        _parser->request = &*_request;
        setReading(!backlogFull());
        // A new connection must bring its first request head in time from the start, so
        // idle or trickling connections cannot hold places; a kept-alive one may wait.
        arm(_firstRequest ? _shared->options.headerTimeoutMs : _shared->options.idleTimeoutMs);
    }

    void setReading(bool on) {
        if (_readNotifier && _reading != on) {
            _reading = on;
            _readNotifier->setEnabled(on);
        }
    }

    // Socket bytes into _in; false when none came (then _eof tells whether more can).
    bool pull(qint64 max) {
        if (_fd < 0 || _eof)
            return false;
        if (_pos == _in.size()) {
            _in.resize(0);
            _pos = 0;
        } else if (_pos > kReadPiece) {
            _in.remove(0, _pos);
            _pos = 0;
        }
        const qsizetype old = _in.size();
        _in.resize(old + max);
        const ssize_t n = ::recv(_fd, _in.data() + old, size_t(max), 0);
        _in.resize(old + std::max<ssize_t>(n, 0));
        if (n > 0)
            return true;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return false;
        _eof = true; // end of input, or a reset
        return false;
    }

    void consume(std::size_t n) { _pos += qsizetype(n); }

    // Bytes for the client: straight to the kernel; what it does not take waits in _out
    // for the write notifier.
    void send(const QByteArray &bytes) {
        if (_fd < 0 || _peerGone || bytes.isEmpty())
            return;
        qsizetype done = 0;
        if (pending() == 0) {
            _out.resize(0);
            _outPos = 0;
            const ssize_t n = ::send(_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                writeFailed();
                return;
            }
            done = std::max<qsizetype>(n, 0);
            if (done == bytes.size())
                return;
        }
        _out.append(bytes.constData() + done, bytes.size() - done);
        if (!_writeNotifier) {
            _writeNotifier = new QSocketNotifier(qintptr(_fd), QSocketNotifier::Write, this);
            connect(_writeNotifier, &QSocketNotifier::activated, this, &Connection::onWritable);
        }
        _writeNotifier->setEnabled(true);
    }

    void onWritable() {
        while (pending() > 0) {
            const ssize_t n = ::send(_fd, _out.constData() + _outPos, size_t(pending()), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    return;
                writeFailed();
                return;
            }
            _outPos += n;
        }
        _out.clear();
        _outPos = 0;
        _writeNotifier->setEnabled(false);
        if (_drainWaiter) {
            _deadline = 0;
            resume(_drainWaiter);
            return;
        }
        if (_state == State::Lingering)
            lingerDrained();
        if (_nextAfterDrain && _state == State::Header) {
            _nextAfterDrain = false;
            setReading(!backlogFull());
            continuePipeline();
        }
    }

    void writeFailed() {
        _peerGone = true;
        if (_state != State::Handling || _waiter || _drainWaiter)
            closeNow();
        // A handler that is busy elsewhere finishes first; its answer is dropped.
    }

    void onReadable() {
        switch (_state) {
        case State::Header:
            pullAhead();
            if (_pos < _in.size())
                parseHeader();
            if (_state == State::Header && _eof)
                closeNow();
            else if (_state == State::Header && backlogFull())
                setReading(false); // the requests waiting are taken one by one first
            break;
        case State::Handling:
            if (_waiter) {
                resume(_waiter);
                break;
            }
            // The handler is busy: keep a little of what comes (and learn when the client
            // goes), then leave the rest in the kernel until the handler reads.
            pullAhead();
            if (_eof || backlogFull())
                setReading(false);
            break;
        case State::Lingering: {
            char scratch[16384];
            const ssize_t n = ::recv(_fd, scratch, sizeof scratch, 0);
            if (n > 0)
                _lingerBytes += n;
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
                _lingerBytes > kLingerMaxBytes)
                closeNow();
            break;
        }
        case State::Closed:
            setReading(false);
            break;
        }
    }

    void resume(std::coroutine_handle<> &slot) {
        std::coroutine_handle<> h = slot;
        slot = {};
        if (h)
            h.resume();
    }

    void parseHeader() {
        if (_state != State::Header || _pos >= _in.size())
            return;
        if (!_headerStarted) {
            _headerStarted = true;
            if (!_firstRequest)
                arm(_shared->options.headerTimeoutMs);
        }
        beast::error_code ec;
        const std::size_t n =
            _parser->put(boost::asio::const_buffer(_in.constData() + _pos, std::size_t(_in.size() - _pos)), ec);
        consume(n);
        if (ec == bhttp::error::need_more)
            return;
        if (ec == bhttp::error::header_limit) {
            refuse(431, "Request header too large");
            return;
        }
        if (ec) {
            refuse(400, "Malformed request");
            return;
        }
        if (_parser->is_header_done())
            startRequest();
    }

    void startRequest() {
        _state = State::Handling;
        _firstRequest = false;
        _deadline = 0;
        http::Request &request = *_request;
        std::optional<qint64> length;
        if (const auto cl = _parser->content_length())
            length = qint64(std::min<std::uint64_t>(*cl, std::uint64_t(INT64_MAX)));
        http::RequestBuilder::setPeer(request, _peer);
        http::RequestBuilder::setBody(request, length, _parser->chunked(), this, _parser->is_done());
        request.setBodyLimit(_shared->options.defaultBodyLimit);
        if (!_parser->is_done() && _request->version() >= 11) {
            const QByteArray expect = request.headerValue("expect").trimmed();
            if (!expect.isEmpty()) {
                if (!http::sameName(expect, "100-continue")) {
                    refuse(417, "Unsupported expectation");
                    return;
                }
                _expectContinue = true;
            }
        }
        _handlerRunning = true;
        handle(_shared->handler); // runs on its own; the connection lives until it ends
    }

    QCoro::Task<void> handle(std::shared_ptr<http::Handler> handler) {
        http::Response response;
        bool dropped = false;
        try {
            response = co_await (*handler)(*_request);
        } catch (const http::ConnectionClosedError &) {
            dropped = true;
        } catch (const http::StatusError &e) {
            response = http::Response::error(e.status(), e.message());
        } catch (const std::exception &e) {
            report(QString::fromUtf8(e.what()));
            response = http::Response::error(500, QStringLiteral("Internal server error"));
        } catch (...) {
            report(QStringLiteral("unknown exception"));
            response = http::Response::error(500, QStringLiteral("Internal server error"));
        }
        if (dropped || !alive() || _bodyTimedOut) {
            _handlerRunning = false;
            // A body that timed out was answered already; the answer goes out before the
            // connection closes.
            if (_state != State::Lingering)
                closeNow();
            co_return;
        }
        if (response.isTakeOver()) {
            _handlerRunning = false;
            takeOver(response);
            co_return;
        }
        if (response.isStream() && _request->method() != "HEAD") {
            co_await writeStream(response);
            _handlerRunning = false;
            if (_state == State::Closed || !alive())
                closeNow();
            co_return;
        }
        _handlerRunning = false;
        writeResponse(response);
    }

    void report(const QString &error) {
        if (HttpServer *server = _shared->server)
            emit server->handlerFailed(error);
    }

    bool keepAliveAfter(const http::Response &response) const {
        if (!_parser->is_done() || !_parser->keep_alive() || _peerGone || _eof)
            return false;
        if (const auto c = response.header("connection"); c && c->trimmed().toLower() == "close")
            return false;
        return true;
    }

    void appendHeaders(QByteArray &out, const http::Response &response, bool keepAlive) {
        for (const auto &[name, value] : response.headers()) {
            if (serverOwned(name) || !safeHeader(name, value))
                continue;
            out.append(name);
            out.append(": ");
            out.append(value);
            out.append("\r\n");
        }
        out.append("Date: ");
        out.append(httpDate());
        out.append("\r\n");
        if (!keepAlive)
            out.append("Connection: close\r\n");
        else if (_request->version() < 11)
            out.append("Connection: keep-alive\r\n");
    }

    void writeResponse(const http::Response &response) {
        const int status = response.status();
        const bool keep = keepAliveAfter(response);
        const bool bodyAllowed = status >= 200 && status != 204 && status != 304;
        const bool head = _request->method() == "HEAD";
        const QByteArray &body = response.body();
        QByteArray out;
        out.reserve(160 + 40 * qsizetype(response.headers().size()) + (head ? 0 : body.size()));
        appendStatusLine(out, status);
        appendHeaders(out, response, keep);
        if (bodyAllowed) {
            out.append("Content-Length: ");
            out.append(QByteArray::number(body.size()));
            out.append("\r\n");
        }
        out.append("\r\n");
        if (bodyAllowed && !head)
            out.append(body);
        send(out);
        finishRequest(keep);
    }

    QCoro::Task<void> writeStream(http::Response &response) {
        std::optional<qint64> declared;
        if (const auto cl = response.header("content-length")) {
            bool ok = false;
            const qint64 v = cl->trimmed().toLongLong(&ok);
            if (ok && v >= 0)
                declared = v;
        }
        const bool chunked = !declared && _request->version() >= 11;
        bool keep = keepAliveAfter(response) && (chunked || declared);
        QByteArray head;
        appendStatusLine(head, response.status());
        appendHeaders(head, response, keep);
        if (declared) {
            head.append("Content-Length: ");
            head.append(QByteArray::number(*declared));
            head.append("\r\n");
        } else if (chunked) {
            head.append("Transfer-Encoding: chunked\r\n");
        }
        head.append("\r\n");
        send(head);
        StreamWriter writer(this, chunked);
        bool failed = false;
        try {
            co_await response.producer()(writer);
        } catch (const std::exception &e) {
            report(QString::fromUtf8(e.what()));
            failed = true;
        } catch (...) {
            report(QStringLiteral("unknown exception"));
            failed = true;
        }
        if (!alive())
            co_return;
        if (failed || (declared && writer.written != *declared)) {
            // The peer cannot tell a cut answer from a whole one otherwise.
            closeNow();
            co_return;
        }
        if (chunked)
            send(QByteArrayLiteral("0\r\n\r\n"));
        finishRequest(keep);
    }

    void finishRequest(bool keepAlive) {
        if (!alive()) {
            closeNow();
            return;
        }
        if (!keepAlive) {
            linger();
            return;
        }
        startRequestWait();
        if (pending() > kWriteHighWater) {
            // A client that sends requests but does not read the answers waits here,
            // so answers cannot pile up without bound.
            _nextAfterDrain = true;
            setReading(false);
            return;
        }
        continuePipeline();
    }

    // Pipelined requests already here are taken from the event loop, not by recursion.
    void continuePipeline() {
        if (_pos < _in.size()) {
            QMetaObject::invokeMethod(this, [this] {
                if (_state == State::Header)
                    parseHeader();
            }, Qt::QueuedConnection);
        }
    }

    // The body did not come in time (by its deadline, or at its pace): the client is told
    // so with 408 while it can still read, the handler's read ends with the reason, and the
    // connection closes once the answer is out.
    void bodyTimedOut(http::ConnectionClosedError::Reason reason) {
        _closeReason = reason;
        _bodyTimedOut = true;
        refuse(408, reason == http::ConnectionClosedError::Reason::tooSlow ? "Request body arriving too slowly"
                                                                            : "Request body not received in time");
        if (_waiter)
            resume(_waiter);
    }

    // An answer the handler never saw (bad request line, header too large, time-out).
    void refuse(int status, const char *message) {
        _state = State::Handling;
        QByteArray body = QByteArray::fromStdString(nlohmann::ordered_json{{"error", message}}.dump());
        QByteArray out;
        appendStatusLine(out, status);
        out.append("Content-Type: application/json\r\nConnection: close\r\nContent-Length: ");
        out.append(QByteArray::number(body.size()));
        out.append("\r\n\r\n");
        out.append(body);
        send(out);
        if (!alive()) {
            closeNow();
            return;
        }
        linger();
    }

    // After a final answer on a connection that will not be reused: send everything, stop
    // writing, and read what the client still sends for a moment, so it gets the answer
    // instead of a reset.
    void linger() {
        _state = State::Lingering;
        if (!_handlerRunning)
            _request.reset();
        arm(kLingerMs);
        setReading(true);
        if (pending() == 0)
            lingerDrained();
    }

    void lingerDrained() {
        if (_shutDown)
            return;
        _shutDown = true;
        if (_eof || ::shutdown(_fd, SHUT_WR) != 0)
            closeNow();
    }

    void takeOver(http::Response &response) {
        _deadline = 0;
        _state = State::Closed;
        // The connection keeps its place for as long as it is open.
        peer_share::Places::Ticket place = std::move(_place);
        _shared->remove(this);
        releaseNotifiers();
        auto *socket = new QTcpSocket();
        std::shared_ptr<http::RawConnection> raw;
        if (socket->setSocketDescriptor(_fd)) {
            _fd = -1;
            if (pending() > 0)
                socket->write(_out.constData() + _outPos, pending());
            raw = std::shared_ptr<http::RawConnection>(new http::RawConnection(socket, _peer),
                                                       [](http::RawConnection *c) { c->deleteLater(); });
        } else {
            delete socket;
            closeDescriptor();
            // The handler still gets its connection; it reports closed at once.
            raw = std::shared_ptr<http::RawConnection>(new http::RawConnection(new QTcpSocket(), _peer),
                                                       [](http::RawConnection *c) { c->deleteLater(); });
        }
        _shared->pruneTaken();
        place.onGivenUp([connection = std::weak_ptr<http::RawConnection>(raw)](const QString &) {
            if (const auto c = connection.lock())
                c->abort();
        });
        _shared->taken.push_back({std::move(place), raw});
        _request.reset();
        _in.clear();
        _pos = 0;
        _deleting = true;
        deleteLater();
        response.takeOverHandler()(std::move(raw));
    }

    void releaseNotifiers() {
        if (_readNotifier) {
            _readNotifier->setEnabled(false);
            _readNotifier->deleteLater();
            _readNotifier = nullptr;
        }
        if (_writeNotifier) {
            _writeNotifier->setEnabled(false);
            _writeNotifier->deleteLater();
            _writeNotifier = nullptr;
        }
    }

    void closeDescriptor() {
        releaseNotifiers();
        if (_fd >= 0) {
            ::close(_fd);
            _fd = -1;
        }
    }

    void closeNow() {
        if (_state != State::Closed) {
            _state = State::Closed;
            _shared->remove(this);
            _deadline = 0;
            closeDescriptor();
            // A handler waiting for body bytes or for the peer to read learns it now.
            if (_waiter)
                resume(_waiter);
            if (_drainWaiter)
                resume(_drainWaiter);
        }
        if (!_handlerRunning && !_deleting) {
            _deleting = true;
            _request.reset();
            deleteLater();
        }
    }

    int _fd;
    std::shared_ptr<Shared> _shared;
    QSocketNotifier *_readNotifier = nullptr;
    QSocketNotifier *_writeNotifier = nullptr;
    QHostAddress _peer;
    peer_share::Places::Ticket _place; // its place among the server's connections
    QByteArray _in;
    qsizetype _pos = 0;
    QByteArray _out;
    qsizetype _outPos = 0;
    std::optional<RequestParser> _parser;
    std::optional<http::Request> _request;
    State _state = State::Header;
    qint64 _deadline = 0;
    qint64 _bodyDeadline = 0; // the request's whole body is due by then, when set
    qint64 _bodyIdleAt = 0;   // a waiting body read gives up for silence then
    std::optional<pace::Meter> _pace; // the body's pace, when its handler set one
    std::coroutine_handle<> _waiter;
    std::coroutine_handle<> _drainWaiter;
    qint64 _lingerBytes = 0;
    bool _reading = true;
    bool _nextAfterDrain = false;
    bool _firstRequest = true;
    bool _eof = false;
    bool _headerStarted = false;
    bool _bodyStarted = false;  // the handler has asked for its body
    bool _bodyTimedOut = false; // the body did not come in time and was answered 408
    bool _expectContinue = false;
    bool _continueSent = false;
    bool _handlerRunning = false;
    bool _peerGone = false;
    // Why the connection was closed, for a handler still reading its body.
    http::ConnectionClosedError::Reason _closeReason = http::ConnectionClosedError::Reason::peerGone;
    bool _shutDown = false;
    bool _deleting = false;
};

QCoro::Task<std::optional<QByteArray>> HttpServer::Connection::next() {
    if (!_parser || _parser->is_done())
        co_return std::nullopt;
    if (_expectContinue && !_continueSent) {
        _continueSent = true;
        // A client that already sent its whole body waits for nothing: libcups sends small
        // IPP requests whole, and an interim answer would cost it a wake-up each time. A
        // client that sent only a part may still wait for the go-ahead before the rest.
        const auto declared = _parser->content_length();
        if (!declared || std::uint64_t(_in.size() - _pos) < *declared)
            send(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
    }
    if (!_bodyStarted) {
        _bodyStarted = true;
        // A body whose handler sets neither a deadline nor a pace must be whole in time.
        if (!_bodyDeadline && !_pace)
            setDeadline(_shared->options.bodyTimeoutMs);
    }
    QByteArray chunk;
    for (;;) {
        if (alive() && !_bodyTimedOut && bodyOverdue())
            bodyTimedOut(http::ConnectionClosedError::Reason::deadline);
        else if (alive() && !_bodyTimedOut && paceFellShort())
            bodyTimedOut(http::ConnectionClosedError::Reason::tooSlow);
        if (!alive() || _bodyTimedOut)
            throw http::ConnectionClosedError(_closeReason);
        if (_pos == _in.size())
            pull(kReadPiece);
        if (_pos < _in.size()) {
            _parser->body = &chunk;
            beast::error_code ec;
            while (_pos < _in.size() && !_parser->is_done()) {
                const std::size_t n = _parser->put(
                    boost::asio::const_buffer(_in.constData() + _pos, std::size_t(_in.size() - _pos)), ec);
                consume(n);
                if (ec == bhttp::error::need_more) {
                    ec = {};
                    // Only a chunk header can be incomplete; one longer than a request
                    // header is not a chunk header.
                    if (_in.size() - _pos > _shared->options.maxHeaderBytes)
                        ec = bhttp::error::bad_chunk;
                    break;
                }
                if (ec || n == 0)
                    break;
            }
            _parser->body = nullptr;
            if (ec)
                throw http::StatusError(400, QStringLiteral("Malformed request body"));
            if (_pace)
                _pace->add(chunk.size(), _shared->clock.elapsed());
            if (!chunk.isEmpty())
                co_return chunk;
            if (_parser->is_done())
                co_return std::nullopt;
        }
        // Nothing complete yet: the client has more to send, or has gone.
        if (pull(kReadPiece))
            continue;
        if (_eof)
            throw http::ConnectionClosedError(http::ConnectionClosedError::Reason::peerGone);
        InputAwaiter input{this};
        co_await input;
        if (alive() && !_bodyTimedOut)
            _deadline = 0;
    }
}

// Hands accepted descriptors to the server instead of wrapping them in QTcpSockets.
class HttpServer::Listener : public QTcpServer {
public:
    Listener(QObject *parent, std::function<void(qintptr)> onIncoming)
        : QTcpServer(parent), _onIncoming(std::move(onIncoming)) {}

protected:
    void incomingConnection(qintptr fd) override { _onIncoming(fd); }

private:
    std::function<void(qintptr)> _onIncoming;
};

bool HttpServer::Shared::remove(Connection *c) {
    c->releasePlace();
    return connections.erase(c) > 0;
}

void HttpServer::Shared::runSweep() {
    if (connections.empty()) {
        sweep->stop();
        return;
    }
    const qint64 now = clock.elapsed();
    std::vector<QPointer<Connection>> due;
    for (Connection *c : connections)
        if (c->deadline() != 0 && c->deadline() <= now)
            due.emplace_back(c);
    for (const auto &c : due)
        if (c && c->deadline() != 0)
            c->expire();
}

// ---- HttpServer ----

HttpServer::HttpServer(http::Handler handler, HttpServerOptions options, QObject *parent)
    : QObject(parent), _shared(std::make_shared<Shared>(options)) {
    _shared->handler = std::make_shared<http::Handler>(std::move(handler));
    _shared->server = this;
    _shared->clock.start();
    _shared->sweep = std::make_unique<QTimer>();
    const int finest = std::min({options.idleTimeoutMs, options.headerTimeoutMs, options.bodyIdleTimeoutMs,
                                 options.bodyTimeoutMs, kLingerMs});
    _shared->sweep->setInterval(std::clamp(finest / 4, 10, 500));
    Shared *shared = _shared.get();
    QObject::connect(_shared->sweep.get(), &QTimer::timeout, [shared] { shared->runSweep(); });
}

HttpServer::~HttpServer() {
    stop();
    _shared->server = nullptr;
}

void HttpServer::setHandler(http::Handler handler) {
    _shared->handler = std::make_shared<http::Handler>(std::move(handler));
}

const HttpServerOptions &HttpServer::options() const { return _shared->options; }

void HttpServer::listen(quint16 port, const QHostAddress &address) {
    if (_server)
        throw HttpListenError(HttpListenError::Other, 0, QStringLiteral("Server already listening"));

    const bool any = address == QHostAddress(QHostAddress::Any) || address.isNull();
    const bool v6 = any || address.protocol() == QAbstractSocket::IPv6Protocol;
    int fd = -1;
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto makeV4 = [&](quint32 ip) {
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(ip);
        length = sizeof(sockaddr_in);
        return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    };
    bool onIPv6 = false;
    if (v6) {
        fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        onIPv6 = fd >= 0;
        if (fd >= 0) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            if (any) {
                in6->sin6_addr = in6addr_any;
                const int off = 0;
                ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            } else {
                const Q_IPV6ADDR a = address.toIPv6Address();
                std::memcpy(&in6->sin6_addr, &a, sizeof a);
                in6->sin6_scope_id = address.scopeId().toUInt();
                const int on = 1;
                if (address.protocol() == QAbstractSocket::IPv6Protocol)
                    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            }
            length = sizeof(sockaddr_in6);
        } else if (any) {
            // No IPv6 on this machine: every IPv4 address.
            fd = makeV4(INADDR_ANY);
        }
    } else {
        fd = makeV4(address.toIPv4Address());
    }
    if (fd < 0) {
        const int err = errno;
        throw HttpListenError(HttpListenError::Other, err,
                              QStringLiteral("Cannot create a socket: %1").arg(QString::fromLocal8Bit(std::strerror(err))));
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0 || ::listen(fd, 511) != 0) {
        const int err = errno;
        ::close(fd);
        const HttpListenError::Kind kind = err == EADDRINUSE               ? HttpListenError::InUse
                                           : (err == EACCES || err == EPERM) ? HttpListenError::PermissionDenied
                                                                             : HttpListenError::Other;
        throw HttpListenError(kind, err,
                              QStringLiteral("Cannot listen on port %1: %2")
                                  .arg(port)
                                  .arg(QString::fromLocal8Bit(std::strerror(err))));
    }
    auto *server = new Listener(this, [this](qintptr fd) { onIncoming(fd); });
    if (!server->setSocketDescriptor(fd)) {
        const QString message = server->errorString();
        delete server;
        ::close(fd);
        throw HttpListenError(HttpListenError::Other, 0, message);
    }
    _server = server;
    _address = !any ? address : QHostAddress(onIPv6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4);
}

bool HttpServer::isListening() const { return _server && _server->isListening(); }

quint16 HttpServer::port() const { return _server ? _server->serverPort() : 0; }

QHostAddress HttpServer::address() const { return _server ? _address : QHostAddress(); }

void HttpServer::onIncoming(qintptr fd) {
    QHostAddress peer;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(int(fd), reinterpret_cast<sockaddr *>(&address), &length) == 0)
        peer = http::plainAddress(QHostAddress(reinterpret_cast<const sockaddr *>(&address)));
    // Whoever holds every place of their own share is refused, so others still get in; and
    // when a few peers hold every place between them, the one holding the most closes its
    // longest-held connection for the newcomer, whatever it is doing.
    _shared->pruneTaken();
    peer_share::Places::Taken taken = _shared->places.take(peer_share::keyOf(peer));
    if (!taken.ticket) {
        ::close(int(fd));
        return;
    }
    new Connection(int(fd), _shared, std::move(peer), std::move(*taken.ticket));
}

void HttpServer::stop() {
    if (_server) {
        _server->close();
        delete _server;
        _server = nullptr;
    }
    const std::set<Connection *> open = _shared->connections;
    for (Connection *c : open)
        if (_shared->connections.count(c))
            c->forceClose();
    const auto taken = std::move(_shared->taken);
    _shared->taken.clear();
    for (const Shared::Taken &t : taken)
        if (auto c = t.connection.lock())
            c->abort();
}

int HttpServer::connectionCount() const {
    _shared->pruneTaken();
    return _shared->places.total();
}

qint64 HttpServer::bufferedBytes() const {
    qint64 total = 0;
    for (const Connection *c : _shared->connections)
        total += c->bufferedBytes();
    return total;
}
