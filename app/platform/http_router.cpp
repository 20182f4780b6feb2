#include "platform/http_router.h"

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
std::vector<QByteArrayView> splitPath(QByteArrayView raw) {
    std::vector<QByteArrayView> out;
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

} // namespace

QCoro::Task<std::optional<Response>> Router::dispatch(std::shared_ptr<const State> state,
                                                      Request &request) {
    const QByteArray raw = request.rawRoutePath();
    const std::vector<QByteArrayView> parts = splitPath(raw);
    const QByteArray &method = request.method();
    const bool head = method == "HEAD";

    for (const Route &route : state->routes) {
        if (route.mount) {
            if (parts.size() < route.segments.size())
                continue;
            // "/api" itself goes into a router mounted at "/api" as "/".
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
                auto answer = co_await dispatch(route.sub, request);
                request.setRouteOffset(savedOffset);
                if (answer)
                    co_return answer;
                continue;
            }
            if (auto refused = applyLimit(request, route.options)) {
                request.setRouteOffset(savedOffset);
                co_return refused;
            }
            Response answer = co_await route.handler(request);
            request.setRouteOffset(savedOffset);
            co_return answer;
        }

        if (!route.method.isEmpty() && route.method != method &&
            !(head && route.method == "GET"))
            continue;
        if (parts.size() != route.segments.size())
            continue;
        bool match = true;
        for (size_t i = 0; i < parts.size() && match; ++i) {
            const Segment &s = route.segments[i];
            match = !s.param.isEmpty() ? !parts[i].isEmpty() : literalMatches(s.literal, parts[i]);
        }
        if (!match)
            continue;
        for (size_t i = 0; i < parts.size(); ++i)
            if (!route.segments[i].param.isEmpty())
                request.setParam(route.segments[i].param, decodeSegment(parts[i]));
        if (auto refused = applyLimit(request, route.options))
            co_return refused;
        co_return co_await route.handler(request);
    }
    co_return std::nullopt;
}

} // namespace http
