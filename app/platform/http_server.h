#pragma once

// The station's HTTP/1.1 server on the app's event loop: QTcpServer accepts, each
// connection is driven on its socket descriptor with Qt notifiers, requests are parsed by
// Boost.Beast, handlers are coroutines.
//
//   http::Router api;
//   api.get("/events/<code>", [&](http::Request &req) -> QCoro::Task<http::Response> {
//       co_return http::Response::json(200, {{"code", req.param("code").toStdString()}});
//   });
//   api.post("/settings", [&](http::Request &req) -> QCoro::Task<http::Response> {
//       const QByteArray body = co_await req.readBody();      // 413 past the route's limit
//       co_return http::Response(204);
//   }, {.maxBodyBytes = 100 * 1024});
//
//   http::Router root;
//   root.mount("/api", api);                                  // handlers see "/events/x"
//   http::Handler handler = http::Pipeline()
//       .add(logging)                                         // Middleware: Handler(Handler)
//       .add(cors)
//       .handler(root.handler());
//
//   HttpServer server(handler);
//   try {
//       server.listen(80);                                    // all addresses, dual-stack
//   } catch (const HttpListenError &e) {
//       if (e.kind() == HttpListenError::InUse || e.kind() == HttpListenError::PermissionDenied)
//           server.listen(8080);
//   }
//   ...
//   server.stop();                                            // every connection ends
//
// Bodies are streamed: nothing is read before the handler asks (Request::readBody with a
// limit, or Request::readChunk piece by piece); the first read answers
// "Expect: 100-continue". A body must be whole within HttpServerOptions::bodyTimeoutMs of
// that first read, unless its handler reads it at a pace (Request::setBodyPace, pace.h);
// a late or slow body is answered 408. A request whose
// body was not read to its end closes the connection after the answer. Streamed answers: Response::stream (chunked). Event
// streams: Response::takeOver hands the socket to the handler as an http::RawConnection.
// A handler that throws http::StatusError answers that status with {"error": message};
// any other exception answers 500 {"error": "Internal server error"} and is reported by
// the handlerFailed signal.

#include "platform/app_error.h"
#include "platform/http_message.h"
#include "platform/http_router.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QTcpServer;

// Why listen() failed. kind() tells "in use" and "permission denied" apart (the web
// server falls back to another port on both); osErrorCode() is the errno of bind().
class HttpListenError : public AppError {
public:
    enum Kind { InUse, PermissionDenied, Other };
    HttpListenError(Kind kind, int osErrorCode, const QString &message)
        : AppError(message), _kind(kind), _osErrorCode(osErrorCode) {}
    Kind kind() const noexcept { return _kind; }
    int osErrorCode() const noexcept { return _osErrorCode; }

private:
    Kind _kind;
    int _osErrorCode;
};

struct HttpServerOptions {
    // A keep-alive connection with no request for this long is closed.
    int idleTimeoutMs = 60'000;
    // A request's header must be complete this long after the connection was accepted (its
    // first request) or after its first byte (later ones); slow clients are answered 408
    // and closed, a new connection that sent nothing is closed.
    int headerTimeoutMs = 10'000;
    // Silence while a handler waits for body bytes ends the request.
    int bodyIdleTimeoutMs = 30'000;
    // A request body must be whole this long after its handler first reads it, unless the
    // handler sets its own deadline, or a pace for a document (pace.h, which has no time
    // limit); a later body is answered 408 and the connection closed.
    int bodyTimeoutMs = 10'000;
    // Request line plus header fields; larger is answered 431.
    int maxHeaderBytes = 16 * 1024;
    // Body limit of requests whose route sets none (Request::readBody()).
    qint64 defaultBodyLimit = 1024 * 1024;
    // Connections beyond this are closed as soon as they are accepted, and so are those of
    // a peer that holds a quarter of them already. When every place is taken, the peer
    // holding the most closes its longest-held connection (idle, busy or taken over) to let
    // the newcomer in (peer_share.h).
    int maxConnections = 512;
};

class HttpServer : public QObject {
    Q_OBJECT
public:
    explicit HttpServer(http::Handler handler, HttpServerOptions options = {},
                        QObject *parent = nullptr);
    ~HttpServer() override;

    // Binds and listens; address Any (default) binds every IPv6 and IPv4 address on one
    // dual-stack socket. Port 0 picks a free port. Throws HttpListenError.
    void listen(quint16 port, const QHostAddress &address = QHostAddress::Any);
    bool isListening() const;
    quint16 port() const;
    // The bound address: "::" for the dual-stack wildcard, "0.0.0.0" when the machine has
    // no IPv6.
    QHostAddress address() const;

    // Closes the listener and every connection at once, taken-over ones included. Handlers
    // still running finish; their answers are dropped.
    void stop();

    // Requests that arrive after this use the new handler.
    void setHandler(http::Handler handler);
    const HttpServerOptions &options() const;

    // Open connections (taken-over ones included).
    int connectionCount() const;
    // Memory the open connections (not taken-over ones) hold for input read ahead and
    // answers not yet sent.
    qint64 bufferedBytes() const;

signals:
    // A handler threw something other than http::StatusError (answered 500).
    void handlerFailed(const QString &error);

private:
    struct Shared;
    class Connection;
    class Listener;
    void onIncoming(qintptr fd);

    std::shared_ptr<Shared> _shared;
    QTcpServer *_server = nullptr;
    QHostAddress _address;
};
