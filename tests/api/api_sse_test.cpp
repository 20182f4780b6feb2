// The event stream with several clients: curl processes and plain sockets on loopback.
#include "api_fixture.h"

#include "server/routes/sse_routes.h"
#include "support/wait_until.h"

#include <QProcess>
#include <QTcpSocket>

#include <algorithm>

using namespace api_test;
using testing_support::waitUntil;

namespace {

// A stream read by curl, as a user would.
class CurlStream {
public:
    explicit CurlStream(const QString &url) {
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] { _out += _process.readAllStandardOutput(); });
        _process.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-N"), QStringLiteral("-i"), url});
    }
    ~CurlStream() { stop(); }
    void stop() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
    const QByteArray &out() const { return _out; }
    // Frames of one event name, by their data lines.
    QList<ordered_json> events(const QByteArray &name) const { return framesOf(_out, name); }

    static QList<ordered_json> framesOf(const QByteArray &text, const QByteArray &name) {
        QList<ordered_json> found;
        qsizetype at = 0;
        const QByteArray marker = "event: " + name + "\ndata: ";
        while ((at = text.indexOf(marker, at)) >= 0) {
            at += marker.size();
            const qsizetype end = text.indexOf('\n', at);
            if (end < 0)
                break;
            found << ordered_json::parse(text.mid(at, end - at).toStdString(), nullptr, false);
            at = end;
        }
        return found;
    }

private:
    QProcess _process;
    QByteArray _out;
};

// A stream on a plain socket: cheap enough for fifty at once, each from the loopback
// address given (one browser on the event network per address).
class SocketStream {
public:
    explicit SocketStream(quint16 port, const QByteArray &query = {}, const QString &from = QStringLiteral("127.0.0.1")) {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { out += socket.readAll(); });
        socket.bind(QHostAddress(from));
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.write("GET /api/sse" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    QTcpSocket socket;
    QByteArray out;
};

class ApiStream : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        _saved = sseTiming();
    }
    void TearDown() override {
        sseTiming() = _saved;
        ApiTest::TearDown();
    }
    int count() const { return web->sseConnectionCount.value(); }

private:
    SseTiming _saved;
};

} // namespace

TEST_F(ApiStream, FirstFramesThenEveryChangeReachesEveryClient) {
    std::vector<std::unique_ptr<CurlStream>> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(std::make_unique<CurlStream>(url("/api/sse")));
    auto everyone = [&](const QByteArray &event, int n) {
        return waitUntil([&] {
            for (const auto &c : clients)
                if (c->events(event).size() < n)
                    return false;
            return true;
        });
    };
    ASSERT_TRUE(everyone("initial_state", 1));
    EXPECT_EQ(count(), 3);
    for (const auto &c : clients) {
        const QByteArray &out = c->out();
        // The head, exactly, then "connected" before "initial_state".
        EXPECT_TRUE(out.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                                   "Connection: keep-alive\r\nX-Accel-Buffering: no\r\n\r\nevent: connected\ndata: {\"timestamp\":\""))
            << out.toStdString();
        EXPECT_LT(out.indexOf("event: connected"), out.indexOf("event: initial_state"));
    }
    EXPECT_EQ(clients[0]->events("initial_state").value(0).dump(),
              R"({"printers":{"count":2,"selected":"Station Printer"},"devices":{"count":0,"enabled":[]},)"
              R"("events":{"count":0},"autoprint":true,"isAuthenticated":true})");

    // The actions behind the REST routes and the station's own changes.
    struct Step {
        const char *what;
        std::function<void()> act;
        QByteArray event;
        ordered_json payload;
    };
    const Step steps[] = {
        {"select a printer", [&] { call("PUT", "/api/printers/selected", "{\"name\": \"Second Printer\"}"); },
         "printer_selected", {{"printer", "Second Printer"}}},
        {"auto-print off", [&] { call("PUT", "/api/settings/autoprint", "{\"enabled\": false}"); }, "autoprint_updated",
         {{"autoprint", false}}},
        {"a new event", [&] { events->createExternalEvent(QStringLiteral("Garden party"), QStringLiteral("PARTY")); },
         "events_updated", {{"count", 1}, {"events", {"PARTY"}}}},
        // Only an event the station has can be watched.
        {"watch it", [&] { call("PUT", "/api/auth/watching/PARTY", "{\"watch\": true}"); }, "watching_updated",
         {{"watching", {"PARTY"}}}},
        {"a printer goes", [&] { channel.printers.removeAll(kSecondPrinter); await(print->refresh()); },
         "printers_updated", {{"count", 1}, {"printers", {"Station Printer"}}}},
        {"log out", [&] { call("POST", "/api/auth/logout"); }, "auth_updated", {{"isAuthenticated", false}}},
        {"a device by hand", [&] { call("POST", "/api/devices", "{\"host\": \"10.0.0.5\", \"name\": \"Booth\"}"); },
         "devices_updated", {{"count", 1}, {"devices", {"Booth"}}}},
        {"the device off", [&] { call("PUT", "/api/devices/manual-10.0.0.5-6000/enabled", "{\"enabled\": false}"); },
         "devices_enabled_updated", {{"enabled", ordered_json::array()}}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        // A step's event may have come before (a device added also sends its enabled list):
        // wait for the one this step sends.
        int seen = 0;
        for (const auto &c : clients)
            seen = std::max(seen, int(c->events(s.event).size()));
        s.act();
        ASSERT_TRUE(everyone(s.event, seen + 1));
        for (const auto &c : clients)
            EXPECT_EQ(c->events(s.event).last(), s.payload);
    }
    // Setting a value again unchanged sends nothing more.
    call("PUT", "/api/settings/autoprint", "{\"enabled\": false}");
    call("PUT", "/api/settings/autoprint", "{\"enabled\": true}");
    ASSERT_TRUE(everyone("autoprint_updated", 2));
    for (const auto &c : clients)
        EXPECT_EQ(c->events("autoprint_updated").size(), 2);

    // A client that goes frees its slot.
    clients[0]->stop();
    EXPECT_TRUE(waitUntil([&] { return count() == 2; }));
}

TEST_F(ApiStream, FiftyAtMostAndTheCountFollowsClientsAndRestarts) {
    const quint16 port = quint16(web->port.value());
    std::vector<std::unique_ptr<SocketStream>> clients;
    // Ten browsers with five streams each.
    auto browser = [](int i) { return QStringLiteral("127.0.0.%1").arg(10 + i % 10); };
    for (int i = 0; i < kMaxSseConnections; ++i)
        clients.push_back(std::make_unique<SocketStream>(port, QByteArray(), browser(i)));
    ASSERT_TRUE(waitUntil([&] { return count() == kMaxSseConnections; }));

    // The 51st, from a browser holding as many as the others, is refused, and not counted.
    const HttpAnswer refused = call("GET", "/api/sse", {}, {}, {}, {"--interface", browser(3)});
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.header("Content-Type"), "application/json");
    EXPECT_EQ(refused.json().dump(), R"({"error":"Too many connections. Please try again later.","max_connections":50})");
    EXPECT_EQ(count(), kMaxSseConnections);

    // One goes; a new one is taken.
    clients.front()->socket.abort();
    clients.erase(clients.begin());
    ASSERT_TRUE(waitUntil([&] { return count() == kMaxSseConnections - 1; }));
    clients.push_back(std::make_unique<SocketStream>(port, QByteArray(), browser(0)));
    ASSERT_TRUE(waitUntil([&] { return clients.back()->out.contains("event: initial_state"); }));
    EXPECT_EQ(count(), kMaxSseConnections);

    // Stopping closes every stream; the count is back to 0 and stays there after a start.
    await(web->stop());
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(clients.begin(), clients.end(),
                           [](const auto &c) { return c->socket.state() == QAbstractSocket::UnconnectedState; });
    }));
    await(web->start());
    ASSERT_TRUE(web->isRunning.value());
    EXPECT_EQ(count(), 0);
    SocketStream again(quint16(web->port.value()));
    ASSERT_TRUE(waitUntil([&] { return again.out.contains("event: initial_state"); }));
    EXPECT_EQ(count(), 1);
    await(web->restart());
    EXPECT_EQ(count(), 0);
}

TEST_F(ApiStream, OneAddressHoldsAQuarterOfTheStreams) {
    const quint16 port = quint16(web->port.value());
    std::vector<std::unique_ptr<SocketStream>> hog;
    for (int i = 0; i < kMaxSseConnectionsPerPeer; ++i)
        hog.push_back(std::make_unique<SocketStream>(port, QByteArray(), QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(waitUntil([&] { return count() == kMaxSseConnectionsPerPeer; }));

    // One more from that address is refused and not counted; another address is served.
    SocketStream refused(port, QByteArray(), QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(waitUntil([&] { return refused.out.contains("\r\n\r\n{"); }));
    EXPECT_TRUE(refused.out.startsWith("HTTP/1.1 503")) << refused.out.toStdString();
    EXPECT_TRUE(refused.out.endsWith(R"({"error":"Too many connections from this address. Please try again later.","max_connections":12})"))
        << refused.out.toStdString();
    SocketStream other(port, QByteArray(), QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(waitUntil([&] { return other.out.contains("event: initial_state"); }));
    EXPECT_EQ(count(), kMaxSseConnectionsPerPeer + 1);

    // A stream that ends gives its place back to its address.
    hog.front()->socket.abort();
    hog.erase(hog.begin());
    ASSERT_TRUE(waitUntil([&] { return count() == kMaxSseConnectionsPerPeer; }));
    SocketStream back(port, QByteArray(), QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(waitUntil([&] { return back.out.contains("event: initial_state"); }));
}

TEST_F(ApiStream, AFewAddressesHoldingEveryStreamStillLetANewcomerFollow) {
    testing_support::LogCapture log;
    const quint16 port = quint16(web->port.value());
    // Five addresses take every stream, one after another: four hold their share, the
    // fifth the rest.
    std::vector<std::unique_ptr<SocketStream>> hog;
    for (int i = 0; i < kMaxSseConnections; ++i) {
        hog.push_back(std::make_unique<SocketStream>(port, QByteArray(),
                                                     QStringLiteral("127.0.0.%1").arg(2 + i / kMaxSseConnectionsPerPeer)));
        ASSERT_TRUE(testing_support::waitUntil([&] { return count() == i + 1; }));
    }

    // A newcomer follows the station: the oldest stream of an address holding the most ends.
    SocketStream newcomer(port, QByteArray(), QStringLiteral("127.0.0.9"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return newcomer.out.contains("event: initial_state"); }));
    EXPECT_EQ(count(), kMaxSseConnections);
    std::vector<std::size_t> ended;
    ASSERT_TRUE(testing_support::waitUntil([&] {
        ended.clear();
        for (std::size_t i = 0; i < hog.size(); ++i)
            if (hog[i]->socket.state() == QAbstractSocket::UnconnectedState)
                ended.push_back(i);
        return !ended.empty();
    }));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0] % kMaxSseConnectionsPerPeer, 0u) << "not the oldest stream of its address";
    EXPECT_LT(ended[0], std::size_t(4 * kMaxSseConnectionsPerPeer)) << "not an address holding the most";
    EXPECT_TRUE(log.contains(QStringLiteral("closed to make room for 127.0.0.9")));

    // The address that gave one back cannot take it again from the others, which hold only
    // one more than it does now.
    const QString yielded = QStringLiteral("127.0.0.%1").arg(2 + ended[0] / kMaxSseConnectionsPerPeer);
    SocketStream back(port, QByteArray(), yielded);
    ASSERT_TRUE(testing_support::waitUntil([&] { return back.out.contains("\r\n\r\n{"); }));
    EXPECT_TRUE(back.out.startsWith("HTTP/1.1 503")) << back.out.toStdString();
    EXPECT_EQ(count(), kMaxSseConnections);
}

TEST_F(ApiStream, AClientGoneBeforeTheFirstFramesAndThePing) {
    sseTiming().firstFramesDelayMs = 2000;
    sseTiming().pingIntervalMs = 300;
    const quint16 port = quint16(web->port.value());
    {
        SocketStream brief(port);
        ASSERT_TRUE(waitUntil([&] { return count() == 1; }));
        brief.socket.abort();
    }
    ASSERT_TRUE(waitUntil([&] { return count() == 0; }));

    // Pings come from the moment of connection, each with a fresh timestamp, and before
    // the (here late) first frames.
    SocketStream stream(port);
    ASSERT_TRUE(waitUntil([&] {
        clock.advanceMs(1); // the station's clock is a manual one here
        return CurlStream::framesOf(stream.out, "ping").size() >= 3;
    }));
    const QList<ordered_json> pings = CurlStream::framesOf(stream.out, "ping");
    EXPECT_NE(pings[0].value("timestamp", ""), pings[2].value("timestamp", ""));
    ASSERT_TRUE(waitUntil([&] { return stream.out.contains("event: initial_state"); }));
    EXPECT_LT(stream.out.indexOf("event: ping"), stream.out.indexOf("event: connected"));
}

TEST_F(ApiStream, PinInTheQuery) {
    await(web->setPin(QStringLiteral("2468")));
    const quint16 port = quint16(web->port.value());
    SocketStream without(port);
    ASSERT_TRUE(waitUntil([&] { return without.out.contains("\r\n\r\n"); }));
    EXPECT_TRUE(without.out.startsWith("HTTP/1.1 401")) << without.out.toStdString();
    SocketStream with(port, "?pin=2468");
    ASSERT_TRUE(waitUntil([&] { return with.out.contains("event: initial_state"); }));
    EXPECT_EQ(count(), 1);
}
