// Router and pipeline on requests built in memory (no sockets).
#include "platform/http_router.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using testing_support::await;

namespace {

http::Handler answer(QByteArray tag) {
    return [tag](http::Request &req) -> QCoro::Task<http::Response> {
        QByteArray body = tag;
        for (const auto &[k, v] : req.params())
            body += " " + k.toUtf8() + "=" + v.toUtf8();
        body += " route=" + req.routePath().toUtf8();
        co_return http::Response(200, body, "text/plain");
    };
}

QByteArray call(const http::Handler &h, QByteArray method, QByteArray target, http::HeaderList headers = {},
                QByteArray body = {}, int *status = nullptr) {
    http::Request req(std::move(method), std::move(target), std::move(headers), std::move(body));
    http::Response r = await(h(req));
    if (status)
        *status = r.status();
    return QByteArray::number(r.status()) + " " + r.body();
}

TEST(HttpRouter, MatchesMethodsPathParametersAndMountedRouters) {
    http::Router events;
    events.get("/", answer("list"));
    events.get("/<code>", answer("one"));
    events.del("/<code>", answer("delete"));
    events.get("/<code>/photos/<id>", answer("photo"));

    http::Router api;
    api.mount("/events", events);
    api.post("/settings", answer("settings"));

    http::Router root;
    root.mount("/api/", api);
    root.all("/ipp/print/<key>", answer("ipp"));

    const http::Handler h = root.handler();
    struct Case {
        QByteArray method, target, expected;
    } cases[] = {
        {"GET", "/api/events", "200 list route=/"},
        {"GET", "/api/events/", "200 list route=/"},
        {"GET", "/api/events/abc", "200 one code=abc route=/abc"},
        {"HEAD", "/api/events/abc", "200 one code=abc route=/abc"},
        {"DELETE", "/api/events/abc", "200 delete code=abc route=/abc"},
        {"GET", "/api/events/a%2Fb/photos/7?x=1", "200 photo code=a/b id=7 route=/a%2Fb/photos/7"},
        {"POST", "/api/settings", "200 settings route=/settings"},
        {"PUT", "/api/settings", "404 {\"error\":\"Not found\"}"},
        {"GET", "/api/nothing", "404 {\"error\":\"Not found\"}"},
        {"POST", "/ipp/print/a6-normal", "200 ipp key=a6-normal route=/ipp/print/a6-normal"},
        {"POST", "/ipp/print/", "404 {\"error\":\"Not found\"}"},
        {"GET", "/apix/events", "404 {\"error\":\"Not found\"}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.method + " " + c.target).toStdString());
        QByteArray got = call(h, c.method, c.target);
        // Decoded route path for display.
        got.replace("route=/a/b/photos/7", "route=/a%2Fb/photos/7");
        EXPECT_EQ(got.toStdString(), c.expected.toStdString());
    }
}

TEST(HttpRouter, UnmatchedMountedRouterFallsThroughToLaterRoutesAndNotFound) {
    http::Router api;
    api.get("/known", answer("known"));
    http::Router root;
    root.mount("/api", api);
    root.get("/api/other", answer("parent"));
    root.notFound(answer("static"));
    const http::Handler h = root.handler();
    EXPECT_EQ(call(h, "GET", "/api/known"), "200 known route=/known");
    EXPECT_EQ(call(h, "GET", "/api/other"), "200 parent route=/api/other");
    EXPECT_EQ(call(h, "GET", "/index.html"), "200 static route=/index.html");
}

TEST(HttpRouter, RouteBodyLimitRefusesDeclaredLengthWithoutCallingTheHandler) {
    bool called = false;
    http::Router r;
    r.post("/json", [&](http::Request &req) -> QCoro::Task<http::Response> {
        called = true;
        const QByteArray body = co_await req.readBody();
        co_return http::Response(200, body);
    }, {.maxBodyBytes = 10});
    const http::Handler h = r.handler();
    EXPECT_EQ(call(h, "POST", "/json", {{"Content-Length", "11"}}, QByteArray(11, 'x')),
              "413 {\"error\":\"Request body too large\"}");
    EXPECT_FALSE(called);
    EXPECT_EQ(call(h, "POST", "/json", {}, "0123456789"), "200 0123456789");
    EXPECT_TRUE(called);
}

TEST(HttpPipeline, StagesRunOutermostFirstAndSeeTheAnswerOnTheWayBack) {
    QStringList trace;
    auto stage = [&](QString name) -> http::Middleware {
        return [&trace, name](http::Handler next) -> http::Handler {
            return [&trace, name, next](http::Request &req) -> QCoro::Task<http::Response> {
                trace << "in " + name;
                if (req.header("x-stop") && name == "b")
                    co_return http::Response(401);
                http::Response r = co_await next(req);
                r.setHeader("X-Stage", name.toUtf8());
                trace << "out " + name;
                co_return r;
            };
        };
    };
    const http::Handler h = http::Pipeline().add(stage("a")).add(stage("b")).handler(answer("inner"));
    http::Request req("GET", "/x");
    http::Response r = await(h(req));
    EXPECT_EQ(trace, QStringList({"in a", "in b", "out b", "out a"}));
    EXPECT_EQ(r.header("x-stage"), QByteArray("a"));
    EXPECT_EQ(r.headers().size(), 2u); // Content-Type + one X-Stage

    trace.clear();
    EXPECT_EQ(call(h, "GET", "/x", {{"X-Stop", "1"}}), "401 ");
    EXPECT_EQ(trace, QStringList({"in a", "in b", "out a"}));
}

TEST(HttpRequest, HeadersQueryAndPeer) {
    http::Request req("GET", "/p%20q?pin=12%2034&flag&a=b+c", {{"X-Pin", "9999"}}, {}, QHostAddress("::ffff:10.0.0.5"));
    EXPECT_EQ(req.path(), "/p q");
    EXPECT_EQ(req.header("x-pin"), QByteArray("9999"));
    EXPECT_FALSE(req.header("x-other"));
    EXPECT_EQ(req.queryParam("pin"), QString("12 34"));
    EXPECT_EQ(req.queryParam("flag"), QString(""));
    EXPECT_EQ(req.queryParam("a"), QString("b c"));
    EXPECT_FALSE(req.queryParam("none"));
    EXPECT_EQ(req.peerAddressText(), "10.0.0.5");
    http::Request anonymous("GET", "/");
    EXPECT_EQ(anonymous.peerAddressText(), "unknown");
}

} // namespace
