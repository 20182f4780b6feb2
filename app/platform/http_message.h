#pragma once

// Request and response of the station's HTTP server (see http_server.h for the overview).

#include "platform/app_error.h"
#include "platform/pace.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class QTcpSocket;

namespace http {

using HeaderList = std::vector<std::pair<QByteArray, QByteArray>>;

// An IPv4-mapped IPv6 address ("::ffff:10.0.0.5") as the IPv4 address it carries.
QHostAddress plainAddress(const QHostAddress &address);

// Answers a request with a status and {"error": message}. Body readers throw it (413 for a
// body over its limit, 400 for a broken chunked body); handlers may throw it too. The
// server turns it into the answer, so middleware that maps errors should let it through.
class StatusError : public AppError {
public:
    StatusError(int status, const QString &message) : AppError(message), _status(status) {}
    int status() const noexcept { return _status; }

private:
    int _status;
};

// The connection ended while a handler read the body. The server answers nothing more on
// it. Why it ended is decided where it is closed, on the server's own clock, so a handler
// reports what happened rather than guessing from a clock of its own.
class ConnectionClosedError : public StatusError {
public:
    enum class Reason {
        peerGone, // the client went away, or stayed silent past the idle limit
        deadline,  // the whole body was not in by its deadline
        tooSlow,   // the body came slower than the rate the handler asked for
        takenBack, // its place was given to another client (peer_share.h)
    };
    explicit ConnectionClosedError(Reason reason = Reason::peerGone)
        : StatusError(400, QStringLiteral("Connection closed")), _reason(reason) {}
    Reason reason() const noexcept { return _reason; }

private:
    Reason _reason;
};

// Where a request's body comes from: the connection (streamed) or memory (tests).
class BodySource {
public:
    virtual ~BodySource() = default;
    // The next piece of the body, or nothing once the body is complete.
    virtual QCoro::Task<std::optional<QByteArray>> next() = 0;
    // See Request::setBodyDeadline; a body already in memory has nothing to wait for.
    virtual void setDeadline(int ms) { (void)ms; }
    // See Request::setBodyPace.
    virtual void setPace(const pace::Rule &rule) { (void)rule; }
    // See Request::cutBody.
    virtual void cut(ConnectionClosedError::Reason reason) { (void)reason; }
};

// One HTTP request. Header names are matched without regard to case. The body is not read
// before the handler asks for it (readBody / readChunk), so a handler can refuse a body
// without receiving it; the first read answers "Expect: 100-continue".
class Request {
public:
    Request() = default;
    // A request with its whole body in memory (tests, internal dispatch).
    Request(QByteArray method, QByteArray target, HeaderList headers = {}, QByteArray body = {},
            QHostAddress peer = {});
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;
    Request(Request &&) = default;
    Request &operator=(Request &&) = default;

    const QByteArray &method() const { return _method; }
    // The request-target as sent ("/ipp/print/a6-normal?x=1").
    const QByteArray &target() const { return _target; }
    // The percent-decoded path, without the query ("/ipp/print/a6-normal").
    const QString &path() const { return _path; }
    // The path below the routers this request was mounted into ("/" at least), decoded.
    QString routePath() const;
    // The raw (still percent-encoded) route path; routers split it into segments.
    QByteArray rawRoutePath() const { return _rawPath.mid(_routeOffset); }
    // The query as sent, without the "?".
    const QByteArray &queryString() const { return _query; }
    std::optional<QString> queryParam(const QString &name) const;
    QUrlQuery query() const;
    // 10 for HTTP/1.0, 11 for HTTP/1.1.
    int version() const { return _version; }

    const HeaderList &headers() const { return _headers; }
    std::optional<QByteArray> header(QByteArrayView name) const;
    QByteArray headerValue(QByteArrayView name) const { return header(name).value_or(QByteArray()); }

    // The client's address; IPv4 clients of a dual-stack socket come back as IPv4.
    const QHostAddress &peerAddress() const { return _peer; }
    // The address as text, or "unknown" when the connection gives none.
    QString peerAddressText() const;

    // Path parameters filled by the router ("<code>" in "/events/<code>").
    QString param(const QString &name) const;
    const std::map<QString, QString> &params() const { return _params; }
    void setParam(const QString &name, const QString &value) { _params[name] = value; }

    std::optional<qint64> contentLength() const { return _contentLength; }
    bool isChunked() const { return _chunked; }
    bool hasBody() const { return _chunked || _contentLength.value_or(0) > 0; }
    // Body limit used by readBody(): the server's default, or the matched route's.
    qint64 bodyLimit() const { return _bodyLimit; }
    void setBodyLimit(qint64 limit) { _bodyLimit = limit; }
    // True when the declared length already exceeds limit (refuse without reading).
    bool declaredOver(qint64 limit) const { return _contentLength && *_contentLength > limit; }

    // The whole body; throws StatusError(413) as soon as it passes the limit (before any
    // byte is read when Content-Length already says so).
    QCoro::Task<QByteArray> readBody();
    QCoro::Task<QByteArray> readBody(qint64 limit);
    // The next piece of the body as it arrives, or nothing at its end. The caller counts.
    QCoro::Task<std::optional<QByteArray>> readChunk();
    // True once the body has been read to its end.
    bool bodyComplete() const { return _bodyDone; }
    // The whole body must have arrived within ms from now, however steadily its bytes
    // trickle in; past that the client is answered 408, the connection closes and the read
    // throws ConnectionClosedError (deadline). Without this or a rate, the server's body
    // time limit runs from the first read (HttpServerOptions::bodyTimeoutMs).
    void setBodyDeadline(int ms) {
        if (_source && !_bodyDone)
            _source->setDeadline(ms);
    }
    // From now on the body keeps the pace (pace.h; a document: pace::Rule{}): a window that
    // brings less is answered 408, ends the connection and the read throws
    // ConnectionClosedError (tooSlow). A body that keeps the pace has no deadline.
    void setBodyPace(const pace::Rule &rule) {
        if (_source && !_bodyDone)
            _source->setPace(rule);
    }
    // Ends the connection now, while the body is still on its way: the read under way (or
    // the next) throws ConnectionClosedError with the reason, and nothing is answered.
    void cutBody(ConnectionClosedError::Reason reason) {
        if (_source && !_bodyDone)
            _source->cut(reason);
    }

    // Used by the router while it descends into mounted routers.
    int routeOffset() const { return _routeOffset; }
    void setRouteOffset(int offset) { _routeOffset = offset; }

private:
    friend class RequestBuilder;
    void setTarget(QByteArray target);

    QByteArray _method;
    QByteArray _target;
    QByteArray _rawPath;
    QByteArray _query;
    QString _path;
    int _routeOffset = 0;
    int _version = 11;
    HeaderList _headers;
    QHostAddress _peer;
    std::map<QString, QString> _params;
    std::optional<qint64> _contentLength;
    bool _chunked = false;
    bool _bodyDone = false;
    qint64 _bodyLimit = 1024 * 1024;
    BodySource *_source = nullptr;
    std::unique_ptr<BodySource> _ownedSource;
};

// Fills a request from the parser (server side).
class RequestBuilder {
public:
    static void setLine(Request &r, QByteArray method, QByteArray target, int version) {
        r._method = std::move(method);
        r.setTarget(std::move(target));
        r._version = version;
    }
    static HeaderList &headers(Request &r) { return r._headers; }
    static void setPeer(Request &r, const QHostAddress &peer) { r._peer = plainAddress(peer); }
    static void setBody(Request &r, std::optional<qint64> length, bool chunked, BodySource *source,
                        bool done) {
        r._contentLength = length;
        r._chunked = chunked;
        r._source = source;
        r._bodyDone = done;
    }
};

// A connection handed over to a handler ("take-over", used by event streams): the handler
// writes raw bytes (its own response head included) until the peer goes or the server
// stops. Dropping the last shared_ptr closes it.
class RawConnection : public QObject {
    Q_OBJECT
public:
    explicit RawConnection(QTcpSocket *socket, QHostAddress peer);
    ~RawConnection() override;

    // Queues bytes; false once closed, or when the peer stopped reading and more than
    // maxPendingBytes() wait (the connection is then closed).
    bool write(const QByteArray &bytes);
    // Sends what is queued, then closes.
    void close();
    // Closes at once, dropping what is queued.
    void abort();
    bool isOpen() const { return _socket != nullptr; }
    const QHostAddress &peerAddress() const { return _peer; }
    qint64 bytesToWrite() const;
    static constexpr qint64 maxPendingBytes() { return 4 * 1024 * 1024; }

signals:
    // Once: the peer went, the server stopped, a write failed or close() was called.
    void closed();

private:
    QTcpSocket *_socket;
    QHostAddress _peer;
};

// Writes a streamed response body; the server frames it (chunked for HTTP/1.1).
class BodyWriter {
public:
    virtual ~BodyWriter() = default;
    // Sends bytes, waiting while the peer is slow; false once the peer is gone.
    virtual QCoro::Task<bool> write(QByteArray bytes) = 0;
};

using StreamProducer = std::function<QCoro::Task<void>(BodyWriter &)>;
using TakeOver = std::function<void(std::shared_ptr<RawConnection>)>;

// One HTTP answer: status, headers and a body held in memory, or a streamed body, or a
// take-over of the connection. The server adds Content-Length, Connection and Date.
class Response {
public:
    Response(int status = 200) : _status(status) {}
    Response(int status, QByteArray body, QByteArray contentType = {});

    static Response json(int status, const nlohmann::ordered_json &body);
    static Response text(int status, const QString &text,
                         QByteArray contentType = "text/plain; charset=utf-8");
    // {"error": message} with the status.
    static Response error(int status, const QString &message);
    static Response stream(int status, QByteArray contentType, StreamProducer producer);
    static Response takeOver(TakeOver handler);

    int status() const { return _status; }
    void setStatus(int status) { _status = status; }
    const HeaderList &headers() const { return _headers; }
    std::optional<QByteArray> header(QByteArrayView name) const;
    // Replaces every header of that name (any case).
    void setHeader(const QByteArray &name, const QByteArray &value);
    void addHeader(const QByteArray &name, const QByteArray &value) { _headers.emplace_back(name, value); }
    void removeHeader(QByteArrayView name);
    const QByteArray &body() const { return _body; }
    void setBody(QByteArray body) { _body = std::move(body); }

    bool isStream() const { return static_cast<bool>(_producer); }
    bool isTakeOver() const { return static_cast<bool>(_takeOver); }
    const StreamProducer &producer() const { return _producer; }
    const TakeOver &takeOverHandler() const { return _takeOver; }

private:
    int _status;
    HeaderList _headers;
    QByteArray _body;
    StreamProducer _producer;
    TakeOver _takeOver;
};

// Reason phrase of a status code ("Not Found").
const char *reasonPhrase(int status);
// Case-insensitive comparison of ASCII header names.
bool sameName(QByteArrayView a, QByteArrayView b);

} // namespace http
