// HttpClient against a fake server on 127.0.0.1 (cpp-httplib in a thread) and a listener
// that drops every connection.
#include "net_test_util.h"
#include "models/bounded_json.h"
#include "platform/app_error.h"
#include "platform/http_client.h"
#include "platform/http_server.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <thread>
#include <unistd.h>

// testing_support::await never returns when the task throws; this one rethrows.
using nettest::await;

namespace {

class FakeServer {
public:
    FakeServer() {
        server.Get("/json", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(R"({"ok":true,"n":2})", "application/json");
        });
        // Echoes Content-Type, X-Token and the body, joined by '|', so a test can see exactly what
        // the client sent.
        server.Post("/echo", [this](const httplib::Request &req, httplib::Response &res) {
            res.set_content(req.get_header_value("Content-Type") + "|" + req.get_header_value("X-Token") + "|" + req.body,
                            "text/plain");
        });
        server.Delete("/thing", [](const httplib::Request &, httplib::Response &res) { res.status = 204; });
        // Takes up to 100 × 20 ms = 2 s, which is well past the 200 ms limit the timeout case
        // sets.
        server.Get("/slow", [this](const httplib::Request &, httplib::Response &res) {
            // Longer than the client's limit; ends early when the test is over.
            for (int i = 0; i < 100 && !stopping; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            res.set_content("late", "text/plain");
        });
        server.Get("/fail", [](const httplib::Request &, httplib::Response &res) {
            res.status = 500;
            res.set_content(R"({"error":"broken"})", "application/json");
        });
        server.Get("/big", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(std::string(200000, 'x'), "application/octet-stream");
        });
        // Sends 40 pieces of 10000 bytes (400000 in all) with no Content-Length, so a size limit
        // can only be enforced while the body is still coming in.
        server.Get("/big-chunked", [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink &sink) {
                // offset is the number of bytes already sent; once it reaches 400000 the stream
                // ends.
                if (offset >= 400000) {
                    sink.done();
                    return true;
                }
                const std::string piece(10000, 'y');
                return sink.write(piece.data(), piece.size());
            });
        });
        server.Get("/to-loopback", [this](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("http://127.0.0.1:" + std::to_string(port) + "/json");
        });
        // 0.0.0.0 reaches this same listener on Linux, so a wrongly followed redirect
        // would show up as a hit on /target.
        server.Get("/to-plain-http", [this](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("http://0.0.0.0:" + std::to_string(port) + "/target");
        });
        server.Get("/target", [this](const httplib::Request &, httplib::Response &res) {
            ++targetHits;
            res.set_content("reached", "text/plain");
        });
        // bind_to_any_port picks a free port and returns it, and url() builds on that port.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeServer() {
        // Setting stopping first lets a /slow handler that is still running return within 20 ms,
        // so stop() and join() don't wait out the full 2 s.
        stopping = true;
        server.stop();
        thread.join();
    }
    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)); }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> targetHits{0};
};

// Accepts connections, reads the request, sends `reply` (nothing by default) and closes.
class DroppingListener {
public:
    // Binding with port 0 lets the kernel choose a free loopback port, and getsockname then reads
    // which one it chose.
    explicit DroppingListener(QByteArray answer = {}, int pauseMs = 0) : reply(std::move(answer)), pause(pauseMs) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        thread = std::thread([this] {
            // Handles one connection at a time: it reads once (up to 1024 bytes), sends the reply
            // if there is one, waits `pause` ms and closes. A pause puts the bytes and the close
            // into separate segments.
            for (;;) {
                const int c = ::accept(fd, nullptr, nullptr);
                if (c < 0 || stopping)
                    break;
                char buf[1024];
                ::recv(c, buf, sizeof buf, 0);
                if (!reply.isEmpty())
                    ::send(c, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
                if (pause > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                ::close(c);
            }
        });
    }
    ~DroppingListener() {
        // Shutting down the listening socket makes the blocked accept() fail, and with stopping
        // set the thread leaves its loop, so join() returns.
        stopping = true;
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        thread.join();
    }
    QByteArray reply;
    int pause = 0;
    int fd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// Returns the HttpClientError that `call` throws. If the call finishes without throwing, it
// records a test failure and returns a placeholder so the checks after it can still run.
// Exceptions of any other type pass through.
template <typename F>
HttpClientError expectError(F &&call) {
    try {
        call();
    } catch (const HttpClientError &e) {
        return e;
    }
    ADD_FAILURE() << "no HttpClientError";
    return HttpClientError(HttpClientError::Status, "none");
}

TEST(HttpClient, SendsMethodsHeadersAndBodies) {
    FakeServer fake;
    HttpClient client;
    const auto json = await(client.get(fake.url("/json")));
    EXPECT_EQ(json.status, 200);
    EXPECT_EQ(json.json()["n"], 2);
    EXPECT_EQ(json.header("content-type"), "application/json");

    // The echo expected here is "application/json|t0k|{"a":1}": postJson sets the JSON content
    // type, and the extra header is sent as given.
    const auto posted = await(client.postJson(fake.url("/echo"), {{"a", 1}}, {.headers = {{"X-Token", "t0k"}}}));
    EXPECT_EQ(posted.body, R"(application/json|t0k|{"a":1})");
    const auto form = await(client.postForm(fake.url("/echo"), {{"name", "Ann & Bo"}, {"x", "1"}}));
    // Form encoding turns the space into %20 and the '&' inside the value into %26; X-Token is
    // empty because it was not sent.
    EXPECT_EQ(form.body, "application/x-www-form-urlencoded||name=Ann%20%26%20Bo&x=1");
    EXPECT_EQ(await(client.del(fake.url("/thing"))).status, 204);
    const auto head = await(client.head(fake.url("/json")));
    EXPECT_EQ(head.status, 200);
    // A HEAD answer has a status and headers but no body.
    EXPECT_TRUE(head.body.isEmpty());
}

TEST(HttpClient, FailuresComeAsKindsOfHttpClientError) {
    FakeServer fake;
    DroppingListener dropping;
    HttpClient client;

    const auto timeout = expectError([&] { await(client.get(fake.url("/slow"), {.timeoutMs = 200})); });
    EXPECT_EQ(timeout.kind(), HttpClientError::TimeOut);

    const auto status = expectError([&] { await(client.get(fake.url("/fail"))); });
    EXPECT_EQ(status.kind(), HttpClientError::Status);
    EXPECT_EQ(status.status(), 500);
    EXPECT_EQ(status.body(), R"({"error":"broken"})");
    // The caller may take error statuses as answers instead.
    EXPECT_EQ(await(client.get(fake.url("/fail"), {.throwOnStatus = false})).status, 500);

    // A listener that closes without answering is NoConnection, and so is a refused port with
    // nothing listening.
    const auto dropped = expectError([&] {
        await(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(dropping.port))));
    });
    EXPECT_EQ(dropped.kind(), HttpClientError::NoConnection) << dropped.message().toStdString();

    const quint16 closed = testing_support::freeLoopbackPort();
    const auto refused = expectError([&] { await(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed)))); });
    EXPECT_EQ(refused.kind(), HttpClientError::NoConnection);

    // The limit holds both when the body declares its length (/big) and when it comes in chunks
    // (/big-chunked).
    for (const char *path : {"/big", "/big-chunked"}) {
        SCOPED_TRACE(path);
        const auto large = expectError([&] { await(client.get(fake.url(path), {.maxBodyBytes = 100000})); });
        EXPECT_EQ(large.kind(), HttpClientError::TooLarge);
    }
    // A limit equal to the body's size still passes, so the limit includes its own value.
    EXPECT_EQ(await(client.get(fake.url("/big"), {.maxBodyBytes = 200000})).body.size(), 200000);
}

// A request still waiting when its client goes ends with an error, from the event loop
// (never inside the client's destruction): the coroutine awaiting it is not left suspended
// for ever with all it holds.
TEST(HttpClient, ARequestWaitingWhenItsClientGoesEndsWithAnError) {
    FakeServer fake;
    auto client = std::make_unique<HttpClient>();
    std::optional<HttpClientError::Kind> ended;
    bool answered = false;
    // The coroutine writes its outcome into the caller's variables: ok only after a full answer,
    // kind only on an HttpClientError.
    auto ask = [](HttpClient &c, QUrl url, std::optional<HttpClientError::Kind> &kind,
                  bool &ok) -> QCoro::Task<void> {
        try {
            co_await c.get(url);
            ok = true;
        } catch (const HttpClientError &e) {
            kind = e.kind();
        }
    };
    QCoro::Task<void> asking = ask(*client, fake.url("/slow"), ended, answered);
    // A few turns of the event loop let the request start before the client is destroyed.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    client.reset();
    // Right after reset() the coroutine must not have ended yet: the error is expected later, from
    // the event loop.
    EXPECT_FALSE(ended.has_value());
    ASSERT_TRUE(testing_support::waitUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(*ended, HttpClientError::NoConnection);
    EXPECT_FALSE(answered);
    // Once the error arrives, the task is finished and not left suspended.
    EXPECT_TRUE(asking.isReady());
}

// An answer cut off before its declared length is a broken connection, never an answer,
// however the close and the bytes reach the client (in one segment or apart).
TEST(HttpClient, AnAnswerCutShortOfItsLengthIsABrokenConnection) {
    HttpClient client;
    // The three replies: headers promising 14 bytes and no body, 9 of 14 body bytes, and a 500
    // with 3 of 10 bytes. throwOnStatus is off so the cut 500 cannot pass as a plain Status error.
    for (const char *reply : {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 14\r\n\r\n",
                              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 14\r\n\r\n{\"events\"",
                              "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 10\r\n\r\nbro"}) {
        // With a 0 ms pause the bytes and the close tend to arrive together; with 5 ms they arrive
        // apart. Each way is tried 40 times.
        for (const int pauseMs : {0, 5}) {
            SCOPED_TRACE(testing::Message() << reply << " then " << pauseMs << " ms");
            DroppingListener cutting{QByteArray(reply), pauseMs};
            const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/events").arg(cutting.port));
            for (int i = 0; i < 40; ++i) {
                const auto cut = expectError([&] { await(client.get(url, {.throwOnStatus = false})); });
                ASSERT_EQ(cut.kind(), HttpClientError::NoConnection) << "try " << i << ": " << cut.message().toStdString();
            }
        }
    }
    // A body that ends with the connection and declares no length is whole.
    DroppingListener closing{QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it")};
    EXPECT_EQ(await(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closing.port)))).body, "all of it");
}

TEST(HttpClient, RedirectsAreFollowedOnlyToHttpsOrLoopback) {
    FakeServer fake;
    HttpClient client;
    const auto followed = await(client.get(fake.url("/to-loopback")));
    EXPECT_EQ(followed.status, 200);
    // followed.url is the address after the redirect, not the one that was asked for.
    EXPECT_EQ(followed.url.path(), "/json");

    const auto refused = expectError([&] { await(client.get(fake.url("/to-plain-http"))); });
    EXPECT_EQ(refused.kind(), HttpClientError::RedirectRefused);
    // No hit on /target shows that the refused redirect was never requested, not just that its
    // answer was thrown away.
    EXPECT_EQ(fake.targetHits.load(), 0);

    struct Case {
        const char *url;
        bool allowed;
    } cases[] = {
        {"https://cloud.example.com/x", true},   {"http://cloud.example.com/x", false},
        {"http://127.0.0.1:8080/x", true},       {"http://localhost/x", true},
        {"http://[::1]:9/x", true},              {"http://0.0.0.0/x", false},
        {"ftp://127.0.0.1/x", false},            {"http://192.168.1.10/x", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HttpClient::redirectAllowed(QUrl(c.url)), c.allowed) << c.url;
}

TEST(HttpClient, TalksToOurOwnServer) {
    http::Router router;
    // The route reads the body and answers 201 with field "a" and the request's content type. The
    // option limits the route's body to 100 KiB.
    router.post("/json", [](http::Request &req) -> QCoro::Task<http::Response> {
        const QByteArray body = co_await req.readBody();
        auto parsed = nlohmann::ordered_json::parse(body.toStdString());
        co_return http::Response::json(201, {{"got", parsed["a"]}, {"type", req.headerValue("content-type").toStdString()}});
    }, {.maxBodyBytes = 100 * 1024});
    HttpServer server(router.handler());
    // Port 0 lets the server pick a free port; server.port() then gives the one it took.
    server.listen(0, QHostAddress::LocalHost);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    HttpClient client;

    const auto created = await(client.postJson(QUrl(base + "/json"), {{"a", 7}}));
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(created.json()["got"], 7);
    EXPECT_EQ(created.json()["type"], "application/json");

    // An unknown path answers 404 with a JSON error body, which the client passes on in the thrown
    // error.
    const auto missing = expectError([&] { await(client.get(QUrl(base + "/nothing"))); });
    EXPECT_EQ(missing.kind(), HttpClientError::Status);
    EXPECT_EQ(missing.status(), 404);
    EXPECT_EQ(missing.body(), R"({"error":"Not found"})");

    // A 200 KiB body is more than the route's 100 KiB limit, so the server answers 413.
    const auto tooLarge = expectError([&] {
        await(client.post(QUrl(base + "/json"), QByteArray(200 * 1024, 'x'), "application/json"));
    });
    EXPECT_EQ(tooLarge.status(), 413);
}

} // namespace

// An answer's JSON is read with the nesting bound of every other document from outside: a
// capture device or badge queue answering a few MiB of "[" gets an error, not a value that
// later walks overflow.
TEST(HttpClient, AnswersAreReadAsJsonWithinTheNestingBound) {
    // nested(d) gives d '[' followed by d ']', for example nested(2) is "[[]]".
    const auto nested = [](int depth) {
        return QByteArray(depth, '[') + QByteArray(depth, ']');
    };
    struct Case {
        const char *what;
        QByteArray body;
        bool read;
    };
    const Case cases[] = {
        {"a flat object", R"({"ok":true})", true},
        {"exactly as deep as allowed", nested(bounded_json::kMaxDepth), true},
        {"one level deeper", nested(bounded_json::kMaxDepth + 1), false},
        {"four MiB of brackets", QByteArray(4 * 1024 * 1024, '['), false},
        {"not JSON", "<html>", false},
        {"empty", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The response is built directly with no network involved, so only json()'s parsing and
        // depth check are being tested.
        HttpClientResponse response;
        response.status = 200;
        response.body = c.body;
        if (c.read)
            EXPECT_NO_THROW(response.json());
        else
            EXPECT_THROW(response.json(), AppError);
    }
}
