// The cloud API client against a fake cloud on loopback: login kept across restarts and
// sealed at rest, the messages shown for failures, logout, the event search, the watched
// list, collections paging, and the rules on the API address and on path parts.
#include "sources_fixture.h"

#include "models/collection.h"
#include "platform/http_client.h"
#include "platform/secret_box.h"

#include <QFile>

using namespace sources_test;

namespace {

class CloudApi : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        api = makeApi();
    }
    // The message an operation fails with (empty when it did not fail).
    template <typename T>
    QString failure(QCoro::Task<T> &&task) {
        try {
            await(std::move(task));
        } catch (const AppError &e) {
            return e.message();
        }
        return {};
    }
    std::string rawDatabase() const {
        std::string all;
        for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
            QFile file(db.path() + suffix);
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll().toStdString();
        }
        return all;
    }
};

TEST_F(CloudApi, LoginLastsAcrossRestartsWithTheTokenSealedAndLogoutForgetsIt) {
    const std::optional<QString> message = await(api->login(QStringLiteral("  Op@Example.COM "), kPassword));
    ASSERT_FALSE(message) << message->toStdString();
    EXPECT_TRUE(api->isAuthenticated.value());
    const fake_cloud::Request sent = cloud.requests("/api/v5/devices/login").back();
    EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent.body, "email=op%40example.com&password=s3cret%20pass&name=Velloway&device_id=station-1");
    await(api->refreshUser());
    ASSERT_TRUE(api->user.isReady());
    EXPECT_EQ(api->user.value()->value_or(User()).name, "Event Operator");

    // Sealed at rest, in the record and in the file; never in the log.
    const ordered_json stored = *db.store(QStringLiteral("auth-store")).get(QStringLiteral("current"));
    EXPECT_TRUE(SecretBox::isSealed(QString::fromStdString(stored["access_token"].get<std::string>())));
    api->toggleWatchingEvent(kEvent);
    api.reset();
    EXPECT_EQ(rawDatabase().find(token.toStdString()), std::string::npos);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(token) || line.contains(kPassword)) << line.toStdString();

    // A new controller on the same database: still logged in, same watched events.
    api = await(QuillonApiController::create(db, QStringLiteral("station-1")));
    EXPECT_TRUE(api->isAuthenticated.value());
    EXPECT_EQ(api->accessToken(), token);
    EXPECT_EQ(api->watchingEventcodes().value(), QStringList{kEvent});
    EXPECT_EQ(api->apiUrl.value(), cloud.url());

    await(api->logout());
    EXPECT_EQ(cloud.requests("/api/v5/devices/logout").back().header("Authorization"), "Bearer " + token.toStdString());
    EXPECT_FALSE(api->isAuthenticated.value());
    EXPECT_TRUE(api->watchingEventcodes().value().isEmpty());
    EXPECT_EQ(db.store(QStringLiteral("auth-store")).count(), 0);
    EXPECT_EQ(db.store(QStringLiteral("cloud-store")).count(), 0);
    // Logged out: nothing more is asked of the cloud.
    const int before = cloud.count();
    await(api->logout());
    EXPECT_EQ(await(api->searchEvents(QString())).size(), 0u);
    EXPECT_EQ(await(api->listCollections(kEvent, std::nullopt)).size(), 0u);
    EXPECT_FALSE(await(api->getCollection(kEvent, QStringLiteral("1"))));
    EXPECT_EQ(cloud.count(), before);
}

TEST_F(CloudApi, AStoredPlainTokenIsReadAndSealedAgain) {
    db.store(QStringLiteral("auth-store")).put(QStringLiteral("current"), ordered_json{{"access_token", token.toStdString()}});
    api = await(QuillonApiController::create(db, QStringLiteral("station-1")));
    EXPECT_EQ(api->accessToken(), token);
    const ordered_json stored = *db.store(QStringLiteral("auth-store")).get(QStringLiteral("current"));
    EXPECT_TRUE(SecretBox::isSealed(QString::fromStdString(stored["access_token"].get<std::string>())));
}

TEST_F(CloudApi, LoginAnswersWithTheServersMessage) {
    struct Case {
        const char *what;
        std::optional<fake_cloud::FaultSpec> reply; // none: the real login with a wrong password
        QString message;
    };
    const Case cases[] = {
        {"wrong password", std::nullopt, QStringLiteral("These credentials do not match our records.")},
        {"error only", fake_cloud::FaultSpec{fake_cloud::Fault::status, 422, 0, 1, R"({"error":"Device limit reached"})"},
         QStringLiteral("Device limit reached")},
        {"message before error", fake_cloud::FaultSpec{fake_cloud::Fault::status, 400, 0, 1, R"({"message":"M","error":"E"})"},
         QStringLiteral("M")},
        {"empty object", fake_cloud::FaultSpec{fake_cloud::Fault::status, 200, 0, 1, "{}"},
         QStringLiteral("Unknown error occured")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.reply)
            cloud.setRouteFault(QStringLiteral("/api/v5/devices/login"), *c.reply);
        const std::optional<QString> message =
            await(api->login(kEmail, c.reply ? kPassword : QStringLiteral("wrong")));
        EXPECT_EQ(message.value_or(QString()), c.message);
        EXPECT_FALSE(api->authState.value());
    }
    // Not JSON: the decoder's text, and still logged out.
    cloud.setRouteFault(QStringLiteral("/api/v5/devices/login"),
                        {fake_cloud::Fault::status, 502, 0, 1, "<html>Bad gateway</html>"});
    const std::optional<QString> message = await(api->login(kEmail, kPassword));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->contains(QStringLiteral("parse error"))) << message->toStdString();
    EXPECT_FALSE(api->authState.value());
}

TEST_F(CloudApi, EventSearchAsksForSixAndExplainsFailures) {
    login();
    cloud.addEvent(kEvent, QStringLiteral("Garden party"), QStringLiteral("2024-05-01T22:00:00Z"));
    cloud.addEvent(QStringLiteral("BALL"), QStringLiteral("Winter ball"));
    // Codes that cannot name a folder are left out, with a log line each.
    for (const char *bad : {".", "..", "a b"})
        cloud.addEvent(QString::fromLatin1(bad), QStringLiteral("party ") + QString::fromLatin1(bad));

    const std::vector<Event> found = await(api->searchEvents(QStringLiteral("party")));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].eventcode, kEvent);
    EXPECT_EQ(found[0].name, "Garden party");
    EXPECT_TRUE(log.contains(QStringLiteral("[events] Refused event code \"..\" from the cloud event search")));
    EXPECT_EQ(cloud.requests("/api/events").back().target, "/api/events?search=party&page=1&limit=6");
    await(api->searchEvents(QString()));
    EXPECT_EQ(cloud.requests("/api/events").back().target, "/api/events?type=current&page=1&limit=6");
    await(api->searchEvents(QString(), QStringLiteral("past & future")));
    EXPECT_EQ(cloud.requests("/api/events").back().target, "/api/events?type=past%20%26%20future&page=1&limit=6");

    struct Case {
        fake_cloud::FaultSpec reply;
        QString message;
    };
    const Case cases[] = {
        {{fake_cloud::Fault::status, 401}, QuillonApiController::sessionExpired},
        {{fake_cloud::Fault::status, 503}, QStringLiteral("Server error (503)")},
        {{fake_cloud::Fault::status, 200, 0, 1, "<html>"}, QStringLiteral("Invalid response from server")},
        {{fake_cloud::Fault::status, 200, 0, 1, R"({"data":null})"}, QStringLiteral("Invalid response from server")},
        {{fake_cloud::Fault::status, 200, 0, 1, R"({"data":[{"eventcode":1}]})"}, QStringLiteral("Failed to load events")},
        {{fake_cloud::Fault::drop}, QStringLiteral("No internet connection")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        cloud.setRouteFault(QStringLiteral("/api/events"), c.reply);
        EXPECT_EQ(failure(api->searchEvents(QStringLiteral("x"))), c.message);
    }
}

TEST_F(CloudApi, WatchedListTogglesAndIsStored) {
    api->toggleWatchingEvent(QStringLiteral("A"));
    api->toggleWatchingEvent(QStringLiteral("B"));
    api->toggleWatchingEvent(QStringLiteral("A"));
    api->toggleWatchingEvent(QStringLiteral("A"));
    EXPECT_EQ(api->watchingEventcodes().value(), (QStringList{"B", "A"}));
    EXPECT_EQ(db.store(QStringLiteral("cloud-store")).get(QStringLiteral("watching"))->dump(), R"({"eventcodes":["B","A"]})");
}

TEST_F(CloudApi, CollectionsComeInGroupsOfFivePagesUpToFifty) {
    login();
    for (int i = 1; i <= 13; ++i)
        cloud.addCollection(kEvent, {{"id", i}, {"name", "guest " + std::to_string(i)},
                                     {"created_at", iso_time::formatUtcMicros(qint64(i) * 86'400'000'000).toStdString()}});
    cloud.addCollection(kEvent, {{"id", 99}, {"name", "no time"}});
    cloud.addCollection(kEvent, ordered_json(5)); // not an object: skipped

    struct Case {
        const char *what;
        std::optional<ordered_json> lastPage;
        std::vector<std::string> batches;
        int pages;
    };
    const Case cases[] = {
        {"last page as text", ordered_json("12"), {"batch 2-6 done", "batch 7-11 done", "batch 12-12 done"}, 12},
        {"more than fifty", ordered_json(80), {"batch 47-50 done"}, 50},
        {"no paging", ordered_json(nullptr), {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cloud.setCollectionsPaging(1, c.lastPage);
        const int before = cloud.count("/api/events/PARTY/collections");
        log.clear();
        const std::vector<Collection> list = await(api->listCollections(kEvent, std::nullopt));
        EXPECT_EQ(cloud.count("/api/events/PARTY/collections") - before, c.pages);
        for (const std::string &line : c.batches)
            EXPECT_TRUE(log.contains(QString::fromStdString("[collections] " + line))) << line;
        if (c.pages == 12) {
            // Newest first, the one without a time last, the non-object skipped with a line.
            ASSERT_EQ(list.size(), 12u);
            EXPECT_EQ(list.front().id, "12");
            EXPECT_EQ(list.back().id, "1");
        }
    }
    cloud.setCollectionsPaging(20);
    std::vector<Collection> all = await(api->listCollections(kEvent, std::nullopt));
    ASSERT_EQ(all.size(), 14u);
    EXPECT_EQ(all.back().id, "99");
    EXPECT_TRUE(log.contains(QStringLiteral("[collections] failed to parse item on page 1")));
    const std::vector<Collection> recent = await(api->listCollections(kEvent, qint64(11) * 86'400'000'000));
    QStringList ids;
    for (const Collection &c : recent)
        ids << c.id;
    EXPECT_EQ(ids, (QStringList{"13", "12", "99"}));

    cloud.setRouteFault(QStringLiteral("/api/events/PARTY/collections"), {fake_cloud::Fault::status, 401});
    EXPECT_EQ(failure(api->listCollections(kEvent, std::nullopt)), QuillonApiController::sessionExpired);
    cloud.setRouteFault(QStringLiteral("/api/events/PARTY/collections"), {fake_cloud::Fault::status, 500});
    EXPECT_EQ(failure(api->listCollections(kEvent, std::nullopt)), QStringLiteral("Failed to load collections (500)"));
    cloud.setRouteFault(QStringLiteral("/api/events/PARTY/collections"), {fake_cloud::Fault::status, 200, 0, 1, "[1]"});
    EXPECT_EQ(failure(api->listCollections(kEvent, std::nullopt)), QStringLiteral("Unexpected response format"));
    cloud.setRouteFault(QStringLiteral("/api/events/PARTY/collections"), {fake_cloud::Fault::status, 200, 0, 1, "{}"});
    EXPECT_EQ(failure(api->listCollections(kEvent, std::nullopt)), QStringLiteral("Unexpected response shape (no data array)"));
    cloud.setRouteFault(QStringLiteral("/api/events/PARTY/collections"), {fake_cloud::Fault::status, 200, 0, 1, "{oops"});
    EXPECT_EQ(failure(api->listCollections(kEvent, std::nullopt)), QStringLiteral("Invalid response from server"));
    cloud.setRouteFault(QStringLiteral("/api/events/PARTY/collections"), {fake_cloud::Fault::drop});
    EXPECT_EQ(failure(api->listCollections(kEvent, std::nullopt)), QStringLiteral("No internet connection"));
}

TEST_F(CloudApi, CollectionPhotosGetShareAndDelete) {
    login();
    cloud.addCollection(kEvent, {{"id", "a/b c"}, {"name", "Guest"}});
    cloud.setCollectionsPaging(2);
    cloud.setCollectionPhotos(kEvent, QStringLiteral("a/b c"), {{{"id", 1}}, {{"id", 2}}, {{"id", 3}}});
    const std::vector<ordered_json> inCollection = await(api->listCollectionPhotos(kEvent, QStringLiteral("a/b c")));
    EXPECT_EQ(inCollection.size(), 3u);
    // The id is one encoded path segment.
    EXPECT_EQ(cloud.requests("/api/events/PARTY/photos/").back().target, "/api/events/PARTY/photos/a%2Fb%20c?page=2");

    const std::optional<Collection> found = await(api->getCollection(kEvent, QStringLiteral("a/b c")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Guest");
    log.clear();
    EXPECT_FALSE(await(api->getCollection(kEvent, QStringLiteral("missing"))));
    EXPECT_TRUE(log.lines().isEmpty());
    cloud.setRouteFault(QStringLiteral("/api/events/PARTY/collections/x"), {fake_cloud::Fault::status, 200, 0, 1, "nope"});
    EXPECT_FALSE(await(api->getCollection(kEvent, QStringLiteral("x"))));
    EXPECT_TRUE(log.contains(QStringLiteral("[collections] getCollection(x) failed:")));
    EXPECT_FALSE(await(api->getCollection(kEvent, QStringLiteral(".."))));

    await(api->shareCollection(kEvent, QStringLiteral("a/b c"), QString(), QStringLiteral("+15550100")));
    const fake_cloud::Request share = cloud.requests("/api/events/PARTY/collections/a/b c/share").back();
    EXPECT_EQ(share.body, R"({"phones":"+15550100"})");
    EXPECT_EQ(share.header("Content-Type"), "application/json");
    cloud.setRouteFault(QStringLiteral("/api/events/PARTY/collections/a/b c/share"), {fake_cloud::Fault::status, 403});
    EXPECT_EQ(failure(api->shareCollection(kEvent, QStringLiteral("a/b c"), QStringLiteral("g@x"), std::nullopt)),
              QStringLiteral("Failed to share collection (403)"));
    cloud.setRouteFault(QStringLiteral("/api/events/PARTY/collections/a/b c"), {fake_cloud::Fault::status, 401});
    EXPECT_EQ(failure(api->deleteCollection(kEvent, QStringLiteral("a/b c"))), QuillonApiController::sessionExpired);
    await(api->deleteCollection(kEvent, QStringLiteral("a/b c")));
    EXPECT_EQ(cloud.requests("/api/events/PARTY/collections/a/b c").back().method, "DELETE");
    EXPECT_EQ(failure(api->deleteCollection(kEvent, QStringLiteral("a/b c"))), QStringLiteral("Failed to delete collection (404)"));

    api->clearAuthLocally();
    EXPECT_EQ(failure(api->deleteCollection(kEvent, QStringLiteral("1"))), QStringLiteral("Not authenticated"));
}

TEST_F(CloudApi, TheApiAddressIsHttpsExceptOnThisMachine) {
    for (const char *refused : {"http://api.example.com", "ftp://127.0.0.1", "not an address", "http://10.0.0.1:80"})
        EXPECT_FALSE(failure(api->setApiUrl(QString::fromLatin1(refused))).isEmpty()) << refused;
    EXPECT_EQ(api->apiUrl.value(), cloud.url());
    for (const char *allowed : {"https://api.example.com", "http://localhost:8700", "http://[::1]:8700"})
        EXPECT_TRUE(failure(api->setApiUrl(QString::fromLatin1(allowed))).isEmpty()) << allowed;
    // A stored address that is not allowed falls back to the production one.
    QuillonApiController::configStore(db).put(QStringLiteral("apiUrl"), "http://evil.example.com");
    auto other = await(QuillonApiController::create(db, QStringLiteral("station-1")));
    EXPECT_EQ(other->apiUrl.value(), QuillonApiController::productionApiUrl);
    // setApiUrl drops the stored login and watched list.
    EXPECT_EQ(db.store(QStringLiteral("auth-store")).count(), 0);
}

} // namespace
