#include "platform/http_router.h"

#include <QVarLengthArray>

namespace http {

Pipeline &Pipeline::add(Middleware middleware) {
    _stages.push_back(std::move(middleware));
    return *this;
}

Handler Pipeline::handler(Handler inner) const {
    Handler h = std::move(inner);
    for (auto it = _stages.rbegin(); it != _stages.rend(); ++it)
        h = (*it)(std::move(h));
    return h;
}

namespace {

struct Segment {
    QByteArray literal;
    QString param; // non-empty: matches any one segment
};

std::vector<Segment> splitPattern(const QString &pattern) {
    std::vector<Segment> out;
    QString p = pattern;
    if (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    for (const QString &part : p.split(QLatin1Char('/'))) {
        if (part.size() > 2 && part.startsWith(QLatin1Char('<')) && part.endsWith(QLatin1Char('>')))
            out.push_back({{}, part.mid(1, part.size() - 2)});
        else
            out.push_back({QUrl::toPercentEncoding(part, "!$&'()*+,;=:@-._~"), {}});
    }
    return out;
}

// Segments of a raw route path ("/a/b" → a, b; "/" → one empty segment).
using PathParts = QVarLengthArray<QByteArrayView, 16>;
PathParts splitPath(QByteArrayView raw) {
    PathParts out;
    if (raw.startsWith('/'))
        raw = raw.sliced(1);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= raw.size(); ++i) {
        if (i == raw.size() || raw[i] == '/') {
            out.push_back(raw.sliced(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

bool literalMatches(const QByteArray &literal, QByteArrayView segment) {
    if (literal == segment)
        return true;
    // Same text, spelled with other escapes ("%41" for "A").
    return segment.contains('%') &&
           QByteArray::fromPercentEncoding(segment.toByteArray()) ==
               QByteArray::fromPercentEncoding(literal);
}

QString decodeSegment(QByteArrayView segment) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(segment.toByteArray()));
}

} // namespace

struct Router::Route {
    QByteArray method; // empty: any
    std::vector<Segment> segments;
    bool mount = false;
    Handler handler;                 // plain route or mounted handler
    std::shared_ptr<const State> sub; // mounted router
    RouteOptions options;
};

struct Router::State {
    std::vector<Route> routes;
    Handler notFound;
};

Router::Router() : _state(std::make_shared<State>()) {}

Router &Router::route(const QByteArray &method, const QString &pattern, Handler handler,
                      RouteOptions options) {
    _state->routes.push_back({method, splitPattern(pattern), false, std::move(handler), {}, options});
    return *this;
}

Router &Router::get(const QString &p, Handler h, RouteOptions o) { return route("GET", p, std::move(h), o); }
Router &Router::post(const QString &p, Handler h, RouteOptions o) { return route("POST", p, std::move(h), o); }
Router &Router::put(const QString &p, Handler h, RouteOptions o) { return route("PUT", p, std::move(h), o); }
Router &Router::patch(const QString &p, Handler h, RouteOptions o) { return route("PATCH", p, std::move(h), o); }
Router &Router::del(const QString &p, Handler h, RouteOptions o) { return route("DELETE", p, std::move(h), o); }
Router &Router::all(const QString &p, Handler h, RouteOptions o) { return route({}, p, std::move(h), o); }

static std::vector<Segment> mountSegments(const QString &prefix) {
    QString p = prefix;
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p.isEmpty() || p == QLatin1String("/"))
        return {};
    return splitPattern(p);
}

Router &Router::mount(const QString &prefix, Router router) {
    _state->routes.push_back({{}, mountSegments(prefix), true, {}, router._state, {}});
    return *this;
}

Router &Router::mount(const QString &prefix, Handler handler, RouteOptions options) {
    _state->routes.push_back({{}, mountSegments(prefix), true, std::move(handler), {}, options});
    return *this;
}

Router &Router::notFound(Handler handler) {
    _state->notFound = std::move(handler);
    return *this;
}

Handler Router::handler() const {
    std::shared_ptr<const State> state = _state;
    return [state](Request &request) -> QCoro::Task<Response> {
        auto answer = co_await dispatch(state, request);
        if (answer)
            co_return std::move(*answer);
        if (state->notFound)
            co_return co_await state->notFound(request);
        co_return Response::error(404, QStringLiteral("Not found"));
    };
}

QCoro::Task<Response> Router::operator()(Request &request) const {
    return handler()(request);
}

namespace {

// Applies a route's body limit; an answer when the declared length is already over it.
std::optional<Response> applyLimit(Request &request, const RouteOptions &options) {
    if (options.maxBodyBytes < 0)
        return std::nullopt;
    request.setBodyLimit(options.maxBodyBytes);
    if (request.declaredOver(options.maxBodyBytes))
        return Response::error(413, QStringLiteral("Request body too large"));
    return std::nullopt;
}

struct RouteMatch {
    const Handler *handler = nullptr; // the route's, or null
    std::optional<Response> refused;  // the route's body limit answered already
    bool found() const { return handler || refused; }
};

// The route for a request (parts: the segments of its route path), through mounted
// routers; the request's params and route offset are then set as the route's handler
// sees them. (A template: the router's route table is its own private type.)
template <typename State>
RouteMatch findRoute(const State &state, Request &request, const QByteArrayView *parts, std::size_t count) {
    // "/api" itself goes into a router mounted at "/api" as "/".
    static const QByteArrayView kRoot[] = {QByteArrayView("")};
    if (count == 0) {
        parts = kRoot;
        count = 1;
    }
    const QByteArray &method = request.method();
    const bool head = method == "HEAD";

    for (const auto &route : state.routes) {
        if (route.mount) {
            if (count < route.segments.size())
                continue;
            bool match = true;
            std::map<QString, QString> params;
            for (size_t i = 0; i < route.segments.size() && match; ++i) {
                const Segment &s = route.segments[i];
                if (!s.param.isEmpty())
                    params[s.param] = decodeSegment(parts[i]);
                else
                    match = literalMatches(s.literal, parts[i]);
            }
            if (!match)
                continue;
            // Offset of the rest within the raw path: one '/' plus each consumed segment.
            qsizetype consumed = 0;
            for (size_t i = 0; i < route.segments.size(); ++i)
                consumed += 1 + parts[i].size();
            const int savedOffset = request.routeOffset();
            for (auto &[k, v] : params)
                request.setParam(k, v);
            request.setRouteOffset(savedOffset + int(consumed));
            if (route.sub) {
                RouteMatch found =
                    findRoute(*route.sub, request, parts + route.segments.size(), count - route.segments.size());
                if (found.found())
                    return found;
                request.setRouteOffset(savedOffset);
                continue;
            }
            if (auto refused = applyLimit(request, route.options))
                return {nullptr, std::move(refused)};
            return {&route.handler, std::nullopt};
        }

        if (!route.method.isEmpty() && route.method != method && !(head && route.method == "GET"))
            continue;
        if (count != route.segments.size())
            continue;
        bool match = true;
        for (size_t i = 0; i < count && match; ++i) {
            const Segment &s = route.segments[i];
            match = !s.param.isEmpty() ? !parts[i].isEmpty() : literalMatches(s.literal, parts[i]);
        }
        if (!match)
            continue;
        for (size_t i = 0; i < count; ++i)
            if (!route.segments[i].param.isEmpty())
                request.setParam(route.segments[i].param, decodeSegment(parts[i]));
        if (auto refused = applyLimit(request, route.options))
            return {nullptr, std::move(refused)};
        return {&route.handler, std::nullopt};
    }
    return {};
}

} // namespace

QCoro::Task<std::optional<Response>> Router::dispatch(std::shared_ptr<const State> state,
                                                      Request &request) {
    // The route is found without waiting, through every mounted router; only its handler
    // is awaited, so a request costs one routing coroutine however deep the routers are.
    const int offset = request.routeOffset();
    const QByteArray raw = request.rawRoutePath();
    const PathParts parts = splitPath(raw);
    RouteMatch match = findRoute(*state, request, parts.constData(), std::size_t(parts.size()));
    if (match.refused) {
        request.setRouteOffset(offset);
        co_return std::move(match.refused);
    }
    if (!match.handler)
        co_return std::nullopt;
    Response answer = co_await (*match.handler)(request);
    request.setRouteOffset(offset);
    co_return answer;
}

} // namespace http
