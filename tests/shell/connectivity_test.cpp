// The connectivity status against a loopback server and ports that refuse or never answer.
#include "services/connectivity.h"

#include "models/fake_http.h"
#include "platform/http_client.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace testing_support;
using namespace std::chrono_literals;
using Kind = NetworkInterfaceInfo::Kind;
using Status = Connectivity::Status;

namespace {

// The fake server serves /200, /404 and /503, each answering with that status and counting the
// request, so a test can tell whether a probe actually went out.
class ConnectivityTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int status : {200, 404, 503})
            server.http().Get("/" + std::to_string(status), [this, status](const httplib::Request &, httplib::Response &res) {
                // Atomic because the httplib handlers run on the server's worker threads, not on
                // the test's thread.
                ++requests;
                res.status = status;
            });
    }

    // Builds Options with a fixed API address and no following of network changes; connection
    // kinds come from currentKinds once a test sets it and from the given kinds until then.
    Connectivity::Options options(std::optional<QString> address, Connectivity::Kinds kinds = {Kind::Ethernet}) {
        Connectivity::Options o;
        o.apiAddress = [address] { return address; };
        // Captures this instead of copying currentKinds, so a later change to currentKinds changes
        // what the probe sees.
        o.connectionKinds = [this, kinds] { return currentKinds.value_or(kinds); };
        o.followNetworkChanges = false;
        o.probeTimeout = std::chrono::milliseconds(10'000);
        return o;
    }

    std::atomic<int> requests{0};
    std::optional<Connectivity::Kinds> currentKinds;
    fake_http::Server server;
    HttpClient http;
};

} // namespace

TEST_F(ConnectivityTest, TheProbeTellsOnlineFromNoServerAndNoInternet) {
    // freeLoopbackPort gives a port that nothing listens on, so the connection is refused.
    const QString closed = QStringLiteral("http://127.0.0.1:%1/").arg(freeLoopbackPort());
    struct Case {
        const char *name;
        std::optional<QString> address;
        Connectivity::Kinds kinds;
        Status expected;
        bool requestSent;
    };
    // A 2xx status is online and 404 or 503 is noServer, both with a request sent. A refused port
    // is noInternet. Without an address the result is noServer with no request sent. With only
    // Other kinds, or no kinds at all, the result is noNetwork before any request.
    const Case cases[] = {
        {"200", server.url(QStringLiteral("/200")), {Kind::Ethernet}, Status::online, true},
        {"404", server.url(QStringLiteral("/404")), {Kind::Wifi}, Status::noServer, true},
        {"503", server.url(QStringLiteral("/503")), {Kind::Mobile}, Status::noServer, true},
        {"closed port", closed, {Kind::Ethernet}, Status::noInternet, false},
        {"no API address", std::nullopt, {Kind::Ethernet}, Status::noServer, false},
        {"VPN and Bluetooth only", server.url(QStringLiteral("/200")), {Kind::Other}, Status::noNetwork, false},
        {"no connection at all", server.url(QStringLiteral("/200")), {}, Status::noNetwork, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is reset for each case, so requestSent reflects only this case.
        requests = 0;
        LogCapture log;
        const Status status = await(Connectivity::getConnectivityStatus(c.kinds, c.address, http, std::chrono::seconds(10)));
        EXPECT_EQ(Connectivity::statusName(status), Connectivity::statusName(c.expected));
        EXPECT_EQ(requests > 0, c.requestSent);
        // Only the noInternet case is expected to log a line tagged [connectivity].
        EXPECT_EQ(log.contains(QStringLiteral("[connectivity]")), c.expected == Status::noInternet);
    }
}

TEST_F(ConnectivityTest, AProbeThatGetsNoAnswerEndsAtItsTimeLimit) {
    fake_http::SilentPort silent;
    // The silent port never answers, so the 300 ms limit ends the probe as noInternet instead of
    // letting it hang.
    const Status status = await(Connectivity::getConnectivityStatus(
        {Kind::Ethernet}, silent.url(QStringLiteral("/")), http, std::chrono::milliseconds(300)));
    EXPECT_EQ(status, Status::noInternet);
}

TEST_F(ConnectivityTest, StartsUnknownThenFollowsTheFirstProbe) {
    Connectivity connectivity(http, options(server.url(QStringLiteral("/200"))));
    // Status stays unknown until the first probe, started by the constructor, finishes.
    EXPECT_EQ(connectivity.status(), Status::unknown);
    EXPECT_TRUE(connectivity.isTimerActive());
    ASSERT_TRUE(waitUntil([&] { return connectivity.status() == Status::online; }));
    // dispose must stop the periodic timer.
    connectivity.dispose();
    EXPECT_FALSE(connectivity.isTimerActive());
}

TEST_F(ConnectivityTest, ProbesDoNotPileUpWhileOneWaitsForItsAnswer) {
    fake_http::SilentPort silent;
    auto o = options(silent.url(QStringLiteral("/")));
    o.probeTimeout = std::chrono::milliseconds(400);
    Connectivity connectivity(http, o);
    // The constructor starts a probe at once; against the silent port it stays open until the 400
    // ms timeout.
    ASSERT_TRUE(connectivity.isProbing());
    for (int i = 0; i < 5; ++i)
        connectivity.checkAndUpdate();
    // The five calls made while a probe is running start none of their own.
    EXPECT_EQ(connectivity.probesStarted(), 1);
    // The calls made meanwhile give one more probe, after the first.
    ASSERT_TRUE(waitUntil([&] { return !connectivity.isProbing(); }));
    EXPECT_EQ(connectivity.probesStarted(), 2);
    EXPECT_EQ(connectivity.status(), Status::noInternet);
}

// The constructor's probe runs with Ethernet, so Wifi is a change and the same Wifi again is not.
TEST_F(ConnectivityTest, ANetworkChangeProbesOnlyWhenTheConnectionKindsChange) {
    Connectivity connectivity(http, options(server.url(QStringLiteral("/200"))));
    ASSERT_TRUE(waitUntil([&] { return !connectivity.isProbing(); }));
    const int before = connectivity.probesStarted();
    connectivity.networkChanged({Kind::Wifi});
    ASSERT_TRUE(waitUntil([&] { return !connectivity.isProbing(); }));
    connectivity.networkChanged({Kind::Wifi});
    EXPECT_EQ(connectivity.probesStarted(), before + 1);
    // Other counts as no usable network, so the result becomes noNetwork after one more probe.
    connectivity.networkChanged({Kind::Other});
    ASSERT_TRUE(waitUntil([&] { return connectivity.status() == Status::noNetwork; }));
    EXPECT_EQ(connectivity.probesStarted(), before + 2);
}

TEST_F(ConnectivityTest, ThePeriodicTimerProbesAgain) {
    auto o = options(server.url(QStringLiteral("/200")));
    // A 100 ms interval lets the timer start three probes well within the wait.
    o.interval = std::chrono::milliseconds(100);
    Connectivity connectivity(http, o);
    ASSERT_TRUE(waitUntil([&] { return connectivity.probesStarted() >= 3; }));
    // After dispose the timer starts no more probes.
    connectivity.dispose();
    const int after = connectivity.probesStarted();
    keepTurning(400ms);
    // One extra count is allowed; any more would mean the timer kept starting probes after
    // dispose.
    EXPECT_LE(connectivity.probesStarted(), after + 1);
}
