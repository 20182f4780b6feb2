// The HTTP server against real clients: curl for what a browser or phone sends, a raw
// socket for what curl will not (pipelining, slow or broken requests).
#include "net_test_util.h"
#include "platform/http_server.h"
#include "platform/peer_share.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using nettest::await;
using nlohmann::ordered_json;
using testing_support::keepTurning;
using testing_support::waitUntil;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kEchoLimit = 40 * 1024 * 1024;

QByteArray randomBytes(qint64 size) {
    QByteArray data(size, Qt::Uninitialized);
    auto *words = reinterpret_cast<quint32 *>(data.data());
    QRandomGenerator gen(42);
    gen.fillRange(words, size / 4);
    for (qint64 i = size / 4 * 4; i < size; ++i)
        data[i] = char(gen.generate());
    return data;
}

ordered_json parseJson(const QByteArray &body) {
    return ordered_json::parse(body.toStdString(), nullptr, false);
}

// Body of an HTTP answer (after the blank line).
QByteArray bodyOf(const QByteArray &response) {
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : response.mid(end + 4);
}

class HttpServerTest : public ::testing::Test {
protected:
    HttpServerOptions options;
    std::unique_ptr<HttpServer> server;
    quint16 port = 0;
    bool smallHandlerCalled = false;
    // Why the echo handler's body read ended early, when it did.
    std::optional<http::ConnectionClosedError::Reason> echoClosed;
    int echoCalls = 0;
    bool streamClosed = false;
    int framesWritten = 0;

    http::Handler handler() {
        http::Router router;
        router.get("/hello/<name>", [this](http::Request &req) -> QCoro::Task<http::Response> {
            ordered_json body{{"hello", req.param("name").toStdString()},
                              {"peer", req.peerAddressText().toStdString()},
                              {"q", req.queryParam("q").value_or("none").toStdString()}};
            co_return http::Response::json(200, body);
        });
        // Hashes the body piece by piece, so 30 MB never sit in memory at once.
        router.post("/echo", [this](http::Request &req) -> QCoro::Task<http::Response> {
            ++echoCalls;
            if (const auto ms = req.queryParam("deadline"))
                req.setBodyDeadline(ms->toInt());
            // "rate=<bytes per second>": measured over 200 ms windows after a 200 ms grace.
            if (const auto rate = req.queryParam("rate"))
                req.setBodyPace({rate->toLongLong(), 200, 200});
            QCryptographicHash hash(QCryptographicHash::Sha1);
            qint64 size = 0;
            try {
                while (auto chunk = co_await req.readChunk()) {
                    size += chunk->size();
                    if (size > kEchoLimit)
                        throw http::StatusError(413, "too large");
                    hash.addData(*chunk);
                }
            } catch (const http::ConnectionClosedError &e) {
                echoClosed = e.reason();
                throw;
            }
            co_return http::Response::json(200, {{"size", size}, {"sha1", hash.result().toHex().toStdString()}});
        }, {.maxBodyBytes = kEchoLimit});
        router.post("/small", [this](http::Request &req) -> QCoro::Task<http::Response> {
            smallHandlerCalled = true;
            const QByteArray body = co_await req.readBody();
            co_return http::Response::json(200, {{"size", body.size()}});
        }, {.maxBodyBytes = 1000});
        router.get("/stream", [](http::Request &) -> QCoro::Task<http::Response> {
            co_return http::Response::stream(200, "text/plain", [](http::BodyWriter &w) -> QCoro::Task<void> {
                for (int i = 0; i < 5; ++i) {
                    if (!co_await w.write(QByteArray("part") + QByteArray::number(i) + "\n"))
                        co_return;
                    co_await nettest::sleep(5);
                }
            });
        });
        router.get("/events", [this](http::Request &) -> QCoro::Task<http::Response> {
            co_return http::Response::takeOver([this](std::shared_ptr<http::RawConnection> conn) {
                conn->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
                auto *timer = new QTimer(conn.get());
                QObject::connect(conn.get(), &http::RawConnection::closed, timer, [this, timer] {
                    streamClosed = true;
                    // The tick holds the connection, which holds the timer: let go of it now.
                    timer->stop();
                    timer->disconnect();
                });
                // The timer holds the connection until a write fails or it closes.
                QObject::connect(timer, &QTimer::timeout, [this, conn, timer]() mutable {
                    if (!conn)
                        return;
                    if (!conn->isOpen() || !conn->write("data: " + QByteArray::number(framesWritten++) + "\n\n")) {
                        timer->stop();
                        conn.reset();
                    }
                });
                timer->start(20);
            });
        });
        router.get("/big/<n>", [](http::Request &req) -> QCoro::Task<http::Response> {
            co_return http::Response(200, req.param("n").toUtf8() + QByteArray(100'000, '.'), "text/plain");
        });
        router.get("/boom", [](http::Request &) -> QCoro::Task<http::Response> {
            throw std::runtime_error("kaboom");
            co_return http::Response(200);
        });
        router.get("/teapot", [](http::Request &) -> QCoro::Task<http::Response> {
            throw http::StatusError(418, "short and stout");
            co_return http::Response(200);
        });
        return router.handler();
    }

    void start(const QHostAddress &address = QHostAddress::LocalHost) {
        server = std::make_unique<HttpServer>(handler(), options);
        server->listen(0, address);
        port = server->port();
        ASSERT_NE(port, 0);
    }

    void SetUp() override {
        options.headerTimeoutMs = 2000;
        options.idleTimeoutMs = 5000;
        // Tens of megabytes go to /echo on a machine that may be busy.
        options.bodyTimeoutMs = 60'000;
    }

    void TearDown() override {
        if (server)
            server->stop();
        keepTurning(10ms); // let deferred deletes run
    }

    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }

    QCoro::Task<QByteArray> raw(QByteArray request, int timeoutMs = 10'000) {
        QTcpSocket socket;
        co_await qCoro(socket).connectToHost(QHostAddress::LocalHost, port);
        socket.write(request);
        co_return co_await nettest::readUntilClosed(socket, timeoutMs);
    }
};

TEST_F(HttpServerTest, CurlGetsJsonWithPathParameterQueryAndPeerAddress) {
    start();
    const auto r = await(nettest::run("curl", {"-s", "-i", url("/hello/w%C3%B6rld?q=a%20b")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("HTTP/1.1 200 OK\r\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Content-Type: application/json\r\n"));
    EXPECT_TRUE(r.out.contains("Date: "));
    const auto body = parseJson(bodyOf(r.out));
    EXPECT_EQ(body["hello"], "wörld");
    EXPECT_EQ(body["peer"], "127.0.0.1");
    EXPECT_EQ(body["q"], "a b");

    const auto missing = await(nettest::run("curl", {"-s", "-i", url("/nope")}));
    EXPECT_TRUE(missing.out.startsWith("HTTP/1.1 404 Not Found\r\n"));
    EXPECT_EQ(parseJson(bodyOf(missing.out))["error"], "Not found");
}

TEST_F(HttpServerTest, PipelinedRequestsAreAnsweredInOrderAndHeadSendsNoBody) {
    start();
    const QByteArray reply = await(raw("GET /hello/a HTTP/1.1\r\nHost: x\r\n\r\n"
                                       "HEAD /hello/b HTTP/1.1\r\nHost: x\r\n\r\n"
                                       "GET /hello/c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    ASSERT_EQ(reply.count("HTTP/1.1 200 OK"), 3) << reply.toStdString();
    const qsizetype a = reply.indexOf("\"hello\":\"a\"");
    const qsizetype c = reply.indexOf("\"hello\":\"c\"");
    EXPECT_GE(a, 0);
    EXPECT_GT(c, a);
    EXPECT_FALSE(reply.contains("\"hello\":\"b\"")); // HEAD: headers only
    // The HEAD answer still carries the length the GET body would have.
    const qsizetype second = reply.indexOf("HTTP/1.1 200 OK", reply.indexOf("HTTP/1.1 200 OK") + 1);
    const QByteArray headAnswer = reply.mid(second, reply.indexOf("\r\n\r\n", second) - second);
    EXPECT_TRUE(headAnswer.contains("Content-Length: ")) << headAnswer.toStdString();
    EXPECT_TRUE(reply.endsWith("}"));
    EXPECT_TRUE(reply.contains("Connection: close\r\n"));
}

TEST_F(HttpServerTest, ClientThatDoesNotReadItsAnswersIsMadeToWait) {
    start();
    // 10 MB of answers to requests sent in one go: more than the kernel buffers, so the
    // server must stop taking requests until the client reads.
    QByteArray requests;
    const int count = 100;
    for (int i = 0; i < count; ++i)
        requests += "GET /big/" + QByteArray::number(i) + " HTTP/1.1\r\nHost: x\r\n" +
                    (i == count - 1 ? "Connection: close\r\n" : "") + "\r\n";
    QTcpSocket socket;
    await(qCoro(socket).connectToHost(QHostAddress::LocalHost, port));
    socket.write(requests);
    await(qCoro(socket).waitForBytesWritten(1000));
    await(nettest::sleep(300)); // the client reads nothing for a while
    const QByteArray all = await(nettest::readUntilClosed(socket, 20'000));
    ASSERT_EQ(all.count("HTTP/1.1 200 OK"), count);
    qsizetype at = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = all.indexOf("\r\n\r\n" + QByteArray::number(i) + "....", at);
        ASSERT_GE(next, at) << "answer " << i << " missing or out of order";
        at = next + 1;
    }
}

TEST_F(HttpServerTest, CurlReusesTheKeepAliveConnectionAndHttp10Closes) {
    start();
    const auto r = await(nettest::run("curl", {"-s", "-v", url("/hello/one"), url("/hello/two")}));
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("\"hello\":\"one\"") && r.out.contains("\"hello\":\"two\""));
    EXPECT_TRUE(r.err.contains("Re-using existing connection")) << r.err.toStdString();

    const QByteArray old = await(raw("GET /hello/x HTTP/1.0\r\n\r\n"));
    EXPECT_TRUE(old.startsWith("HTTP/1.1 200 OK")) << old.toStdString();
    EXPECT_TRUE(old.contains("Connection: close"));
}

TEST_F(HttpServerTest, ChunkedUploadAndLargeExpectContinueBodyArriveWhole) {
    start();
    QTemporaryDir dir;
    struct Case {
        const char *name;
        qint64 size;
        QStringList extra;
        bool expectsContinue;
    } cases[] = {
        {"chunked", 3 * 1024 * 1024 + 17, {"-H", "Transfer-Encoding: chunked", "-H", "Expect:"}, false},
        // Answered with "100 Continue" at once, not after curl's one-second wait.
        {"expect", 30 * 1000 * 1000, {"-H", "Expect: 100-continue"}, true},
        {"chunked+expect", 2 * 1024 * 1024, {"-H", "Transfer-Encoding: chunked", "-H", "Expect: 100-continue"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray data = randomBytes(c.size);
        const QString file = dir.filePath(QString::fromLatin1(c.name));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();
        QStringList args{"-s", "-v", "--data-binary", "@" + file, "-H", "Content-Type: application/octet-stream"};
        args += c.extra;
        args << url("/echo");
        const auto r = await(nettest::run("curl", args));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const auto body = parseJson(r.out);
        EXPECT_EQ(body["size"], c.size);
        EXPECT_EQ(body["sha1"], QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex().toStdString());
        EXPECT_EQ(r.err.contains("HTTP/1.1 100 Continue"), c.expectsContinue) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("Done waiting for 100-continue"));
    }
}

TEST_F(HttpServerTest, BodyOverRouteLimitIsRefusedBeforeItIsSent) {
    start();
    QTemporaryDir dir;
    const QString file = dir.filePath("big");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(randomBytes(5000));
    f.close();

    // Declared length over the limit: 413 and no "100 Continue", so curl never sends it.
    const auto r = await(nettest::run("curl", {"-s", "-v", "-H", "Expect: 100-continue", "--data-binary",
                                               "@" + file, "-w", "\nuploaded=%{size_upload}", url("/small")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("HTTP/1.1 413")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("100 Continue"));
    EXPECT_TRUE(r.out.contains("uploaded=0")) << r.out.toStdString();
    EXPECT_EQ(parseJson(r.out.left(r.out.indexOf('\n')))["error"], "Request body too large");
    EXPECT_FALSE(smallHandlerCalled);

    // No Expect and only the header sent: the answer comes without waiting for the body.
    QTcpSocket socket;
    await(qCoro(socket).connectToHost(QHostAddress::LocalHost, port));
    socket.write("POST /small HTTP/1.1\r\nHost: x\r\nContent-Length: 50000000\r\n\r\n");
    const QByteArray early = await(nettest::readUntilClosed(socket));
    EXPECT_TRUE(early.startsWith("HTTP/1.1 413 Payload Too Large")) << early.toStdString();

    // A chunked body has no declared length: it is cut off as it passes the limit.
    const auto chunked = await(nettest::run("curl", {"-s", "-i", "-H", "Transfer-Encoding: chunked",
                                                     "--data-binary", "@" + file, url("/small")}));
    EXPECT_TRUE(chunked.out.startsWith("HTTP/1.1 413")) << chunked.out.toStdString();
    EXPECT_TRUE(smallHandlerCalled);
}

TEST_F(HttpServerTest, SlowAndSilentClientsAreCutOff) {
    options.headerTimeoutMs = 300;
    options.idleTimeoutMs = 300;
    options.bodyIdleTimeoutMs = 300;
    start();

    // Slow loris: a header byte now and then never completes the header.
    QTcpSocket loris;
    await(qCoro(loris).connectToHost(QHostAddress::LocalHost, port));
    loris.write("GET /hello/x HTTP/1.1\r\n");
    QByteArray got;
    for (int i = 0; i < 100 && loris.state() == QAbstractSocket::ConnectedState; ++i) {
        loris.write("X-Slow: 1\r\n");
        await(nettest::sleep(50));
        got += loris.readAll();
    }
    got += await(nettest::readUntilClosed(loris, 2000));
    EXPECT_TRUE(got.startsWith("HTTP/1.1 408")) << got.toStdString();
    EXPECT_NE(loris.state(), QAbstractSocket::ConnectedState);

    // An idle keep-alive connection is closed.
    QTcpSocket idle;
    await(qCoro(idle).connectToHost(QHostAddress::LocalHost, port));
    idle.write("GET /hello/x HTTP/1.1\r\nHost: x\r\n\r\n");
    const QByteArray answer = await(nettest::readUntilClosed(idle, 5000));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200"));
    EXPECT_NE(idle.state(), QAbstractSocket::ConnectedState);

    // A body that stops half-way ends the request; the handler learns it.
    QTcpSocket stalled;
    await(qCoro(stalled).connectToHost(QHostAddress::LocalHost, port));
    stalled.write("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + QByteArray(1000, 'x'));
    await(nettest::readUntilClosed(stalled, 5000));
    EXPECT_NE(stalled.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(waitUntil([&] { return echoClosed && server->connectionCount() == 0; }));
    EXPECT_EQ(echoClosed, http::ConnectionClosedError::Reason::peerGone);
}

using nettest::socketFrom;

// The server ended the connection without a byte of answer.
bool closedUnanswered(QTcpSocket &socket) {
    const bool closed = waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    return closed && socket.readAll().isEmpty();
}

TEST_F(HttpServerTest, OnePeerHoldsAQuarterOfTheConnectionsAndTheOthersAreStillServed) {
    options.maxConnections = 8; // a peer's share: 2
    start();
    // Each hog connection sends a whole request and keeps the connection; the third is
    // closed as soon as it is accepted.
    std::vector<std::unique_ptr<QTcpSocket>> hog;
    for (int i = 0; i < 3; ++i) {
        hog.push_back(socketFrom(QStringLiteral("127.0.0.2"), port));
        hog.back()->write("GET /hello/hog HTTP/1.1\r\nHost: x\r\n\r\n");
        if (i < 2) {
            EXPECT_TRUE(await(nettest::readUntilCount(*hog[i], "\"hello\":\"hog\"", 1)).contains("hog")) << i;
        }
    }
    EXPECT_TRUE(closedUnanswered(*hog[2]));
    EXPECT_EQ(server->connectionCount(), 2);

    // Another peer is served meanwhile, by curl from its own address, and a taken-over
    // connection counts towards its peer's share as long as it is open.
    const auto other = await(nettest::run("curl", {"-s", "--interface", "127.0.0.3", url("/hello/other")}));
    EXPECT_EQ(parseJson(other.out)["peer"], "127.0.0.3") << other.out.toStdString();
    hog[0]->abort();
    ASSERT_TRUE(waitUntil([&] { return server->connectionCount() == 1; }));
    auto stream = socketFrom(QStringLiteral("127.0.0.2"), port);
    stream->write("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    await(nettest::readUntilCount(*stream, "data: ", 1));
    auto refused = socketFrom(QStringLiteral("127.0.0.2"), port);
    EXPECT_TRUE(closedUnanswered(*refused));
    stream->abort();
    EXPECT_TRUE(waitUntil([&] { return streamClosed; }));
    auto again = socketFrom(QStringLiteral("127.0.0.2"), port);
    again->write("GET /hello/again HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(await(nettest::readUntilCount(*again, "\"hello\":\"again\"", 1)).contains("again"));
}

// Sockets from four addresses, each holding its share of connections, opened one after
// another; with `answered`, each has had the answer to its request before the next opens.
std::vector<std::unique_ptr<QTcpSocket>> fillFromFourAddresses(quint16 port, int share, const QByteArray &request,
                                                               const QByteArray &answered = {}) {
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int peer = 2; peer < 6; ++peer)
        for (int i = 0; i < share; ++i) {
            held.push_back(socketFrom(QStringLiteral("127.0.0.%1").arg(peer), port));
            held.back()->write(request);
            if (!answered.isEmpty()) {
                EXPECT_TRUE(await(nettest::readUntilCount(*held.back(), answered, 1)).contains(answered));
            }
        }
    return held;
}

TEST_F(HttpServerTest, FourAddressesHoldingEveryConnectionStillLetAFifthIn) {
    options.maxConnections = 8; // a peer's share: 2
    start();
    // Four addresses take every place with kept-alive connections, each after one request.
    std::vector<std::unique_ptr<QTcpSocket>> held =
        fillFromFourAddresses(port, 2, "GET /hello/hog HTTP/1.1\r\nHost: x\r\n\r\n", "\"hello\":\"hog\"");
    ASSERT_EQ(server->connectionCount(), 8);

    // A fifth address is served: the longest-held connection of a peer holding the most
    // makes room, and the newcomer keeps its connection open.
    auto fifth = socketFrom(QStringLiteral("127.0.0.6"), port);
    fifth->write("GET /hello/fifth HTTP/1.1\r\nHost: x\r\n\r\n");
    const QByteArray answer = await(nettest::readUntilCount(*fifth, "}", 1));
    EXPECT_EQ(parseJson(bodyOf(answer))["peer"], "127.0.0.6") << answer.toStdString();
    ASSERT_TRUE(waitUntil([&] { return held[0]->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(held[0]->readAll().isEmpty()); // idle: no answer was cut
    for (std::size_t i = 1; i < held.size(); ++i)
        EXPECT_EQ(held[i]->state(), QAbstractSocket::ConnectedState) << i;
    EXPECT_EQ(server->connectionCount(), 8);
    // Now nobody holds more than the fifth would with a second place: none is taken back.
    auto second = socketFrom(QStringLiteral("127.0.0.6"), port);
    EXPECT_TRUE(closedUnanswered(*second));
    // Its connection, kept alive, is served again.
    fifth->write("GET /hello/again HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(await(nettest::readUntilCount(*fifth, "\"hello\":\"again\"", 1)).contains("again"));
}

TEST_F(HttpServerTest, ConnectionsInTheMiddleOfARequestGiveWayAsIdleOnesDo) {
    options.maxConnections = 8;
    start();
    // Every place holds a body still on its way.
    std::vector<std::unique_ptr<QTcpSocket>> held =
        fillFromFourAddresses(port, 2, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
    ASSERT_TRUE(waitUntil([&] { return echoCalls == 8; }));
    auto newcomer = socketFrom(QStringLiteral("127.0.0.6"), port);
    newcomer->write("GET /hello/sixth HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(await(nettest::readUntilCount(*newcomer, "\"hello\":\"sixth\"", 1)).contains("sixth"));
    // The longest held was closed under its handler, which learns why.
    EXPECT_TRUE(closedUnanswered(*held[0]));
    EXPECT_EQ(echoClosed, http::ConnectionClosedError::Reason::takenBack);
    for (std::size_t i = 1; i < held.size(); ++i) {
        held[i]->write("defghij");
        EXPECT_TRUE(await(nettest::readUntilCount(*held[i], "}", 1)).contains("\"size\":10")) << i;
    }
}

TEST_F(HttpServerTest, APipeliningClientThatNeverReadsIsHeldToABoundedBacklog) {
    start();
    // 8,000 requests of 1 KiB sent in one go (8 MB, far more than the backlog may hold); for
    // a while the client reads nothing, then it reads every answer.
    constexpr int kCount = 8000;
    const QByteArray pad(960, 'p');
    QByteArray requests;
    for (int i = 0; i < kCount; ++i)
        requests += "GET /hello/" + QByteArray::number(i) + " HTTP/1.1\r\nHost: x\r\nX-Pad: " + pad + "\r\n" +
                    (i == kCount - 1 ? "Connection: close\r\n" : "") + "\r\n";
    QTcpSocket socket;
    await(qCoro(socket).connectToHost(QHostAddress::LocalHost, port));
    socket.write(requests);
    qint64 most = 0;
    auto held = [&] {
        most = std::max(most, server->bufferedBytes());
        return true;
    };
    for (QDeadlineTimer unread(1500); !unread.hasExpired(); held())
        testing_support::keepTurning(std::chrono::milliseconds(10));
    QByteArray answers;
    ASSERT_TRUE(waitUntil([&] {
        answers += socket.readAll();
        return held() && socket.state() == QAbstractSocket::UnconnectedState;
    }));
    answers += socket.readAll();
    // 256 KiB of requests read ahead, a read's piece beside them, and the answers' buffer.
    EXPECT_LE(most, 1024 * 1024) << "the server held " << most << " bytes for one connection";
    EXPECT_EQ(answers.count("HTTP/1.1 200 OK"), kCount);
    EXPECT_TRUE(answers.endsWith("\"hello\":\"" + QByteArray::number(kCount - 1) + "\",\"peer\":\"127.0.0.1\",\"q\":\"none\"}"))
        << answers.right(200).toStdString();
}

TEST_F(HttpServerTest, ANewConnectionMustBringItsFirstRequestHeadInTime) {
    options.headerTimeoutMs = 300;
    options.idleTimeoutMs = 30'000;
    start();
    // Silent from the start: closed without an answer. Trickling a head that never ends,
    // counted from the connection's start too: 408. Neither holds its place.
    auto silent = socketFrom(QStringLiteral("127.0.0.4"), port);
    auto trickle = socketFrom(QStringLiteral("127.0.0.5"), port);
    QByteArray trickled;
    for (int i = 0; i < 200 && trickle->state() != QAbstractSocket::UnconnectedState; ++i) {
        trickle->write(i == 0 ? QByteArray("GET /hello/x HTTP/1.1\r\n") : QByteArray("X: 1\r\n"));
        await(nettest::sleep(20));
        trickled += trickle->readAll();
    }
    trickled += await(nettest::readUntilClosed(*trickle));
    EXPECT_TRUE(trickled.startsWith("HTTP/1.1 408")) << trickled.toStdString();
    EXPECT_TRUE(closedUnanswered(*silent));
    EXPECT_TRUE(waitUntil([&] { return server->connectionCount() == 0; }));

    // A kept-alive connection waits for its next request as long as the idle limit lets it.
    auto kept = socketFrom(QStringLiteral("127.0.0.6"), port);
    kept->write("GET /hello/one HTTP/1.1\r\nHost: x\r\n\r\n");
    await(nettest::readUntilCount(*kept, "\"hello\":\"one\"", 1));
    await(nettest::sleep(600));
    ASSERT_EQ(kept->state(), QAbstractSocket::ConnectedState);
    kept->write("GET /hello/two HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(await(nettest::readUntilCount(*kept, "\"hello\":\"two\"", 1)).contains("two"));
}

TEST_F(HttpServerTest, BodyStillTricklingAtItsDeadlineIsAnswered408AndTheHandlerLearnsWhy) {
    // A byte every 50 ms keeps the connection far inside the idle limit, so only the body's
    // time limit can end it: the server's own for a body without a pace, or the handler's.
    options.bodyIdleTimeoutMs = 5000;
    options.bodyTimeoutMs = 600;
    start();
    for (const char *path : {"/echo", "/echo?deadline=300"}) {
        SCOPED_TRACE(path);
        echoClosed.reset();
        QTcpSocket trickle;
        await(qCoro(trickle).connectToHost(QHostAddress::LocalHost, port));
        trickle.write(QByteArray("POST ") + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n");
        int sent = 0;
        QByteArray answer;
        while (trickle.state() == QAbstractSocket::ConnectedState && sent < 2000 && !answer.contains("}")) {
            trickle.write("x");
            ++sent;
            await(nettest::sleep(50));
            answer += trickle.readAll();
        }
        answer += await(nettest::readUntilClosed(trickle, 5000));
        EXPECT_LT(sent, 2000) << "the body was never cut off";
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 408")) << answer.toStdString();
        EXPECT_EQ(parseJson(bodyOf(answer))["error"], "Request body not received in time") << answer.toStdString();
        EXPECT_TRUE(waitUntil([&] { return echoClosed && server->connectionCount() == 0; }));
        EXPECT_EQ(echoClosed, http::ConnectionClosedError::Reason::deadline);
    }
}

TEST_F(HttpServerTest, ABodySlowerThanTheHandlersRateIsCutAfterItsGrace) {
    // The idle limit is far away: only the rate can end the trickle. A body with a rate has
    // no time limit, so the short one here is not what ends either of them.
    options.bodyIdleTimeoutMs = 30'000;
    options.bodyTimeoutMs = 100;
    start();
    QTcpSocket trickle;
    await(qCoro(trickle).connectToHost(QHostAddress::LocalHost, port));
    trickle.write("POST /echo?rate=16384 HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000\r\n\r\n");
    QElapsedTimer drip;
    drip.start();
    QByteArray told;
    EXPECT_TRUE(waitUntil([&] {
        if (trickle.state() == QAbstractSocket::ConnectedState && drip.elapsed() >= 20) {
            drip.restart();
            trickle.write("x"); // 50 bytes a second at most: far below 16 KiB/s
        }
        told += trickle.readAll();
        return echoClosed.has_value();
    }));
    EXPECT_EQ(echoClosed, http::ConnectionClosedError::Reason::tooSlow);
    told += await(nettest::readUntilClosed(trickle, 5000));
    EXPECT_TRUE(told.startsWith("HTTP/1.1 408")) << told.toStdString();
    EXPECT_EQ(parseJson(bodyOf(told))["error"], "Request body arriving too slowly") << told.toStdString();
    EXPECT_TRUE(waitUntil([&] { return server->connectionCount() == 0; }));

    // A body that keeps the rate arrives whole, however many windows it spans and however
    // far past the time limit of a body without one.
    const QByteArray piece(32 * 1024, 'y');
    constexpr int kPieces = 40;
    QTcpSocket steady;
    await(qCoro(steady).connectToHost(QHostAddress::LocalHost, port));
    steady.write("POST /echo?rate=16384 HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                 QByteArray::number(qint64(piece.size()) * kPieces) + "\r\n\r\n");
    QElapsedTimer pace;
    pace.start();
    int pieces = 0;
    QByteArray answer;
    ASSERT_TRUE(waitUntil([&] {
        // 32 KiB every 25 ms: 1.3 MB/s, eighty times the rate asked for.
        if (pieces < kPieces && pace.elapsed() >= 25) {
            pace.restart();
            steady.write(piece);
            ++pieces;
        }
        answer += steady.readAll();
        return answer.contains("}") || steady.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_EQ(parseJson(bodyOf(answer))["size"], qint64(piece.size()) * kPieces) << answer.toStdString();
}

TEST_F(HttpServerTest, ClientGoingAwayMidBodyEndsTheRequestQuietly) {
    start();
    {
        QTcpSocket socket;
        await(qCoro(socket).connectToHost(QHostAddress::LocalHost, port));
        socket.write("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n" + QByteArray(5000, 'x'));
        await(qCoro(socket).waitForBytesWritten(1000));
        socket.abort();
    }
    EXPECT_TRUE(waitUntil([&] { return echoClosed && server->connectionCount() == 0; }));
    EXPECT_EQ(echoClosed, http::ConnectionClosedError::Reason::peerGone);
    // The server still answers.
    const auto r = await(nettest::run("curl", {"-s", url("/hello/after")}));
    EXPECT_TRUE(r.out.contains("\"hello\":\"after\""));
}

TEST_F(HttpServerTest, BadRequestsGetAClearStatusAndTheConnectionCloses) {
    start();
    struct Case {
        const char *name;
        QByteArray request;
        QByteArray status;
    } cases[] = {
        {"garbage line", "GARBAGE\r\n\r\n", "HTTP/1.1 400"},
        {"header without colon", "GET / HTTP/1.1\r\nBad Header\r\n\r\n", "HTTP/1.1 400"},
        {"header too large", "GET / HTTP/1.1\r\nX-Big: " + QByteArray(20000, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
        {"broken chunk size", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "HTTP/1.1 400"},
        {"length and chunked", "POST /echo HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 400"},
        {"bad length", "POST /echo HTTP/1.1\r\nContent-Length: -5\r\n\r\n", "HTTP/1.1 400"},
        {"endless chunk header", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1;" + QByteArray(40000, 'a'), "HTTP/1.1 400"},
        {"unknown expectation", "POST /echo HTTP/1.1\r\nContent-Length: 3\r\nExpect: magic\r\n\r\nabc", "HTTP/1.1 417"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray reply = await(raw(c.request, 5000));
        EXPECT_TRUE(reply.startsWith(c.status)) << reply.left(200).toStdString();
        EXPECT_TRUE(reply.contains("Connection: close"));
        EXPECT_TRUE(parseJson(bodyOf(reply)).contains("error")) << reply.toStdString();
    }
    EXPECT_TRUE(waitUntil([&] { return server->connectionCount() == 0; }));
}

TEST_F(HttpServerTest, RandomBytesNeverBreakTheServer) {
    options.headerTimeoutMs = 300;
    options.bodyIdleTimeoutMs = 300;
    start();
    QRandomGenerator gen(7);
    const QByteArray prefixes[] = {"", "GET / HTTP/1.1\r\n", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
                                   "POST /small HTTP/1.1\r\nContent-Length: 10\r\n\r\n", "GET /hello/x HTTP/1.1\r\nHost: x\r\n\r\n"};
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 60; ++i) {
        QByteArray junk = prefixes[i % 5];
        const int n = int(gen.bounded(1, 3000));
        for (int k = 0; k < n; ++k) {
            // Mostly printable, with line ends and NULs mixed in.
            const quint32 r = gen.bounded(100);
            junk += r < 5 ? '\0' : r < 12 ? '\n' : r < 18 ? '\r' : r < 22 ? ':' : char(gen.bounded(32, 127));
        }
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        socket->write(junk);
        clients.push_back(std::move(socket));
    }
    // Every connection ends: answered and closed, or cut off by a time limit.
    EXPECT_TRUE(waitUntil([&] {
        for (auto &c : clients) {
            c->readAll();
            if (c->state() == QAbstractSocket::ConnectedState || c->state() == QAbstractSocket::ConnectingState)
                return false;
        }
        return true;
    }));
    EXPECT_TRUE(waitUntil([&] { return server->connectionCount() == 0; }));
    const auto r = await(nettest::run("curl", {"-s", url("/hello/still")}));
    EXPECT_TRUE(r.out.contains("\"hello\":\"still\""));
}

TEST_F(HttpServerTest, HandlerErrorsBecomeStatusAnswers) {
    start();
    QSignalSpy failed(server.get(), &HttpServer::handlerFailed);
    const auto boom = await(nettest::run("curl", {"-s", "-i", url("/boom")}));
    EXPECT_TRUE(boom.out.startsWith("HTTP/1.1 500")) << boom.out.toStdString();
    EXPECT_EQ(parseJson(bodyOf(boom.out))["error"], "Internal server error");
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), "kaboom");

    const auto teapot = await(nettest::run("curl", {"-s", "-i", url("/teapot")}));
    EXPECT_TRUE(teapot.out.startsWith("HTTP/1.1 418")) << teapot.out.toStdString();
    EXPECT_EQ(parseJson(bodyOf(teapot.out))["error"], "short and stout");
    EXPECT_EQ(failed.count(), 1);
}

TEST_F(HttpServerTest, StreamedAnswerIsChunked) {
    start();
    const auto r = await(nettest::run("curl", {"-s", "-i", url("/stream")}));
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("Transfer-Encoding: chunked\r\n")) << r.out.toStdString();
    EXPECT_EQ(bodyOf(r.out), "part0\npart1\npart2\npart3\npart4\n");
    const auto head = await(nettest::run("curl", {"-s", "-I", url("/stream")}));
    EXPECT_TRUE(head.out.startsWith("HTTP/1.1 200")) << head.out.toStdString();
}

TEST_F(HttpServerTest, TakenOverStreamEndsWhenThePeerGoes) {
    start();
    QTcpSocket client;
    await(qCoro(client).connectToHost(QHostAddress::LocalHost, port));
    client.write("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    const QByteArray got = await(nettest::readUntilCount(client, "data: ", 3));
    EXPECT_TRUE(got.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\ndata: 0\n\n")) << got.toStdString();
    EXPECT_EQ(server->connectionCount(), 1);
    client.abort();
    EXPECT_TRUE(waitUntil([&] { return streamClosed; }));
    EXPECT_TRUE(waitUntil([&] { return server->connectionCount() == 0; }));
}

TEST_F(HttpServerTest, StopClosesEveryConnectionTakenOverOnesIncluded) {
    start();
    QTcpSocket stream, keepAlive, halfHeader;
    await(qCoro(stream).connectToHost(QHostAddress::LocalHost, port));
    stream.write("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    await(nettest::readUntilCount(stream, "data: ", 1));
    await(qCoro(keepAlive).connectToHost(QHostAddress::LocalHost, port));
    keepAlive.write("GET /hello/k HTTP/1.1\r\nHost: x\r\n\r\n");
    await(nettest::readUntilCount(keepAlive, "}", 1));
    await(qCoro(halfHeader).connectToHost(QHostAddress::LocalHost, port));
    halfHeader.write("GET /hello/h HTTP/1.1\r\n");
    ASSERT_TRUE(waitUntil([&] { return server->connectionCount() == 3; }));

    server->stop();
    EXPECT_FALSE(server->isListening());
    EXPECT_TRUE(streamClosed);
    for (QTcpSocket *s : {&stream, &keepAlive, &halfHeader})
        EXPECT_TRUE(waitUntil([&] { return s->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(server->connectionCount(), 0);

    // Listening again after a stop works (restart).
    server->listen(port, QHostAddress::LocalHost);
    const auto r = await(nettest::run("curl", {"-s", url("/hello/again")}));
    EXPECT_TRUE(r.out.contains("\"hello\":\"again\""));
}

TEST_F(HttpServerTest, DualStackSocketReportsIPv4ClientsAsIPv4) {
    start(QHostAddress::Any);
    const auto v4 = await(nettest::run("curl", {"-s", QStringLiteral("http://127.0.0.1:%1/hello/x").arg(port)}));
    EXPECT_EQ(parseJson(v4.out)["peer"], "127.0.0.1") << v4.out.toStdString();
    const auto v6 = await(nettest::run("curl", {"-s", "-g", QStringLiteral("http://[::1]:%1/hello/x").arg(port)}));
    if (v6.exitCode == 0) {
        EXPECT_EQ(parseJson(v6.out)["peer"], "::1");
    }
    EXPECT_EQ(server->address(), QHostAddress(testing_support::wildcardAddressText()));
}

TEST(PeerShare, APeerIsAnAddressOrAnIPv6Network) {
    const struct {
        const char *address;
        const char *key;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"}, // as the dual-stack socket reports IPv4 clients
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"fe80::1", "fe80::/64"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(peer_share::keyOf(QHostAddress(QString::fromLatin1(c.address))), QLatin1String(c.key)) << c.address;
    EXPECT_EQ(peer_share::keyOf(QHostAddress()), QStringLiteral("unknown"));

    // A quarter of the limit, and at least one place; the whole limit still holds.
    EXPECT_EQ(peer_share::shareOf(3), 1);
    EXPECT_EQ(peer_share::shareOf(512), 128);
}

namespace {

using Refusal = peer_share::Places::Refusal;

// Places taken one after another, one per letter ("aab": a, a, b), each noting for whom it
// is given up.
struct Holdings {
    Holdings(peer_share::Places &places, const char *taken) {
        for (const char *p = taken; *p; ++p) {
            peer_share::Places::Taken t = places.take(QString(QLatin1Char(*p)));
            EXPECT_TRUE(t.ticket) << *p;
            if (!t.ticket)
                continue;
            t.ticket->onGivenUp([this, i = tickets.size()](const QString &newcomer) { givenUp.push_back({i, newcomer}); });
            tickets.push_back(std::move(*t.ticket));
        }
    }
    std::vector<peer_share::Places::Ticket> tickets;
    std::vector<std::pair<std::size_t, QString>> givenUp; // (which ticket, for whom)
};

} // namespace

TEST(PeerShare, WhenEveryPlaceIsTakenThePeerHoldingTheMostGivesUpItsLongestHeld) {
    const struct {
        const char *what;
        int limit;
        const char *taken;
        const char *newcomer;
        int gives;       // the ticket given up, -1 for none
        Refusal refusal; // when none is
    } cases[] = {
        {"all hold two: the oldest place goes", 8, "abcabcdd", "e", 0, Refusal::none},
        {"the peer holding the most, its longest-held place", 12, "cababacbddee", "f", 1, Refusal::none},
        {"two more than the newcomer holds is enough", 8, "aabbcdef", "g", 0, Refusal::none},
        {"one more is not: the two would only swap", 8, "abcdabce", "d", -1, Refusal::full},
        {"all hold one: nobody holds more than the newcomer will", 8, "abcdefgh", "i", -1, Refusal::full},
        {"a peer holding its share is refused, even with room", 8, "aa", "a", -1, Refusal::ownShare},
        {"room: nobody gives anything up", 8, "aabb", "c", -1, Refusal::none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        peer_share::Places places(c.limit);
        Holdings holdings(places, c.taken);
        const int before = places.total();
        peer_share::Places::Taken taken = places.take(QString::fromLatin1(c.newcomer));
        EXPECT_EQ(taken.refusal, c.refusal);
        EXPECT_EQ(taken.ticket.has_value(), c.refusal == Refusal::none);
        if (c.gives < 0) {
            EXPECT_TRUE(holdings.givenUp.empty());
            EXPECT_TRUE(taken.from.isEmpty());
            EXPECT_EQ(places.total(), before + (taken.ticket ? 1 : 0));
            continue;
        }
        ASSERT_EQ(holdings.givenUp.size(), 1u);
        EXPECT_EQ(holdings.givenUp[0].first, std::size_t(c.gives));
        EXPECT_EQ(holdings.givenUp[0].second, QString::fromLatin1(c.newcomer));
        EXPECT_EQ(taken.from, holdings.tickets[std::size_t(c.gives)].peer());
        EXPECT_FALSE(holdings.tickets[std::size_t(c.gives)].held());
        EXPECT_EQ(places.total(), c.limit);
        // The place given up is gone: giving it back again changes nothing.
        holdings.tickets[std::size_t(c.gives)].cut();
        EXPECT_EQ(places.total(), c.limit);
        EXPECT_EQ(places.held(QString::fromLatin1(c.newcomer)), 1);
    }
}

TEST(PeerShare, APlaceHeldTooLongGivesWayToAWaitingPeerAndACutPeerWaitsItsTurn) {
    qint64 now = 0;
    peer_share::Places places(3, {.longestHoldMs = 60'000, .pauseAfterCutMs = 30'000, .waitingMs = 30'000},
                              [&] { return now; });
    auto at = [&](qint64 seconds, const char *peer) {
        now = seconds * 1000;
        return places.take(QString::fromLatin1(peer));
    };
    Holdings first(places, "abc"); // at 0 s
    first.tickets[2].cut();         // c's upload was too slow: cut at 0 s
    EXPECT_EQ(places.total(), 2);
    peer_share::Places::Taken d = at(10, "d");
    ASSERT_TRUE(d.ticket);
    d.ticket->onGivenUp([&](const QString &) { d.ticket->release(); });

    EXPECT_EQ(at(20, "e").refusal, Refusal::full) << "nobody has held a place a minute yet";
    EXPECT_EQ(at(25, "c").refusal, Refusal::paused) << "cut a moment ago, while e waits";
    EXPECT_EQ(at(55, "c").refusal, Refusal::full) << "its pause is over";

    // A minute on, the longest-held place goes to the next peer that asks.
    peer_share::Places::Taken e = at(61, "e");
    ASSERT_TRUE(e.ticket);
    EXPECT_EQ(e.from, QStringLiteral("a"));
    EXPECT_EQ(first.givenUp, (std::vector<std::pair<std::size_t, QString>>{{0, QStringLiteral("e")}}));
    EXPECT_EQ(at(61, "a").refusal, Refusal::paused) << "a was cut, and c waits";
    peer_share::Places::Taken c = at(62, "c");
    ASSERT_TRUE(c.ticket);
    EXPECT_EQ(c.from, QStringLiteral("b"));

    // With nobody waiting a cut peer is refused only for want of a place, and its refusals
    // keep nobody else waiting.
    EXPECT_EQ(at(63, "a").refusal, Refusal::full) << "nobody waits, and d has held its place 53 s";
    EXPECT_EQ(at(64, "b").refusal, Refusal::full) << "b was cut too, but a's refusal keeps nobody waiting";
    EXPECT_EQ(at(65, "f").refusal, Refusal::full);
    EXPECT_EQ(at(68, "a").refusal, Refusal::paused) << "f waits";
    peer_share::Places::Taken f = at(71, "f");
    ASSERT_TRUE(f.ticket);
    EXPECT_EQ(f.from, QStringLiteral("d"));
    EXPECT_FALSE(d.ticket->held());
    EXPECT_EQ(places.total(), 3);
    EXPECT_EQ(places.held(QStringLiteral("a")), 0);
}

TEST(HttpListen, PortHeldByAnotherSocketIsReportedInUse) {
    HttpServer holder([](http::Request &) -> QCoro::Task<http::Response> { co_return http::Response(204); });
    holder.listen(0);
    HttpServer second([](http::Request &) -> QCoro::Task<http::Response> { co_return http::Response(204); });
    try {
        second.listen(holder.port());
        FAIL() << "second bind succeeded";
    } catch (const HttpListenError &e) {
        EXPECT_EQ(e.kind(), HttpListenError::InUse);
        EXPECT_EQ(e.osErrorCode(), EADDRINUSE);
        EXPECT_TRUE(e.message().contains(QString::number(holder.port())));
    }
    EXPECT_FALSE(second.isListening());
}

// Port 80 for a process without privileges: run this binary again without the right to
// bind low ports, in a network namespace of its own (where ports below 1024 are privileged
// whatever the machine says, and 80 is free).
TEST(HttpListen, PrivilegedPortIsReportedPermissionDeniedAndTheNextPortServes) {
    if (qEnvironmentVariableIsSet("VELLOWAY_NET_UNPRIVILEGED_CHILD")) {
        // Child: try 80, fall back to the given port, print what happened.
        HttpServer server([](http::Request &) -> QCoro::Task<http::Response> { co_return http::Response(204); });
        const quint16 fallback = quint16(qEnvironmentVariableIntValue("VELLOWAY_NET_FALLBACK_PORT"));
        try {
            server.listen(80);
            std::printf("RESULT bound80\n");
        } catch (const HttpListenError &e) {
            std::printf("RESULT kind=%d errno=%d\n", int(e.kind()), e.osErrorCode());
            server.listen(fallback);
            std::printf("RESULT fallback=%d\n", int(server.port()));
        }
        return;
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop a privilege and make a network namespace";
    const quint16 fallback = testing_support::freeLoopbackPort();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELLOWAY_NET_UNPRIVILEGED_CHILD", "1");
    env.insert("VELLOWAY_NET_FALLBACK_PORT", QString::number(fallback));
    child.setProcessEnvironment(env);
    child.start("unshare", QStringList{"--net"} + testing_support::withoutLowPorts() +
                               QStringList{QCoreApplication::applicationFilePath(),
                                           "--gtest_filter=HttpListen.PrivilegedPortIsReportedPermissionDeniedAndTheNextPortServes"});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray out = child.readAllStandardOutput();
    EXPECT_TRUE(out.contains("RESULT kind=1 errno=13")) << out.toStdString() << child.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("RESULT fallback=" + QByteArray::number(fallback))) << out.toStdString();
}

} // namespace
