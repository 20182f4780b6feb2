#pragma once

// Handlers, middleware, pipeline and router of the station's HTTP server
// (see http_server.h for the overview).

#include "platform/http_message.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace http {

// A handler answers one request. It may co_await (controllers, body reads). The function
// object must outlive the requests it serves; the server and routers keep theirs.
using Handler = std::function<QCoro::Task<Response>(Request &)>;
// A stage around the inner handler: it may answer, pass on, and change the answer.
using Middleware = std::function<Handler(Handler)>;

// Stages in order, outermost first.
class Pipeline {
public:
    Pipeline &add(Middleware middleware);
    Handler handler(Handler inner) const;

private:
    std::vector<Middleware> _stages;
};

struct RouteOptions {
    // Largest body the route accepts; a declared length over it is answered 413 before the
    // body is sent; a chunked body is cut off at it. Negative: the server's default.
    qint64 maxBodyBytes = -1;
};

// Routes by method and path. Patterns are split into segments; "<name>" matches one
// segment and is handed to the handler as request.param("name") (percent-decoded). A GET
// route also answers HEAD. Mounted routers see the path below their prefix; when none of
// a mounted router's routes matches, the search goes on in the parent.
class Router {
public:
    Router();
    Router &route(const QByteArray &method, const QString &pattern, Handler handler,
                  RouteOptions options = {});
    Router &get(const QString &pattern, Handler handler, RouteOptions options = {});
    Router &post(const QString &pattern, Handler handler, RouteOptions options = {});
    Router &put(const QString &pattern, Handler handler, RouteOptions options = {});
    Router &patch(const QString &pattern, Handler handler, RouteOptions options = {});
    Router &del(const QString &pattern, Handler handler, RouteOptions options = {});
    // Any method.
    Router &all(const QString &pattern, Handler handler, RouteOptions options = {});
    // Everything under prefix ("/api" or "/api/") goes to the router or handler.
    Router &mount(const QString &prefix, Router router);
    Router &mount(const QString &prefix, Handler handler, RouteOptions options = {});
    // Answer when nothing matches; default 404 {"error": "Not found"}.
    Router &notFound(Handler handler);

    // The router as a handler (shares the routes; later changes to this router show).
    Handler handler() const;
    QCoro::Task<Response> operator()(Request &request) const;

private:
    struct Route;
    struct State;
    static QCoro::Task<std::optional<Response>> dispatch(std::shared_ptr<const State> state,
                                                         Request &request);
    std::shared_ptr<State> _state;
};

} // namespace http
