#include "services/analytics.h"

#include "fake_http.h"
#include "platform/database.h"
#include "platform/http_client.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <condition_variable>

using namespace testing_support;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

struct Post {
    std::string target;
    std::string contentType;
    json body;
};

class AnalyticsTest : public TempHomeTest {
protected:
    void SetUp() override {
        db = std::make_unique<Database>(home.path() + QStringLiteral("/test.db"));
        collector.http().Post("/mp/collect", [this](const httplib::Request &req, httplib::Response &res) {
            std::unique_lock lock(mutex);
            posts.push_back({req.target, req.get_header_value("Content-Type"), json::parse(req.body)});
            released.wait(lock, [this] { return !holdAnswers; });
            res.status = status;
        });
    }
    void TearDown() override { release(); }

    AnalyticsSettings settings(bool withCredentials = true) const {
        AnalyticsSettings s;
        if (withCredentials) {
            s.measurementId = QStringLiteral("G-ABCDE12345");
            s.apiSecret = QStringLiteral("secret_ABCdef123456789");
        }
        s.endpoint = QUrl(collector.url(QStringLiteral("/mp/collect")));
        s.timeout = std::chrono::milliseconds(5000);
        return s;
    }
    std::unique_ptr<Analytics> start(const AnalyticsSettings &s) {
        return await(Analytics::create(QStringLiteral("device-1"), *db, http, s));
    }

    int queued() { return db->store(QString::fromLatin1(Analytics::kStoreName)).count(); }
    size_t postCount() {
        std::lock_guard lock(mutex);
        return posts.size();
    }
    std::vector<Post> postsSoFar() {
        std::lock_guard lock(mutex);
        return posts;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            holdAnswers = false;
        }
        released.notify_all();
    }
    static json params(int i) {
        json p = json::object();
        p["eventcode"] = "gala-" + std::to_string(i);
        p["image_type"] = (i % 2) ? json("photo") : json(nullptr);
        return p;
    }
    // Queues n events in a run that cannot send (no credentials), as an earlier offline run
    // would have left them.
    void queueOffline(int n) {
        auto offline = start(settings(false));
        for (int i = 0; i < n; ++i)
            offline->logEvent(params(i));
        offline->dispose();
    }

    // State the collector's threads use is declared first, so it outlives the collector.
    std::mutex mutex;
    std::condition_variable released;
    bool holdAnswers = false;
    int status = 204;
    std::vector<Post> posts;
    std::unique_ptr<Database> db;
    HttpClient http;
    fake_http::Server collector;
};

TEST_F(AnalyticsTest, QueuedEventsGoOutInBatchesOf25AtStart) {
    queueOffline(30);
    ASSERT_EQ(queued(), 30);
    auto analytics = start(settings());
    ASSERT_TRUE(waitUntil([&] { return queued() == 0 && !analytics->isSending(); }));
    const auto sent = postsSoFar();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body["events"].size(), 25u);
    EXPECT_EQ(sent[1].body["events"].size(), 5u);
    for (const Post &post : sent) {
        EXPECT_EQ(post.target, "/mp/collect?measurement_id=G-ABCDE12345&api_secret=secret_ABCdef123456789");
        EXPECT_EQ(post.contentType, "application/json");
        EXPECT_EQ(post.body["client_id"], "device-1");
    }
    // Oldest first, each event exactly as queued.
    EXPECT_EQ(sent[0].body["events"][0].dump(),
              R"({"name":"photo_printed","params":{"eventcode":"gala-0","image_type":null,"engagement_time_msec":1}})");
    EXPECT_EQ(sent[1].body["events"][4]["params"]["eventcode"], "gala-29");
    EXPECT_EQ(sent[0].body.dump().find("secret"), std::string::npos);
}

TEST_F(AnalyticsTest, EachPrintedCopyIsSentOnce) {
    auto analytics = start(settings());
    // The collector holds its first answer, so the next copies arrive while a batch is out.
    {
        std::lock_guard lock(mutex);
        holdAnswers = true;
    }
    analytics->logEvent(params(1));
    ASSERT_TRUE(waitUntil([&] { return postCount() == 1; }));
    // Three copies of one print are queued with one commit.
    int commits = 0;
    const QMetaObject::Connection counting =
        db->store(QString::fromLatin1(Analytics::kStoreName)).onChanged(db.get(), [&] { ++commits; });
    analytics->logEvents(params(2), 3);
    QObject::disconnect(counting);
    EXPECT_EQ(commits, 1);
    release();
    ASSERT_TRUE(waitUntil([&] { return queued() == 0 && !analytics->isSending(); }));
    std::vector<std::string> codes;
    for (const Post &post : postsSoFar())
        for (const json &event : post.body["events"])
            codes.push_back(event["params"]["eventcode"]);
    EXPECT_EQ(codes, (std::vector<std::string>{"gala-1", "gala-2", "gala-2", "gala-2"}));
}

TEST_F(AnalyticsTest, ManyCopiesAreWrittenABatchAtATimeAndNoneIsLost) {
    auto offline = start(settings(false));
    int commits = 0;
    const QMetaObject::Connection counting =
        db->store(QString::fromLatin1(Analytics::kStoreName)).onChanged(db.get(), [&] { ++commits; });
    // The call itself writes one batch; the window's loop gets a turn between the others.
    offline->logEvents(params(1), 999);
    EXPECT_EQ(queued(), Analytics::kMaxBatch);
    EXPECT_EQ(offline->unwrittenCount(), 999 - Analytics::kMaxBatch);
    ASSERT_TRUE(waitUntil([&] { return queued() == 999; }));
    EXPECT_EQ(commits, (999 + Analytics::kMaxBatch - 1) / Analytics::kMaxBatch);
    QObject::disconnect(counting);

    // Copies logged just before the client goes are written when it goes.
    offline->logEvents(params(2), 100);
    offline->dispose();
    EXPECT_EQ(offline->unwrittenCount(), 0);
    EXPECT_EQ(queued(), 1099);
}

TEST_F(AnalyticsTest, UnsentEventsWaitForTheNextStartWithTheSameClientId) {
    AnalyticsSettings refused = settings();
    refused.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1/mp/collect").arg(freeLoopbackPort()));
    {
        LogCapture log;
        auto analytics = start(refused);
        analytics->logEvent(params(1));
        ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("[analytics] 1 events not sent")); }));
        analytics->logEvent(params(2)); // the next copy tries again, and fails again
        ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("[analytics] 2 events not sent")); }));
        EXPECT_EQ(queued(), 2);
        EXPECT_FALSE(log.contains(QStringLiteral("secret_ABC"))); // the API secret never reaches the log
    }
    auto analytics = start(settings());
    ASSERT_TRUE(waitUntil([&] { return queued() == 0 && !analytics->isSending(); }));
    const auto sent = postsSoFar();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body["client_id"], "device-1");
    EXPECT_EQ(sent[0].body["events"].size(), 2u);
}

TEST_F(AnalyticsTest, ClientGoneWhilePostingKeepsTheEvent) {
    {
        std::lock_guard lock(mutex);
        holdAnswers = true;
    }
    {
        auto analytics = start(settings());
        analytics->logEvent(params(1));
        ASSERT_TRUE(waitUntil([&] { return postCount() == 1; }));
    }
    release();
    keepTurning(200ms);
    // The post's outcome came after the client was gone: nothing deleted, nothing lost.
    EXPECT_EQ(queued(), 1);
}

TEST_F(AnalyticsTest, ErrorStatusCountsAsSent) {
    status = 500;
    auto analytics = start(settings());
    analytics->logEvent(params(1));
    ASSERT_TRUE(waitUntil([&] { return queued() == 0 && !analytics->isSending(); }));
    EXPECT_EQ(postCount(), 1u);
}

TEST_F(AnalyticsTest, WithoutCredentialsNothingIsSentAndTheQueueStays) {
    for (bool idOnly : {true, false}) {
        AnalyticsSettings s = settings(false);
        (idOnly ? s.measurementId : s.apiSecret) = QStringLiteral("x");
        auto analytics = start(s);
        analytics->logEvent(params(1));
        keepTurning(100ms);
    }
    EXPECT_EQ(postCount(), 0u);
    EXPECT_EQ(queued(), 2);
}

TEST_F(AnalyticsTest, DisposedClientLeavesNewEventsForTheNextStart) {
    auto analytics = start(settings());
    analytics->dispose();
    analytics->logEvent(params(1));
    keepTurning(100ms);
    EXPECT_EQ(postCount(), 0u);
    EXPECT_EQ(queued(), 1);
}

TEST(AnalyticsSettings, ComeFromTheEnvironmentWithNoBuiltInCredentials) {
    qunsetenv("VELLOWAY_GA_MEASUREMENT_ID");
    qunsetenv("VELLOWAY_GA_API_SECRET");
    EXPECT_FALSE(AnalyticsSettings::fromEnvironment().canSend());
    qputenv("VELLOWAY_GA_MEASUREMENT_ID", "G-ABCDE12345");
    qputenv("VELLOWAY_GA_API_SECRET", "s");
    EXPECT_TRUE(AnalyticsSettings::fromEnvironment().canSend());
    qunsetenv("VELLOWAY_GA_MEASUREMENT_ID");
    qunsetenv("VELLOWAY_GA_API_SECRET");
}

} // namespace
