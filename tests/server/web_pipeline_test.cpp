// The request pipeline against curl and ipptool: CORS, the PIN stage with its lock-out, the
// health route, the web client, error mapping and the IPP stage in front of the PIN.
#include "server/api_request_guard.h"
#include "server/routes/router.h"
#include "server_test_util.h"
#include "support/ipptool_runner.h"

#include "platform/clock.h"
#include "platform/http_message.h"

#include "ipp/ipp_codec.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>

using namespace servertest;
using nettest::socketFrom;
using testing_support::LogCapture;
using testing_support::sourcePath;

namespace {

QByteArray assetText(const QString &name) {
    QFile file(sourcePath(QStringLiteral("app/assets/web/") + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class WebPipeline : public ServerTest {};

// The virtual printer "1-normal" of a 4x6 size; its address.
QString addVirtualPrinter(WebServerController &web) {
    const QString uri = QStringLiteral("ipp://127.0.0.1:%1/ipp/print/1-normal").arg(web.port.value());
    web.registry._add(std::make_shared<VirtualPrinterEntry>(VirtualPrinterEntry{
        QStringLiteral("1-normal"), PrintSize(QStringLiteral("4x6"), QStringLiteral("1"), 101.6, 152.4),
        PrintMode::normal, std::make_shared<IppPrinter>(QStringLiteral("Test \u2013 4x6 Normal"), uri, 101.6, 152.4),
        nullptr, QStringLiteral("Test \u2013 4x6 Normal")}));
    return uri;
}

// One whole answer read from the socket: its status line and head, up to its body's end.
QByteArray answerOn(QTcpSocket &socket) {
    QByteArray in;
    testing_support::waitUntil([&] {
        in += socket.readAll();
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end < 0)
            return socket.state() == QAbstractSocket::UnconnectedState;
        const QRegularExpressionMatch length =
            QRegularExpression(QStringLiteral("(?i)content-length: *(\\d+)")).match(QString::fromLatin1(in.left(end)));
        return !length.hasMatch() || in.size() >= end + 4 + length.captured(1).toLongLong();
    });
    return in;
}

} // namespace

TEST_F(WebPipeline, CorsPreflightAndAsteriskAnswerAtOnceWithTheThreeHeaders) {
    auto web = startedController();
    testing_support::await(web->setPin(QStringLiteral("2468")));
    const quint16 port = quint16(web->port.value());

    struct Case {
        const char *what;
        QStringList args;
    };
    const Case preflights[] = {
        {"OPTIONS on an API path without a PIN", {"-X", "OPTIONS", url(port, "/api/health")}},
        {"OPTIONS *", {"-X", "OPTIONS", "--request-target", "*", url(port, "/")}},
        {"OPTIONS on a page", {"-X", "OPTIONS", "-H", "Origin: http://elsewhere", url(port, "/app.js")}},
    };
    for (const Case &c : preflights) {
        SCOPED_TRACE(c.what);
        const HttpAnswer a = curl(c.args);
        EXPECT_EQ(a.status, 200);
        EXPECT_TRUE(a.body.isEmpty());
        EXPECT_EQ(a.header("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
        EXPECT_EQ(a.header("Access-Control-Allow-Headers"), "Content-Type, X-Pin, Authorization");
        EXPECT_EQ(a.header("Access-Control-Max-Age"), "86400");
        QStringList cors;
        for (const QByteArray &name : a.headerNames)
            if (name.toLower().startsWith("access-control-"))
                cors << QString::fromLatin1(name);
        EXPECT_EQ(cors.size(), 3) << cors.join(u',').toStdString(); // no allowed origin, nothing else
    }
    EXPECT_TRUE(web->rateLimits.empty()); // a preflight is never a PIN attempt

    // Every other answer carries the same three headers.
    const HttpAnswer health = curl({"-H", "X-Pin: 2468", url(port, "/api/health")});
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.header("Access-Control-Max-Age"), "86400");
    EXPECT_EQ(health.header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(WebPipeline, PinLockOutAndItsExpiry) {
    ManualClock clock;
    LogCapture log;
    auto web = startedController();
    testing_support::await(web->setPin(QStringLiteral("2468")));
    const quint16 port = quint16(web->port.value());
    const QString health = url(port, "/api/health");

    struct Step {
        const char *what;
        qint64 advanceMs;
        QStringList args;
        int status;
        const char *error;        // expected "error", or null for a 200
        int retryAfter = -1;      // expected "retry_after_seconds" of a 403
    };
    const Step steps[] = {
        {"no PIN", 0, {health}, 401, "Invalid PIN"},
        {"wrong header", 0, {"-H", "X-Pin: 1111", health}, 401, "Invalid PIN"},
        {"wrong query", 0, {health + "?pin=0000"}, 401, "Invalid PIN"},
        {"locked: even the right PIN", 0, {"-H", "X-Pin: 2468", health}, 403, "Too many failed attempts", 30},
        {"still locked 10.5 s later", 10'500, {"-H", "X-Pin: 2468", health}, 403, "Too many failed attempts", 19},
        {"lock over; header name in lower case", 20'000, {"-H", "x-pin: 2468", health}, 200, nullptr},
        {"failures start again from 0", 0, {"-H", "X-Pin: 1", health}, 401, "Invalid PIN"},
        {"right PIN in the query", 0, {health + "?pin=2468"}, 200, nullptr},
        {"wrong 1 after a right PIN", 0, {"-H", "X-Pin: 1", health}, 401, "Invalid PIN"},
        {"wrong 2", 0, {"-H", "X-Pin: 2", health}, 401, "Invalid PIN"},
        {"wrong 3 locks", 0, {"-H", "X-Pin: 3", health}, 401, "Invalid PIN"},
        {"locked again", 0, {"-H", "X-Pin: 2468", health}, 403, "Too many failed attempts", 30},
        {"a page needs no PIN", 0, {url(port, "/")}, 200, nullptr},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        clock.advanceMs(s.advanceMs);
        const HttpAnswer a = curl(s.args);
        ASSERT_EQ(a.status, s.status) << a.body.toStdString();
        if (s.error) {
            EXPECT_EQ(a.header("Content-Type"), "application/json");
            EXPECT_EQ(a.json().value("error", ""), s.error);
        }
        if (s.retryAfter >= 0) {
            EXPECT_EQ(a.json().value("retry_after_seconds", -1), s.retryAfter);
        }
    }
    ASSERT_EQ(web->rateLimits.size(), 1u);
    EXPECT_EQ(web->rateLimits.begin()->first, QStringLiteral("127.0.0.1"));

    // The PIN reaches neither the log nor the stored settings in the clear.
    EXPECT_FALSE(log.contains(QStringLiteral("2468")));
    EXPECT_TRUE(log.contains(QStringLiteral("[HTTP] GET /api/health Content-Type: none From: 127.0.0.1")));
    const QString stored = QString::fromStdString(settings().get(WebServerController::serverPinKey)->get<std::string>());
    EXPECT_TRUE(stored.startsWith(QLatin1String("enc:v1:")));
    EXPECT_FALSE(stored.contains(QLatin1String("2468")));
}

TEST_F(WebPipeline, WrongPinsFromManyAddressesLockTheWholeApiUntilAQuietMinute) {
    ManualClock clock;
    LogCapture log;
    auto web = startedController();
    QStringList notices;
    QObject::connect(web.get(), &WebServerController::noticeRequested, [&](const QString &text) { notices << text; });
    testing_support::await(web->setPin(QStringLiteral("2468")));
    const quint16 port = quint16(web->port.value());
    const QString uri = QStringLiteral("ipp://127.0.0.1:%1/ipp/print/1-normal").arg(port);
    web->registry._add(std::make_shared<VirtualPrinterEntry>(VirtualPrinterEntry{
        QStringLiteral("1-normal"), PrintSize(QStringLiteral("4x6"), QStringLiteral("1"), 101.6, 152.4),
        PrintMode::normal, std::make_shared<IppPrinter>(QStringLiteral("Test \u2013 4x6 Normal"), uri, 101.6, 152.4),
        nullptr, QStringLiteral("Test \u2013 4x6 Normal")}));
    // Each guess from an address of its own, never enough to lock that address out.
    auto from = [&](int peer, const char *pin) {
        QStringList args{"--interface", QStringLiteral("127.0.0.%1").arg(peer), url(port, "/api/health")};
        if (pin)
            args << "-H" << QStringLiteral("X-Pin: %1").arg(pin);
        return curl(args);
    };
    for (int peer = 2; peer < 11; ++peer) {
        clock.advanceMs(5'000);
        ASSERT_EQ(from(peer, "0000").status, 401) << peer;
    }
    // A minute on, the first guesses have left the window: nine are still in it.
    clock.advanceMs(20'000);
    EXPECT_EQ(from(11, "0001").status, 401);
    EXPECT_EQ(from(12, "2468").status, 200);
    EXPECT_FALSE(log.contains(QStringLiteral("the API is locked for every address")));

    // The tenth within 60 s locks every address out, the right PIN and fresh addresses too.
    clock.advanceMs(1'000);
    EXPECT_EQ(from(13, "0002").status, 401);
    EXPECT_TRUE(log.contains(QStringLiteral("[web_server] 10 wrong PINs within 60 s: the API is locked for every address "
                                            "until 60 s pass without one")));
    // The station's screen says so, once; the first guess has left the window.
    EXPECT_EQ(notices, QStringList{"Web access paused: wrong PINs from 10 addresses"});
    struct Step {
        qint64 advanceMs;
        int peer;
        const char *pin;
        int status;
        int retryAfter;
    };
    const Step steps[] = {
        {0, 14, "2468", 403, 60},
        {0, 2, "2468", 403, 60},
        {30'500, 15, "9999", 403, 60}, // a wrong PIN keeps the lock: a minute from now
        {29'000, 16, nullptr, 403, 31}, // no PIN: refused, and it keeps nothing
        {30'500, 14, "2468", 403, 0},
        {500, 14, "2468", 200, -1},
        {0, 16, "0003", 401, -1}, // the count starts again
        {0, 17, "2468", 200, -1},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.peer);
        clock.advanceMs(s.advanceMs);
        const HttpAnswer a = from(s.peer, s.pin);
        ASSERT_EQ(a.status, s.status) << a.body.toStdString();
        if (s.status == 403) {
            EXPECT_EQ(a.json().value("error", ""), "Too many failed attempts");
            EXPECT_EQ(a.json().value("retry_after_seconds", -1), s.retryAfter);
        }
    }

    // Nine more make ten with that one: the lock within the hour lasts twice as long. While
    // the API is locked again, phones still print and the web page still loads.
    for (int peer = 20; peer < 29; ++peer)
        ASSERT_EQ(from(peer, "1111").status, 401) << peer;
    const HttpAnswer again = from(30, "2468");
    EXPECT_EQ(again.status, 403);
    EXPECT_EQ(again.json().value("retry_after_seconds", -1), 120);
    EXPECT_EQ(notices.size(), 2);
    testing_support::expectIpptoolPasses(testing_support::runIpptool(uri, "velloway-printer-attributes.test"), 2,
                                         "printer attributes");
    EXPECT_EQ(curl({url(port, "/")}).status, 200);

    // A stop ends the lock-out.
    testing_support::await(web->stop());
    testing_support::await(web->start());
    EXPECT_EQ(curl({"-H", "X-Pin: 2468", url(quint16(web->port.value()), "/api/health")}).status, 200);
}

TEST_F(WebPipeline, GuestsOpeningTheWebPageNeverLockTheOperatorOut) {
    ManualClock clock;
    auto web = startedController();
    testing_support::await(web->setPin(QStringLiteral("2468")));
    const quint16 port = quint16(web->port.value());
    // Twelve guests load the page, whose first health check carries no PIN (one sends an
    // empty one).
    for (int guest = 2; guest < 14; ++guest) {
        SCOPED_TRACE(guest);
        const QString address = QStringLiteral("127.0.0.%1").arg(guest);
        EXPECT_EQ(curl({"--interface", address, url(port, "/")}).status, 200);
        QStringList health{"--interface", address, url(port, "/api/health")};
        if (guest == 13)
            health << "-H" << "X-Pin;";
        EXPECT_EQ(curl(health).status, 401);
        clock.advanceMs(1000);
    }
    // The operator's right PIN from another address is taken.
    EXPECT_EQ(curl({"--interface", "127.0.0.20", "-H", "X-Pin: 2468", url(port, "/api/health")}).status, 200);
    EXPECT_FALSE(web->stationPinFailures.locked);
    // A request without a PIN still counts towards its own address's lock-out.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(curl({"--interface", "127.0.0.2", url(port, "/api/health")}).status, 401);
    EXPECT_EQ(curl({"--interface", "127.0.0.2", "-H", "X-Pin: 2468", url(port, "/api/health")}).status, 403);
}

TEST(StationPinLock, EachNewLockWithinTheHourLastsTwiceTheLastUpToAnHour) {
    StationPinFailures station;
    qint64 now = 1'000'000'000;
    // Ten wrong PINs from two addresses at now; the lock that follows and what it lasts.
    auto lockAt = [&](qint64 at) {
        now = at;
        std::optional<int> began;
        for (int i = 0; i < StationPinFailures::kMaxWrong; ++i)
            began = station.recordWrong(now, i % 2 ? QStringLiteral("a") : QStringLiteral("b"));
        EXPECT_EQ(began, 2);
        EXPECT_TRUE(station.isLocked(now));
        return station.lockedUntilMs() - now;
    };
    const struct {
        const char *what;
        qint64 sinceLastEndMs; // from the end of the lock before
        qint64 lastsMs;
    } locks[] = {
        {"the first", 0, 60'000},
        {"a minute after the first ended", 60'000, 120'000},
        {"at once", 0, 240'000},
        {"an hour after", 3'600'000, 480'000},
        {"again", 1'000, 960'000},
        {"again", 1'000, 1'920'000},
        {"again, up to an hour", 1'000, 3'600'000},
        {"and no more", 1'000, 3'600'000},
        {"an hour and a second after: from the start", 3'601'000, 60'000},
    };
    qint64 lastEnd = now - 10 * 3'600'000;
    for (const auto &l : locks) {
        SCOPED_TRACE(l.what);
        EXPECT_EQ(lockAt(lastEnd + l.sinceLastEndMs), l.lastsMs);
        // Wrong PINs during it keep it a whole length from the last one.
        now += l.lastsMs / 2;
        EXPECT_FALSE(station.recordWrong(now, QStringLiteral("c")));
        EXPECT_EQ(station.lockedUntilMs(), now + l.lastsMs);
        lastEnd = station.lockedUntilMs();
        EXPECT_TRUE(station.isLocked(lastEnd - 1));
        EXPECT_FALSE(station.isLocked(lastEnd));
    }
}

TEST_F(WebPipeline, WithoutPinTheApiIsOpenAndNothingIsRecorded) {
    auto web = startedController();
    const quint16 port = quint16(web->port.value());
    EXPECT_EQ(curl({url(port, "/api/health")}).status, 200);

    // The empty PIN counts as no PIN.
    testing_support::await(web->setPin(QStringLiteral("1234")));
    ASSERT_TRUE(settings().get(WebServerController::serverPinKey));
    testing_support::await(web->setPin(QString()));
    EXPECT_EQ(web->currentPin(), std::optional<QString>(QString()));
    EXPECT_FALSE(web->hasPinEnabled());
    EXPECT_FALSE(settings().get(WebServerController::serverPinKey));
    EXPECT_EQ(curl({"-H", "X-Pin: wrong", url(port, "/api/health")}).status, 200);
    EXPECT_TRUE(web->rateLimits.empty());
}

// The setter itself takes only a PIN, whoever calls it: anything else is refused and the PIN
// in force stays, stored and enforced.
TEST_F(WebPipeline, SetPinRefusesWhatIsNotFourToSixDigits) {
    auto web = startedController();
    const quint16 port = quint16(web->port.value());
    ASSERT_TRUE(testing_support::await(web->setPin(QStringLiteral("2468"))));
    const auto stored = settings().get(WebServerController::serverPinKey);
    ASSERT_TRUE(stored);
    for (const QString &bad : {QStringLiteral("77"), QStringLiteral("1234567"), QStringLiteral("12a4"),
                               QStringLiteral("1234\n"), QStringLiteral(" 1234"), QStringLiteral("\u0661\u0662\u0663\u0664")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(testing_support::await(web->setPin(bad)));
        EXPECT_EQ(web->currentPin(), std::optional<QString>(QStringLiteral("2468")));
        EXPECT_EQ(settings().get(WebServerController::serverPinKey), stored);
    }
    EXPECT_EQ(curl({"-H", "X-Pin: 77", url(port, "/api/health")}).status, 401);
    EXPECT_EQ(curl({"-H", "X-Pin: 2468", url(port, "/api/health")}).status, 200);
    for (const char *good : {"0000", "123456"})
        EXPECT_TRUE(testing_support::await(web->setPin(QString::fromLatin1(good)))) << good;
}

TEST_F(WebPipeline, HealthRouteAndWebClient) {
    ManualClock clock(QDateTime::fromMSecsSinceEpoch(1'717'000'000'123, Qt::UTC));
    LogCapture log;
    auto web = startedController();
    testing_support::await(web->setPin(QStringLiteral("7788")));
    EXPECT_TRUE(log.contains(QStringLiteral("[web_server] Loaded 4 web assets"))); // no tailwind.js shipped
    const quint16 port = quint16(web->port.value());
    const QStringList pin{"-H", "X-Pin: 7788"};

    const HttpAnswer health = curl(pin + QStringList{url(port, "/api/health")});
    ASSERT_EQ(health.status, 200);
    const auto body = health.json();
    EXPECT_EQ(body.value("status", ""), "ok");
    EXPECT_EQ(QString::fromStdString(body.value("timestamp", "")),
              clock.now().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    EXPECT_EQ(body.begin().key(), "status"); // keys in their order

    const HttpAnswer head = curl(pin + QStringList{"-I", url(port, "/api/health")});
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());

    const QByteArray html = "text/html; charset=utf-8";
    struct Case {
        QStringList args;
        int status;
        QByteArray contentType;
        QByteArray body; // exact, or empty to check only the JSON error
        const char *error = nullptr;
    };
    const QByteArray index = assetText("index.html");
    ASSERT_FALSE(index.isEmpty());
    const Case cases[] = {
        {{url(port, "/")}, 200, html, index},
        {{url(port, "/index.html")}, 200, html, index},
        {{url(port, "/app.js?v=3")}, 200, "application/javascript; charset=utf-8", assetText("app.js")},
        {{url(port, "/styles.css")}, 200, "text/css; charset=utf-8", assetText("styles.css")},
        {{url(port, "/events/ABC/photos")}, 200, html, index},
        {{url(port, "/tailwind.js")}, 200, html, index},            // not shipped, not served
        {{"--path-as-is", url(port, "/../app/assets/config/config.json")}, 200, html, index},
        {{url(port, "/API/health")}, 200, html, index},             // paths keep their case
        {pin + QStringList{url(port, "/api/unknown")}, 404, "application/json; charset=utf-8", {}, "Route not found"},
        {pin + QStringList{"-X", "POST", "-H", "Content-Type: application/json", url(port, "/api/health")}, 404, "application/json; charset=utf-8", {},
         "Route not found"},
        {pin + QStringList{url(port, "/api")}, 404, "application/json; charset=utf-8", {}, "Route not found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const HttpAnswer a = curl(c.args);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.header("Content-Type"), c.contentType);
        if (!c.body.isEmpty()) {
            EXPECT_EQ(a.body, c.body);
        }
        if (c.error) {
            EXPECT_EQ(a.json().value("error", ""), c.error);
        }
        // The web client never shows inside another site's frame.
        if (c.status == 200) {
            EXPECT_EQ(a.header("X-Frame-Options"), "DENY");
            EXPECT_EQ(a.header("Content-Security-Policy"), "frame-ancestors 'none'");
        }
    }
}

TEST_F(WebPipeline, WithoutWebClientPagesAreNotFound) {
    QTemporaryDir empty;
    LogCapture log;
    WebServerController::Options options;
    options.assetsFolder = empty.path();
    auto web = startedController(options);
    EXPECT_TRUE(log.contains(QStringLiteral("[web_server] Failed to load web assets")));
    EXPECT_TRUE(web->webAssets.isEmpty());
    const quint16 port = quint16(web->port.value());
    const HttpAnswer page = curl({url(port, "/")});
    EXPECT_EQ(page.status, 404);
    EXPECT_EQ(page.json().value("error", ""), "Not found");
    EXPECT_EQ(curl({url(port, "/api/health")}).status, 200);
}

TEST_F(WebPipeline, ErrorStageMapsRouteFailures) {
    LogCapture log;
    WebServerController::Options options;
    options.extraApiRoutes = [](http::Router &api) {
        api.post("/bad", [](http::Request &) -> QCoro::Task<http::Response> {
            throw BadRequestException(QStringLiteral("Invalid JSON body"));
            co_return http::Response(200);
        });
        api.get("/boom", [](http::Request &) -> QCoro::Task<http::Response> {
            throw std::runtime_error("kaput");
            co_return http::Response(200);
        });
        api.post("/small", [](http::Request &request) -> QCoro::Task<http::Response> {
            const QByteArray body = co_await request.readBody();
            co_return jsonResponse({{"bytes", body.size()}});
        }, {.maxBodyBytes = 10});
    };
    auto web = startedController(options);
    const quint16 port = quint16(web->port.value());

    struct Case {
        QStringList args;
        int status;
        const char *error;
    };
    const QStringList json{"-H", "Content-Type: application/json"};
    const Case cases[] = {
        {json + QStringList{"-X", "POST", url(port, "/api/bad")}, 400, "Invalid JSON body"},
        {{url(port, "/api/boom")}, 500, "Internal server error"},
        // the server's own refusal passes the error stage unchanged
        {json + QStringList{"--data-binary", QString(100, u'x'), url(port, "/api/small")}, 413, "Request body too large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        const HttpAnswer a = curl(c.args);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.json().value("error", ""), c.error) << a.body.toStdString();
        EXPECT_EQ(a.header("Access-Control-Max-Age"), "86400");
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Server error: kaput")));
    EXPECT_EQ(curl(json + QStringList{"--data-binary", "12345", url(port, "/api/small")}).json().value("bytes", 0), 5);
}

TEST_F(WebPipeline, IppReachesTheVirtualPrinterPastThePin) {
    LogCapture log;
    auto web = startedController();
    testing_support::await(web->setPin(QStringLiteral("2468")));
    const QString uri = addVirtualPrinter(*web);
    const std::shared_ptr<const VirtualPrinterEntry> entry = web->registry.entries().front();

    testing_support::expectIpptoolPasses(testing_support::runIpptool(uri, "velloway-printer-attributes.test"), 2,
                                         "printer attributes");
    testing_support::expectIpptoolPasses(testing_support::runIpptool(uri, "print-job.test", "photo-60x40.jpg"), 1,
                                         "print-job");
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #1 received: ")));
    // No print controller: the job is aborted, never reported as printed.
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #1: No printer configured, aborting")));
    ASSERT_EQ(entry->printer->jobs.size(), 1u);
    EXPECT_EQ(entry->printer->jobs[0]->state, IppJobState::aborted);
    EXPECT_TRUE(web->rateLimits.empty());
}

TEST_F(WebPipeline, AddressesTricklingStatusRequestsOnEveryConnectionStillLetAGuestLoadThePage) {
    LogCapture log;
    WebServerController::Options options;
    options.http.maxConnections = 16; // a peer's share: 4
    // No body is cut for its time meanwhile: only the places' own rule lets the guest in.
    options.http.bodyTimeoutMs = 600'000;
    auto web = startedController(options);
    addVirtualPrinter(*web);
    const quint16 port = quint16(web->port.value());
    IppMessage request;
    request.code = 0x000B; // Get-Printer-Attributes
    request.requestId = 7;
    request.groups.push_back({IppTag::operationAttributes,
                              {IppAttribute::of("attributes-charset", IppTag::charset, "utf-8"),
                               IppAttribute::of("attributes-natural-language", IppTag::naturalLanguage, "en")}});
    const QByteArray status = IppCodec::encode(request);
    const QByteArray head = "POST /ipp/print/1-normal HTTP/1.1\r\nHost: station\r\nContent-Type: application/ipp\r\n"
                            "Content-Length: " + QByteArray::number(status.size()) + "\r\n\r\n";

    // A phone came first, and keeps its connection alive between its status requests.
    auto phone = socketFrom(QStringLiteral("127.0.0.9"), port);
    phone->write(head + status);
    ASSERT_TRUE(answerOn(*phone).startsWith("HTTP/1.1 200"));

    // Four addresses take every other place, each trickling a status request's body that
    // never ends.
    std::vector<std::unique_ptr<QTcpSocket>> trickling;
    for (int i = 0; i < 15; ++i) {
        trickling.push_back(socketFrom(QStringLiteral("127.0.0.%1").arg(2 + i / 4), port));
        trickling.back()->write(head + status.left(10));
    }
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return log.lines().filter(QStringLiteral("[IPP] Received POST /ipp/print/1-normal")).size() == 16;
    }));
    for (auto &s : trickling)
        s->write(status.mid(10, 1));

    // A guest opens the web page: its page and its script come.
    for (const char *path : {"/", "/app.js"}) {
        const HttpAnswer page = curl({"--interface", "127.0.0.6", url(port, QString::fromLatin1(path))});
        EXPECT_EQ(page.status, 200) << path;
        EXPECT_FALSE(page.body.isEmpty()) << path;
    }
    // The address holding the most gave up its longest-held connection, not the phone its
    // older, idle one.
    EXPECT_TRUE(testing_support::waitUntil([&] { return trickling[0]->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Request from 127.0.0.2 cut: its place went to another client")));
    EXPECT_EQ(trickling.back()->state(), QAbstractSocket::ConnectedState) << "127.0.0.5 held the fewest";
    ASSERT_EQ(phone->state(), QAbstractSocket::ConnectedState);
    phone->write(head + status);
    EXPECT_TRUE(answerOn(*phone).startsWith("HTTP/1.1 200"));
}

TEST(ApiHostNames, WhatNamesTheStation) {
    ApiHostNames names;
    names.setStationNames(QStringLiteral("quillonprint"), QStringLiteral("Booth-PC"), QStringLiteral("booth-pc-2.local."));
    struct Case {
        const char *host;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"192.168.50.1:8080", true},
        {"10.0.0.7.", true},
        {"[::1]:8080", true},
        {"[fe80::1]", true},
        {"localhost", true},
        {"LocalHost.:80", true},
        {"quillonprint.local", true},
        {"QUILLONPRINT.LOCAL.:8080", true},
        {"booth-pc", true},
        {"booth-pc.local:8080", true},
        {"booth-pc-2.local", true},
        {"quillonprint", false},              // the published name lives under .local
        {"evil.example", false},
        {"localhost.evil.example", false},
        {"127.0.0.1.nip.io", false},
        {"256.1.1.1", false},
        {"1.2.3", false},
        {"0x7f.1", false},
        {"[::1", false},
        {"[not-an-address]", false},
        {"localhost:http", false},            // a port is a number
        {"quillonprint.local:8080:80", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(names.allows(c.host), c.allowed) << c.host;
}
