// The web server controller's life: binding with its fallback, start/stop/restart, the
// port and PIN settings, closing every connection on stop, and the PIN failure records.
#include "server_test_util.h"
#include "support/wait_until.h"

#include "platform/clock.h"
#include "platform/http_message.h"
#include "platform/secret_box.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace servertest;
using testing_support::await;
using testing_support::freeLoopbackPort;
using testing_support::wildcardAddressText;
using testing_support::LogCapture;
using testing_support::waitUntil;

namespace {

// Adds nothing to ServerTest. It only names the group of lifecycle tests.
class WebServerLifecycle : public ServerTest {};

// A port taken by another program (dual-stack, like the station's own bind).
struct HeldPort {
    QTcpServer server;
    // Port 0 lets the system choose a free port, which stays taken until this object is destroyed.
    HeldPort() { EXPECT_TRUE(server.listen(QHostAddress::Any, 0)); }
    quint16 port() const { return server.serverPort(); }
};

} // namespace

TEST_F(WebServerLifecycle, PortInUseFallsBackAndBothInUseLeavesItStopped) {
    LogCapture log;
    HeldPort first;
    const quint16 second = freeLoopbackPort();
    WebServerController::Options options;
    // Ports are tried in list order, so the held first port forces the fallback to `second`.
    options.ports = {first.port(), second};
    auto web = startedController(options);
    EXPECT_TRUE(log.contains(QStringLiteral("Port %1 unavailable (already in use), trying next...").arg(first.port())));
    EXPECT_TRUE(log.contains(QStringLiteral("Successfully bound to port %1").arg(second)));
    EXPECT_TRUE(log.contains(QStringLiteral("Web server running at http://%1:%2").arg(wildcardAddressText()).arg(second)));
    EXPECT_EQ(web->port.value(), second);
    // The setting receives the port actually bound, not the first one asked for.
    EXPECT_EQ(settings().get(WebServerController::serverPortKey), nlohmann::ordered_json(second));
    EXPECT_EQ(curl({url(second, "/api/health")}).status, 200);
    // Not published (no avahi here): no local address to show.
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to register mDNS service: ")));
    // With no mDNS registration there is no local URL, so localUrl is empty.
    EXPECT_EQ(web->localUrl(), QString());

    // Both taken: not running, the failure logged, nothing retried.
    HeldPort third;
    options.ports = {first.port(), third.port()};
    // Clearing the log means the absence check below sees only the blocked controller's attempt.
    log.clear();
    auto blocked = makeController(options);
    await(blocked->start());
    EXPECT_FALSE(blocked->isRunning.value());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to start web server: Failed to bind to any port")));
    EXPECT_FALSE(log.contains(QStringLiteral("Successfully bound")));
}

TEST_F(WebServerLifecycle, StartStopRestartAndSettings) {
    LogCapture log;
    const quint16 bindPort = freeLoopbackPort();
    WebServerController::Options options;
    options.ports = {bindPort};
    auto web = makeController(options);
    // Before anything is stored, `port` shows kDefaultPort even though the bind list holds
    // `bindPort`.
    EXPECT_EQ(web->port.value(), WebServerController::kDefaultPort); // nothing stored yet
    EXPECT_TRUE(await(web->getNetworkUrls()).isEmpty());            // stopped
    await(web->start());
    ASSERT_TRUE(web->isRunning.value());

    // A second start while running only logs that the server is already running.
    await(web->start());
    EXPECT_TRUE(log.contains(QStringLiteral("Web server already running")));

    // The same port changes nothing.
    log.clear();
    await(web->setPort(bindPort));
    EXPECT_FALSE(log.contains(QStringLiteral("Web server stopped")));

    // Another port is stored, then the restart binds as always and stores what it bound.
    int storedDuringRestart = 0;
    // Captures the stored port at the moment the restart stops the server. This shows the new
    // value is written before the stop, not after.
    QObject::connect(&web->isRunning, &ReactiveBase::changed, [&] {
        if (!web->isRunning.value())
            storedDuringRestart = settings().get(WebServerController::serverPortKey)->get<int>();
    });
    // The bind list still holds only bindPort, so the restart binds there again and overwrites the
    // stored 9000 with bindPort.
    await(web->setPort(9000));
    EXPECT_EQ(storedDuringRestart, 9000);
    EXPECT_TRUE(log.contains(QStringLiteral("Web server stopped")));
    EXPECT_TRUE(web->isRunning.value());
    EXPECT_EQ(web->port.value(), bindPort);
    EXPECT_EQ(settings().get(WebServerController::serverPortKey), nlohmann::ordered_json(bindPort));

    // Every listed URL uses the bound port and is neither loopback nor link-local (169.254).
    for (const QString &address : await(web->getNetworkUrls())) {
        EXPECT_TRUE(address.startsWith(QLatin1String("http://"))) << address.toStdString();
        EXPECT_TRUE(address.endsWith(QStringLiteral(":%1").arg(bindPort))) << address.toStdString();
        EXPECT_FALSE(address.startsWith(QLatin1String("http://127."))) << address.toStdString();
        EXPECT_FALSE(address.startsWith(QLatin1String("http://169.254."))) << address.toStdString();
    }

    await(web->stop());
    EXPECT_FALSE(web->isRunning.value());
    EXPECT_TRUE(await(web->getNetworkUrls()).isEmpty());
    // The status is 0 when curl gets no answer, since HttpAnswer keeps its default.
    EXPECT_EQ(curl({url(bindPort, "/api/health")}).status, 0); // nobody listens
}

TEST_F(WebServerLifecycle, PortChangesWhileARestartWaitsJoinIt) {
    const quint16 bindPort = freeLoopbackPort();
    WebServerController::Options options;
    options.ports = {bindPort};
    auto web = startedController(options);
    LogCapture log;
    // Fifty clients change the port at once: one restart runs, one waits for its turn, and
    // every later change joins the one that waits.
    std::vector<QCoro::Task<void>> changes;
    // Each setPort runs up to its first suspension right away. That is why the last value, 9001 +
    // 49 = 9050, is already stored before any task is awaited.
    for (int i = 0; i < 50; ++i)
        changes.push_back(web->setPort(9001 + i));
    EXPECT_EQ(settings().get(WebServerController::serverPortKey), nlohmann::ordered_json(9050));
    for (auto &change : changes)
        await(std::move(change));
    // Restarts are counted by their "Web server stopped" lines.
    const auto restarts = [&] { return log.lines().filter(QStringLiteral("Web server stopped")).size(); };
    const qsizetype ran = restarts();
    EXPECT_GE(ran, 1);
    // At most two restarts: the one already running and a single queued one that all later changes
    // join.
    EXPECT_LE(ran, 2);
    EXPECT_EQ(log.lines().filter(QStringLiteral("Successfully bound to port")).size(), ran);
    EXPECT_TRUE(web->isRunning.value());
    EXPECT_EQ(web->port.value(), bindPort);
    EXPECT_EQ(settings().get(WebServerController::serverPortKey), nlohmann::ordered_json(bindPort));
    EXPECT_EQ(curl({url(bindPort, "/api/health")}).status, 200);

    // Once nothing waits, a change restarts again.
    await(web->setPort(9100));
    // With nothing queued, a single change adds exactly one restart.
    EXPECT_EQ(restarts(), ran + 1);
}

TEST_F(WebServerLifecycle, StoredSettingsAreReadBack) {
    LogCapture log;
    SecretBox box;
    struct Case {
        const char *what;
        nlohmann::ordered_json port;
        nlohmann::ordered_json pin; // null: absent
        int expectedPort;
        std::optional<QString> expectedPin;
    };
    // A port of the wrong type falls back to 8080 and logs the type error. A PIN without the
    // sealed format is read as plain text.
    const Case cases[] = {
        {"nothing stored", nullptr, nullptr, 8080, std::nullopt},
        {"sealed PIN", 9100, box.seal(QStringLiteral("1357")).toStdString(), 9100, QStringLiteral("1357")},
        {"legacy plain PIN", 80, "9999", 80, QStringLiteral("9999")},
        {"port of the wrong type", "eighty", nullptr, 8080, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The store is cleared for each row, so keys from the previous row cannot carry over.
        settings().clear();
        if (!c.port.is_null())
            settings().put(WebServerController::serverPortKey, c.port);
        if (!c.pin.is_null())
            settings().put(WebServerController::serverPinKey, c.pin);
        auto web = makeController();
        EXPECT_EQ(web->port.value(), c.expectedPort);
        EXPECT_EQ(web->currentPin(), c.expectedPin);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Setting \"server_port\" has the wrong type")));

    // A sealed PIN this machine cannot open keeps the API locked rather than open.
    settings().put(WebServerController::serverPinKey, "enc:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    auto web = makeController();
    EXPECT_TRUE(web->hasPinEnabled());
    EXPECT_TRUE(log.contains(QStringLiteral("Stored server PIN could not be read")));
}

TEST_F(WebServerLifecycle, StopClosesEveryConnectionAndEndsLockOuts) {
    LogCapture log;
    WebServerController *controller = nullptr;
    WebServerController::Options options;
    // An event stream the way the stream route keeps one: counted while open, uncounted by
    // its clean-up when the connection closes.
    options.extraApiRoutes = [&controller](http::Router &api) {
        api.get("/stream", [&controller](http::Request &) -> QCoro::Task<http::Response> {
            // The QPointer lets the takeover callback do nothing if the controller is destroyed
            // before the connection is handed over.
            QPointer<WebServerController> web(controller);
            co_return http::Response::takeOver([web](std::shared_ptr<http::RawConnection> connection) {
                if (!web)
                    return;
                web->sseConnectionCount.set(web->sseConnectionCount.value() + 1);
                connection->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
                // The controller is the context object, so the slot is dropped with it. The
                // lambda's copy of the shared_ptr keeps the connection alive until it closes.
                QObject::connect(connection.get(), &http::RawConnection::closed, web.data(), [web, connection] {
                    web->sseConnectionCount.set(web->sseConnectionCount.value() - 1);
                });
            });
        });
    };
    auto web = startedController(options);
    controller = web.get();
    await(web->setPin(QStringLiteral("2468")));
    const quint16 port = quint16(web->port.value());

    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    auto open = [&](const QByteArray &request) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket->waitForConnected(5000));
        socket->write(request);
        sockets.push_back(std::move(socket));
        return sockets.back().get();
    };
    // The PIN is accepted both as an X-Pin header and as a pin query parameter.
    open("GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pin: 2468\r\n\r\n");
    open("GET /api/stream?pin=2468 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return web->sseConnectionCount.value() == 2; }));
    // A kept-alive connection that has had its answer.
    QTcpSocket *kept = open("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pin: 2468\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return kept->bytesAvailable() > 0; }));
    EXPECT_TRUE(kept->readAll().startsWith("HTTP/1.1 200"));

    // A lock-out of this address.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(curl({"-H", "X-Pin: 0", url(port, "/api/health")}).status, 401);
    EXPECT_EQ(curl({"-H", "X-Pin: 2468", url(port, "/api/health")}).status, 403);

    await(web->stop());
    // Stop closes the stream connections, and each one's closed handler has run by the time stop
    // returns.
    EXPECT_EQ(web->sseConnectionCount.value(), 0); // every stream's clean-up ran
    EXPECT_TRUE(web->rateLimits.empty());
    EXPECT_FALSE(web->isRunning.value());
    for (const auto &socket : sockets)
        EXPECT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }));

    // After the next start the address starts with no failures.
    await(web->start());
    ASSERT_TRUE(web->isRunning.value());
    EXPECT_EQ(curl({"-H", "X-Pin: 2468", url(port, "/api/health")}).status, 200);
}

TEST_F(WebServerLifecycle, RestartsKeepThePinLockOutsAndAChangeBackToTheBoundPortRestartsNothing) {
    LogCapture log;
    const quint16 bindPort = freeLoopbackPort();
    WebServerController::Options options;
    options.ports = {bindPort};
    auto web = startedController(options);
    await(web->setPin(QStringLiteral("2468")));
    const QString health = url(bindPort, "/api/health");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(curl({"-H", "X-Pin: 0", health}).status, 401);
    // The station-wide count holds the three wrong PINs alongside the per-address record.
    ASSERT_EQ(web->stationPinFailures.wrong.size(), 3u);
    const auto restarts = [&] { return log.lines().filter(QStringLiteral("Web server stopped")).size(); };

    // A restart, and a port change that restarts: the address stays locked out and the
    // station's count goes on.
    await(web->restart());
    await(web->setPort(9000));
    ASSERT_EQ(restarts(), 2);
    ASSERT_TRUE(web->isRunning.value());
    // Neither restart nor a port change that restarts clears the lock-out or the station count.
    EXPECT_EQ(curl({"-H", "X-Pin: 2468", health}).status, 403);
    EXPECT_EQ(web->stationPinFailures.wrong.size(), 3u);

    // A change asked for while a restart runs waits its turn; one back to the bound port
    // joins it, and when its turn comes there is nothing left to do.
    QCoro::Task<void> running = web->restart();
    QCoro::Task<void> away = web->setPort(9001);
    QCoro::Task<void> back = web->setPort(bindPort);
    await(std::move(running));
    await(std::move(away));
    await(std::move(back));
    EXPECT_EQ(restarts(), 3);
    EXPECT_EQ(web->port.value(), bindPort);
    EXPECT_EQ(settings().get(WebServerController::serverPortKey), nlohmann::ordered_json(bindPort));
    EXPECT_TRUE(web->isRunning.value());
    EXPECT_EQ(curl({"-H", "X-Pin: 2468", health}).status, 403);

    // Only a stop ends the lock-outs.
    await(web->stop());
    await(web->start());
    EXPECT_EQ(curl({"-H", "X-Pin: 2468", health}).status, 200);
    EXPECT_TRUE(web->stationPinFailures.wrong.empty());
}

TEST(RateLimitRecords, FailuresLockAndExpire) {
    // Any fixed millisecond time works; only the differences from it matter.
    const qint64 t0 = 1'700'000'000'000;
    RateLimitEntry entry;
    entry.lastAttemptMs = t0;
    entry.recordFailure(t0);
    entry.recordFailure(t0 + 1);
    EXPECT_FALSE(entry.isLocked(t0 + 1));
    // The third failure locks the entry and resets its failure count to 0. The lock holds through
    // kLockMs - 1 and ends exactly at kLockMs.
    entry.recordFailure(t0 + 2);
    EXPECT_EQ(entry.failures, 0);
    EXPECT_TRUE(entry.isLocked(t0 + 2));
    EXPECT_TRUE(entry.isLocked(t0 + 2 + RateLimitEntry::kLockMs - 1));
    EXPECT_FALSE(entry.isLocked(t0 + 2 + RateLimitEntry::kLockMs));

    struct Case {
        const char *what;
        qint64 lastAttemptAgoMs;
        std::optional<qint64> lockEndedAgoMs; // negative: still locked
        bool expired;
    };
    // A record expires when the last attempt is more than 600,000 ms old, so exactly 600,000 is
    // not expired. It also expires when its lock has ended, even with recent attempts, but not
    // while the lock is still running.
    const Case cases[] = {
        {"last failure 10 min 1 s ago", 601'000, std::nullopt, true},
        {"last failure exactly 10 min ago", 600'000, std::nullopt, false},
        {"recent failure, no lock", 1'000, std::nullopt, false},
        {"lock ended, failures since", 500, 1'000, true},
        {"still locked", 500, -5'000, false},
    };
    // An hour after t0, so every time in the cases is positive and well clear of t0.
    const qint64 now = t0 + 3'600'000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RateLimitEntry e;
        e.lastAttemptMs = now - c.lastAttemptAgoMs;
        if (c.lockEndedAgoMs)
            e.lockedUntilMs = now - *c.lockEndedAgoMs;
        EXPECT_EQ(e.isExpired(now), c.expired);
    }
}

TEST_F(WebServerLifecycle, CleanupKeepsTheNewestThousandRecords) {
    ManualClock clock;
    auto web = makeController();
    const qint64 now = clock.now().toMSecsSinceEpoch();
    // 1,200 addresses with failures in the last minutes and no lock, plus two expired ones.
    for (int i = 0; i < 1200; ++i) {
        RateLimitEntry e;
        e.failures = 1;
        // Attempts are 100 ms apart, starting 5 minutes ago, so none is expired and age alone
        // decides which records stay.
        e.lastAttemptMs = now - 300'000 + i * 100;
        // For example, i = 257 gives 10.1.1.1.
        web->rateLimits[QStringLiteral("10.1.%1.%2").arg(i / 256).arg(i % 256)] = e;
    }
    RateLimitEntry old;
    // 601,000 ms is past the 10-minute limit, so this record is expired.
    old.lastAttemptMs = now - 601'000;
    web->rateLimits[QStringLiteral("10.9.9.1")] = old;
    RateLimitEntry unlocked;
    unlocked.lastAttemptMs = now - 1'000;
    // The lock ended 500 ms ago, which makes the record expired even though its last attempt was 1
    // s ago.
    unlocked.lockedUntilMs = now - 500;
    web->rateLimits[QStringLiteral("10.9.9.2")] = unlocked;

    // Expired records go first, leaving 1,200. The oldest by lastAttemptMs are then dropped down
    // to kMaxRateLimitRecords.
    web->_cleanupExpiredRateLimits();
    ASSERT_EQ(web->rateLimits.size(), WebServerController::kMaxRateLimitRecords);
    EXPECT_FALSE(web->rateLimits.count(QStringLiteral("10.9.9.1")));
    EXPECT_FALSE(web->rateLimits.count(QStringLiteral("10.9.9.2")));
    qint64 oldest = now;
    for (const auto &[client, entry] : web->rateLimits)
        oldest = std::min(oldest, entry.lastAttemptMs);
    // Dropping i = 0 to 199 leaves i = 200 as the oldest: now - 300,000 + 20,000.
    EXPECT_EQ(oldest, now - 300'000 + 200 * 100); // the 200 oldest went
}
