#include "platform/http_message.h"

#include <QTcpSocket>
#include <QTimer>

namespace http {

namespace {

// The whole body at once, for requests built in memory.
class MemoryBody : public BodySource {
public:
    explicit MemoryBody(QByteArray body) : _body(std::move(body)) {}
    QCoro::Task<std::optional<QByteArray>> next() override {
        if (_given || _body.isEmpty()) {
            _given = true;
            co_return std::nullopt;
        }
        _given = true;
        co_return std::move(_body);
    }

private:
    QByteArray _body;
    bool _given = false;
};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

} // namespace

QHostAddress plainAddress(const QHostAddress &address) {
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol)
        return QHostAddress(v4);
    return address;
}

bool sameName(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// ---- Request ----

Request::Request(QByteArray method, QByteArray target, HeaderList headers, QByteArray body,
                 QHostAddress peer)
    : _method(std::move(method)), _headers(std::move(headers)), _peer(plainAddress(peer)) {
    setTarget(std::move(target));
    if (!body.isEmpty())
        _contentLength = body.size();
    else if (auto length = header("content-length"))
        _contentLength = length->toLongLong();
    _ownedSource = std::make_unique<MemoryBody>(std::move(body));
    _source = _ownedSource.get();
}

void Request::setTarget(QByteArray target) {
    _target = std::move(target);
    const qsizetype q = _target.indexOf('?');
    _rawPath = q < 0 ? _target : _target.left(q);
    _query = q < 0 ? QByteArray() : _target.mid(q + 1);
    // An absolute-form target ("http://host/path") routes by its path.
    if (!_rawPath.startsWith('/')) {
        const qsizetype scheme = _rawPath.indexOf("://");
        if (scheme >= 0) {
            const qsizetype slash = _rawPath.indexOf('/', scheme + 3);
            _rawPath = slash < 0 ? QByteArray("/") : _rawPath.mid(slash);
        } else {
            _rawPath.prepend('/');
        }
    }
    _path = _rawPath.contains('%') ? QString::fromUtf8(QByteArray::fromPercentEncoding(_rawPath))
                                   : QString::fromUtf8(_rawPath);
    _routeOffset = 0;
}

QString Request::routePath() const {
    const QByteArray raw = rawRoutePath();
    return QString::fromUtf8(QByteArray::fromPercentEncoding(raw.isEmpty() ? QByteArray("/") : raw));
}

std::optional<QString> Request::queryParam(const QString &name) const {
    if (_query.isEmpty())
        return std::nullopt;
    const QUrlQuery q = query();
    if (!q.hasQueryItem(name))
        return std::nullopt;
    return q.queryItemValue(name, QUrl::FullyDecoded);
}

QUrlQuery Request::query() const {
    QByteArray query = _query;
    query.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(query));
}

std::optional<QByteArray> Request::header(QByteArrayView name) const {
    for (const auto &[key, value] : _headers)
        if (sameName(key, name))
            return value;
    return std::nullopt;
}

QString Request::peerAddressText() const {
    return _peer.isNull() ? QStringLiteral("unknown") : _peer.toString();
}

QString Request::param(const QString &name) const {
    const auto it = _params.find(name);
    return it == _params.end() ? QString() : it->second;
}

QCoro::Task<std::optional<QByteArray>> Request::readChunk() {
    if (_bodyDone || !_source)
        co_return std::nullopt;
    auto chunk = co_await _source->next();
    if (!chunk)
        _bodyDone = true;
    co_return chunk;
}

QCoro::Task<QByteArray> Request::readBody() { return readBody(_bodyLimit); }

QCoro::Task<QByteArray> Request::readBody(qint64 limit) {
    static const QString tooLarge = QStringLiteral("Request body too large");
    if (declaredOver(limit))
        throw StatusError(413, tooLarge);
    QByteArray all;
    if (_contentLength)
        all.reserve(*_contentLength);
    while (auto chunk = co_await readChunk()) {
        if (all.size() + chunk->size() > limit)
            throw StatusError(413, tooLarge);
        all.append(*chunk);
    }
    co_return all;
}

// ---- Response ----

Response::Response(int status, QByteArray body, QByteArray contentType)
    : _status(status), _body(std::move(body)) {
    if (!contentType.isEmpty())
        _headers.emplace_back("Content-Type", std::move(contentType));
}

Response Response::json(int status, const nlohmann::ordered_json &body) {
    return Response(status, QByteArray::fromStdString(body.dump()), "application/json");
}

Response Response::text(int status, const QString &text, QByteArray contentType) {
    return Response(status, text.toUtf8(), std::move(contentType));
}

Response Response::error(int status, const QString &message) {
    return json(status, nlohmann::ordered_json{{"error", message.toStdString()}});
}

Response Response::stream(int status, QByteArray contentType, StreamProducer producer) {
    Response r(status, {}, std::move(contentType));
    r._producer = std::move(producer);
    return r;
}

Response Response::takeOver(TakeOver handler) {
    Response r(200);
    r._takeOver = std::move(handler);
    return r;
}

std::optional<QByteArray> Response::header(QByteArrayView name) const {
    for (const auto &[key, value] : _headers)
        if (sameName(key, name))
            return value;
    return std::nullopt;
}

void Response::setHeader(const QByteArray &name, const QByteArray &value) {
    removeHeader(name);
    _headers.emplace_back(name, value);
}

void Response::removeHeader(QByteArrayView name) {
    std::erase_if(_headers, [&](const auto &h) { return sameName(h.first, name); });
}

// ---- RawConnection ----

RawConnection::RawConnection(QTcpSocket *socket, QHostAddress peer)
    : _socket(socket), _peer(std::move(peer)) {
    _socket->setParent(this);
    // Whatever the peer sends now is not ours to read; it only tells us when it goes.
    QObject::connect(_socket, &QTcpSocket::readyRead, this, [this] {
        if (_socket)
            _socket->readAll();
    });
    QObject::connect(_socket, &QTcpSocket::disconnected, this, [this] { abort(); });
    QObject::connect(_socket, &QTcpSocket::errorOccurred, this, [this] { abort(); });
    if (_socket->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(this, [this] { abort(); }, Qt::QueuedConnection);
}

RawConnection::~RawConnection() {
    if (_socket) {
        QTcpSocket *socket = _socket;
        _socket = nullptr;
        socket->disconnect(this);
        socket->abort();
    }
}

bool RawConnection::write(const QByteArray &bytes) {
    if (!_socket)
        return false;
    if (_socket->bytesToWrite() + bytes.size() > maxPendingBytes()) {
        abort();
        return false;
    }
    if (_socket->write(bytes) != bytes.size()) {
        abort();
        return false;
    }
    _socket->flush();
    return _socket != nullptr;
}

void RawConnection::close() {
    if (!_socket)
        return;
    // Let queued bytes go out before the socket closes.
    QTcpSocket *socket = _socket;
    _socket = nullptr;
    socket->disconnect(this);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->setParent(nullptr);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
    } else {
        // A peer that never takes the rest does not keep the socket forever.
        QTimer::singleShot(5000, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    }
    emit closed();
}

void RawConnection::abort() {
    if (!_socket)
        return;
    QTcpSocket *socket = _socket;
    _socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    emit closed();
}

qint64 RawConnection::bytesToWrite() const { return _socket ? _socket->bytesToWrite() : 0; }

const char *reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 417: return "Expectation Failed";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return status < 200 ? "Informational" : status < 300 ? "OK" : status < 400 ? "Redirect"
                   : status < 500 ? "Client Error" : "Server Error";
    }
}

} // namespace http
