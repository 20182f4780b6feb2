// The REST API against curl, route by route: answers and their error texts, the stores and
// controllers behind each route, the JSON content type, the PIN on every route.
#include "api_fixture.h"

#include "controllers/photo_controller.h"
#include "platform/paths.h"
#include "platform/secret_box.h"
#include "printers/printers_windows.h"
#include "server/routes/events_routes.h"
#include "server/routes/router.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <sqlite3.h>

using namespace api_test;
using sources_test::kEvent;
using sources_test::kPrinter;

namespace {

QByteArray operator""_b(const char *text, std::size_t size) { return QByteArray(text, qsizetype(size)); }

// A printer settings blob with a good header: "VWDM", version 1, header 32, its length.
ordered_json blobBytes(bool goodLength) {
    QByteArray blob(40, '\0');
    blob.replace(0, 4, "VWDM");
    qToLittleEndian<quint16>(1, blob.data() + 4);
    qToLittleEndian<quint16>(32, blob.data() + 6);
    qToLittleEndian<quint32>(goodLength ? 40 : 4000, blob.data() + 8);
    ordered_json list = ordered_json::array();
    for (const char c : blob)
        list.push_back(int(quint8(c)));
    return list;
}

} // namespace

class ApiRoutes : public ApiTest {};

TEST_F(ApiRoutes, BodiesHealthAndUnknownPaths) {
    const QByteArray exact = "{\"k\":\"" + QByteArray(102400 - 8, 'a') + "\"}";
    ASSERT_EQ(exact.size(), 102400);
    const QByteArray over = "{\"k\":\"" + QByteArray(102400 - 7, 'a') + "\"}";
    const RouteCase cases[] = {
        {"GET", "/api/health", {}, 200, "", {{"status", "ok"}}},
        {"POST", "/api/health", {}, 404, "Route not found"},
        {"GET", "/api/HEALTH", {}, 404, "Route not found"},
        {"GET", "/api/nothing/here", {}, 404, "Route not found"},
        {"GET", "/api/auth/status/", {}, 404, "Route not found"},
        {"GET", "/api/auth/", {}, 404, "Route not found"},
        // A body of exactly the limit is read; one byte more is refused.
        {"POST", "/api/auth/login", exact, 400, "email is required"},
        {"POST", "/api/auth/login", over, 400, "Request body too large (max 100KB)"},
        {"POST", "/api/auth/login", ""_b, 400, "email is required"},
        {"POST", "/api/auth/login", "[]"_b, 400, "Failed to parse request body"},
        {"POST", "/api/auth/login", "42"_b, 400, "Failed to parse request body"},
        {"POST", "/api/auth/login", "{"_b, 400, "Invalid JSON body"},
        {"POST", "/api/auth/login", "{\"email\": \"\xff\xfe\"}"_b, 400, "Invalid JSON body"},
        {"POST", "/api/auth/login", QByteArray(200, '[') + QByteArray(200, ']'), 400, "Invalid JSON body"},
        {"POST", "/api/auth/login", "{\"email\": 5, \"password\": \"x\"}"_b, 400, "email must be a string"},
    };
    for (const RouteCase &c : cases)
        expectAnswer(c, call(c.method, c.path, c.body));

    // HEAD of a GET route: same status, no body.
    const HttpAnswer head = call("HEAD", "/api/health");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());
    // The health route writes local time without a zone.
    const QString stamp = QString::fromStdString(call("GET", "/api/health").json().value("timestamp", ""));
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?$").match(stamp).hasMatch()) << stamp.toStdString();
}

TEST_F(ApiRoutes, JsonRoutesRefuseOtherContentTypes) {
    const std::pair<const char *, const char *> routes[] = {
        {"POST", "/api/auth/login"},
        {"PUT", "/api/auth/watching/PARTY"},
        {"POST", "/api/auth/search-events"},
        {"PUT", "/api/events/PARTY/autoprint"},
        {"PUT", "/api/events/PARTY/size-overrides"},
        {"PUT", "/api/events/PARTY/mirror-path"},
        {"PUT", "/api/printers/selected"},
        {"PUT", "/api/printers/Second%20Printer/config"},
        {"PUT", "/api/printers/x/margins"},
        {"PUT", "/api/settings/autoprint"},
        {"PUT", "/api/settings/margins"},
        {"PUT", "/api/settings/server"},
        {"PUT", "/api/devices/x/enabled"},
        {"POST", "/api/devices"},
    };
    for (const auto &[method, path] : routes) {
        SCOPED_TRACE(path);
        for (const QString type : {"text/plain", "application/x-www-form-urlencoded"}) {
            const HttpAnswer a = call(method, path, "{\"enabled\": false, \"pin\": \"1234\"}", type);
            EXPECT_EQ(a.status, 415);
            EXPECT_EQ(a.json().value("error", ""), "Content-Type must be application/json");
        }
        EXPECT_EQ(call(method, path, {}, {}).status, 415); // no body and no type
    }
    // Nothing was changed by the refused requests.
    EXPECT_TRUE(print->autoprint.value());
    EXPECT_FALSE(web->hasPinEnabled());
    // A JSON type with parameters is JSON.
    EXPECT_EQ(call("PUT", "/api/settings/autoprint", "{\"enabled\": false}", "Application/JSON; charset=utf-8").status, 200);
    EXPECT_FALSE(print->autoprint.value());
}

TEST_F(ApiRoutes, Auth) {
    // OLD was watched before its event went away.
    events->createExternalEvent(QStringLiteral("Garden party"), QStringLiteral("PARTY"));
    watch(QStringLiteral("OLD"));
    cloud.addEvent(QStringLiteral("PARTY"), QStringLiteral("Garden party"));
    cloud.addEvent(QStringLiteral("PARADE"), QStringLiteral("Spring parade"));
    await(api->refreshUser());
    const ordered_json user = call("GET", "/api/auth/status").json().at("user");
    ASSERT_TRUE(user.is_object());
    EXPECT_EQ(user.value("email", ""), sources_test::kEmail.toStdString());

    const RouteCase cases[] = {
        {"GET", "/api/auth/status", {}, 200, "", {{"isAuthenticated", true}, {"apiUrl", cloud.url().toStdString()}}},
        {"POST", "/api/auth/login", "{\"email\": \"op@example.com\"}", 400, "password is required"},
        {"POST", "/api/auth/login", "{\"email\": \"\", \"password\": \"x\"}", 400, "email is required"},
        {"GET", "/api/auth/watching", {}, 200, "", {{"watching", {"OLD"}}}},
        {"PUT", "/api/auth/watching/PARTY", "{}", 400, "watch (boolean) is required"},
        {"PUT", "/api/auth/watching/PARTY", "{\"watch\": \"yes\"}", 400, "watch must be a boolean"},
        {"PUT", "/api/auth/watching/PARTY", "{\"watch\": 1}", 400, "watch must be a boolean"},
        {"PUT", "/api/auth/watching/PARTY", "{\"watch\": true}", 200, "", {{"success", true}, {"watching", {"OLD", "PARTY"}}}},
        {"PUT", "/api/auth/watching/PARTY", "{\"watch\": true}", 200, "", {{"watching", {"OLD", "PARTY"}}}},
        // Only events the station has are watched.
        {"PUT", "/api/auth/watching/NEVER", "{\"watch\": true}", 404, "Event not found"},
        {"PUT", "/api/auth/watching/NEVER", "{\"watch\": false}", 404, "Event not found"},
        {"PUT", "/api/auth/watching/NOT%20A%20CODE", "{\"watch\": true}", 400, "Invalid event code"},
        {"GET", "/api/auth/watching", {}, 200, "", {{"watching", {"OLD", "PARTY"}}}},
        {"PUT", "/api/auth/watching/OLD", "{\"watch\": true}", 404, "Event not found"},
        {"PUT", "/api/auth/watching/OLD", "{\"watch\": false}", 200, "", {{"watching", {"PARTY"}}}},
        {"PUT", "/api/auth/watching/OLD", "{\"watch\": false}", 404, "Event not found"},
        {"POST", "/api/auth/search-events", "{\"query\": \"\"}", 400, "query is required"},
        {"POST", "/api/auth/search-events", "{\"query\": \"PAR\"}", 200, ""},
        {"POST", "/api/auth/logout", {}, 200, "", {{"success", true}}},
        {"GET", "/api/auth/status", {}, 200, "", {{"isAuthenticated", false}, {"user", nullptr}}},
        {"POST", "/api/auth/search-events", "{\"query\": \"PAR\"}", 401, "Not authenticated"},
        {"POST", "/api/auth/search-events", "{\"query\": \"\"}", 400, "query is required"},
        {"POST", "/api/auth/login", "{\"email\": \"op@example.com\", \"password\": \"wrong\"}", 401, ""},
        {"POST", "/api/auth/login", "{\"email\": \" OP@example.com \", \"password\": \"s3cret pass\"}", 200, "", {{"success", true}}},
        {"GET", "/api/auth/status", {}, 200, "", {{"isAuthenticated", true}}},
    };
    for (const RouteCase &c : cases) {
        const HttpAnswer a = call(c.method, c.path, c.body);
        expectAnswer(c, a);
        if (c.path.endsWith(QLatin1String("search-events")) && c.status == 200) {
            const ordered_json found = a.json().at("events");
            ASSERT_EQ(found.size(), 2u) << a.body.toStdString();
            const ordered_json party = {{"eventcode", "PARTY"}, {"name", "Garden party"}};
            EXPECT_TRUE(found[0] == party || found[1] == party) << a.body.toStdString();
        }
        if (c.path.endsWith(QLatin1String("login")) && c.status == 200) {
            EXPECT_EQ(a.json().at("user").value("email", ""), sources_test::kEmail.toStdString());
        }
    }
    EXPECT_TRUE(api->isAuthenticated.value());
    EXPECT_TRUE(api->watchingEventcodes().value().isEmpty()); // logout forgets the watched list

    // An expired session is a failure of the search, not a missing login.
    cloud.setRouteFault("/api/", fake_cloud::FaultSpec{.status = 401, .times = -1});
    const HttpAnswer expired = call("POST", "/api/auth/search-events", "{\"query\": \"PAR\"}");
    EXPECT_EQ(expired.status, 500);
    EXPECT_EQ(expired.json().value("error", ""), "Search failed: Exception: Session expired. Please log in again.");
    // A logout the cloud never hears of fails and keeps the login.
    cloud.clearFaults();
    await(api->setApiUrl(QStringLiteral("http://127.0.0.1:%1").arg(testing_support::freeLoopbackPort())));
    const HttpAnswer logout = call("POST", "/api/auth/logout");
    EXPECT_EQ(logout.status, 500);
    EXPECT_TRUE(QString::fromStdString(logout.json().value("error", "")).startsWith("Logout failed: ")) << logout.body.toStdString();
    EXPECT_TRUE(api->isAuthenticated.value());
}

TEST_F(ApiRoutes, EventsAndTheirSettings) {
    events->createExternalEvent(QStringLiteral("Garden party"), kEvent);
    events->createExternalEvent(QStringLiteral("Other"), QStringLiteral("OTHER"));
    events->update(kEvent, {{"photos", 7}});
    events->refresh();
    const Store autoprint = db.store(PhotoController::autoprintConfigStore);
    const Store overrides = db.store(PhotoController::sizeOverridesStore);
    const QString home = QDir::homePath();
    QTemporaryDir mirror(home + QStringLiteral("/Pictures-XXXXXX"));
    ASSERT_TRUE(mirror.isValid());
    // Folders a copied photo could turn into a start-up or configuration file, system and
    // memory-backed folders, and the station's own data.
    const QString hidden = home + QStringLiteral("/.config/autostart");
    ASSERT_TRUE(QDir().mkpath(hidden));
    const QString homeLink = mirror.path() + QStringLiteral("/home-link");
    ASSERT_TRUE(QFile::link(home, homeLink));
    const QString etcLink = mirror.path() + QStringLiteral("/etc-link");
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc"), etcLink));
    const QString eventFolder = dataFolder() + QStringLiteral("/PARTY");
    ASSERT_TRUE(QDir().mkpath(eventFolder));
    QTemporaryDir outsideHome;
    const QString dotted = mirror.path() + QStringLiteral("/Fotos..2026");
    ASSERT_TRUE(QDir().mkpath(dotted));
    auto mirrorBody = [](const QString &path) { return ("{\"mirrorPath\": \"" + path + "\"}").toUtf8(); };
    const std::string refusedFolder = refusedMirrorFolderText().toStdString();
    // Size overrides whose JSON text takes `bytes`: "<n>x1" -> "1x1", the last target
    // padded with leading zeros to the exact size.
    auto overridesOf = [](std::size_t bytes) {
        ordered_json record = ordered_json::object();
        std::size_t size = 2; // {}
        for (int n = 1;; ++n) {
            const std::string key = std::to_string(n) + "x1";
            const std::size_t framing = (record.empty() ? 0 : 1) + key.size() + 5; // ,"<key>":""
            if (size + framing + 3 + 32 > bytes) {
                record[key] = "1x" + std::string(bytes - size - framing - 3, '0') + "1";
                break;
            }
            record[key] = "1x1";
            size += framing + 3;
        }
        EXPECT_EQ(record.dump().size(), bytes);
        return QByteArray::fromStdString(ordered_json{{"overrides", record}}.dump());
    };

    const ordered_json defaults = {{"enabledTypes", {"photo", "ai-photo", "layout"}}, {"additionalCopies", 0}};
    const RouteCase cases[] = {
        {"GET", "/api/events/NOPE", {}, 404, "Event not found"},
        {"GET", "/api/events/PARTY/autoprint", {}, 200, "", {{"config", defaults}}},
        {"PUT", "/api/events/PARTY/autoprint", "{}", 400, "enabledTypes or additionalCopies required"},
        {"PUT", "/api/events/PARTY/autoprint", "{\"enabledTypes\": null}", 400, "enabledTypes must be an array"},
        {"PUT", "/api/events/PARTY/autoprint", "{\"enabledTypes\": \"photo\"}", 400, "enabledTypes must be an array"},
        {"PUT", "/api/events/PARTY/autoprint", "{\"additionalCopies\": 1.5}", 400, "additionalCopies must be an integer"},
        {"PUT", "/api/events/PARTY/autoprint", "{\"enabledTypes\": [1]}", 400, "enabledTypes must be an array of strings"},
        {"PUT", "/api/events/PARTY/autoprint", "{\"enabledTypes\": [\"photo\", \"video\"]}", 400,
         "Invalid type: video. Valid types: {photo, ai-photo, layout}"},
        {"PUT", "/api/events/PARTY/autoprint", "{\"enabledTypes\": [], \"additionalCopies\": 11}", 400,
         "additionalCopies must be between 0 and 10"},
        {"PUT", "/api/events/PARTY/autoprint", "{\"additionalCopies\": -1}", 400, "additionalCopies must be between 0 and 10"},
        {"PUT", "/api/events/PARTY/autoprint", "{\"additionalCopies\": 2}", 200, "", {{"config", {{"additionalCopies", 2}}}}},
        {"PUT", "/api/events/PARTY/autoprint", "{\"enabledTypes\": [\"layout\", \"photo\"]}", 200, "",
         {{"config", {{"additionalCopies", 2}, {"enabledTypes", {"layout", "photo"}}}}}},
        {"PUT", "/api/events/PARTY/size-overrides", "{}", 400, "overrides object is required"},
        {"PUT", "/api/events/PARTY/size-overrides", "{\"overrides\": null}", 400, "overrides must be an object"},
        {"PUT", "/api/events/PARTY/size-overrides", overridesOf(64 * 1024), 200, "", {{"success", true}}},
        {"PUT", "/api/events/PARTY/size-overrides", overridesOf(64 * 1024 + 1), 400, "overrides must not exceed 64 KiB"},
        // Each key and each target is a size: one entry that is not refuses the whole change.
        {"PUT", "/api/events/PARTY/size-overrides", "{\"overrides\": {\"1200x1800\": \"1800x1200:r\", \"1x1\": 5}}", 400,
         "Size override \"1x1\" must be \"WxH\" or \"WxH:r\", not 5"},
        {"PUT", "/api/events/PARTY/size-overrides", "{\"overrides\": {\"1200x1800\": \"big\"}}", 400,
         "Size override \"1200x1800\" must be \"WxH\" or \"WxH:r\", not \"big\""},
        {"PUT", "/api/events/PARTY/size-overrides", "{\"overrides\": {\"1200x1800\": \"0x1800\"}}", 400,
         "Size override \"1200x1800\" must be \"WxH\" or \"WxH:r\", not \"0x1800\""},
        {"PUT", "/api/events/PARTY/size-overrides", "{\"overrides\": {\"1200x1800\": \"1200x1800x2\"}}", 400,
         "Size override \"1200x1800\" must be \"WxH\" or \"WxH:r\", not \"1200x1800x2\""},
        {"PUT", "/api/events/PARTY/size-overrides", "{\"overrides\": {\"1200x1800\": null}}", 400,
         "Size override \"1200x1800\" must be \"WxH\" or \"WxH:r\", not null"},
        {"PUT", "/api/events/PARTY/size-overrides", "{\"overrides\": {\"photo\": \"1200x1800\"}}", 400,
         "Size override key \"photo\" is not \"WxH\" or \"WxH:r\""},
        {"PUT", "/api/events/PARTY/size-overrides", "{\"overrides\": {\"-5x100\": \"1200x1800\"}}", 400,
         "Size override key \"-5x100\" is not \"WxH\" or \"WxH:r\""},
        {"PUT", "/api/events/PARTY/size-overrides", "{\"overrides\": {\"1200x1800\": \"1800x1200:r\"}}", 200, "", {{"success", true}}},
        {"GET", "/api/events/PARTY/size-overrides", {}, 200, "", {{"overrides", {{"1200x1800", "1800x1200:r"}}}}},
        {"PUT", "/api/events/PARTY/mirror-path", "{\"mirrorPath\": \"photos/mirror\"}", 400, "Invalid path: must be an absolute path"},
        {"PUT", "/api/events/PARTY/mirror-path", "{\"mirrorPath\": \"C:\\\\photos\"}", 400, "Invalid path: must be an absolute path"},
        {"PUT", "/api/events/PARTY/mirror-path", "{\"mirrorPath\": \"/tmp/a/../b\"}", 400, "Invalid path: path traversal not allowed"},
        {"PUT", "/api/events/PARTY/mirror-path", "{\"mirrorPath\": \"/no/such/folder\"}", 400, "Directory does not exist"},
        {"PUT", "/api/events/PARTY/mirror-path", "{\"mirrorPath\": 5}", 400, "mirrorPath must be a string"},
        {"PUT", "/api/events/PARTY/mirror-path", mirrorBody(dotted + QStringLiteral("/..")), 400,
         "Invalid path: path traversal not allowed"},
        // Two dots inside a name are part of the name.
        {"PUT", "/api/events/PARTY/mirror-path", mirrorBody(dotted), 200, "", {{"success", true}}},
        {"GET", "/api/events/PARTY/mirror-path", {}, 200, "", {{"mirrorPath", dotted.toStdString()}}},
        {"PUT", "/api/events/PARTY/mirror-path", mirrorBody(home), 400, refusedFolder},
        {"PUT", "/api/events/PARTY/mirror-path", mirrorBody(home + QLatin1Char('/')), 400, refusedFolder},
        {"PUT", "/api/events/PARTY/mirror-path", mirrorBody(hidden), 400, refusedFolder},
        {"PUT", "/api/events/PARTY/mirror-path", mirrorBody(homeLink), 400, refusedFolder},
        {"PUT", "/api/events/PARTY/mirror-path", mirrorBody("/"), 400, refusedFolder},
        {"PUT", "/api/events/PARTY/mirror-path", mirrorBody("/etc"), 400, refusedFolder},
        {"PUT", "/api/events/PARTY/mirror-path", mirrorBody(etcLink), 400, refusedFolder},
        {"PUT", "/api/events/PARTY/mirror-path", mirrorBody("/dev/shm"), 400, refusedFolder},
        {"PUT", "/api/events/PARTY/mirror-path", mirrorBody("/sys/kernel"), 400, refusedFolder},
        {"PUT", "/api/events/PARTY/mirror-path", mirrorBody(outsideHome.path()), 400, refusedFolder},
        {"PUT", "/api/events/PARTY/mirror-path", mirrorBody(dataFolder()), 400, refusedFolder},
        {"PUT", "/api/events/PARTY/mirror-path", mirrorBody(eventFolder), 400, refusedFolder},
        {"PUT", "/api/events/PARTY/mirror-path", ("{\"mirrorPath\": \"" + mirror.path() + "\"}").toUtf8(), 200, "", {{"success", true}}},
        {"GET", "/api/events/PARTY/mirror-path", {}, 200, "", {{"mirrorPath", mirror.path().toStdString()}}},
        // Settings of an event the list does not hold can be read; only events the station
        // has take settings, and a code that can name no event is refused as such.
        {"GET", "/api/events/LATER/mirror-path", {}, 200, "", {{"mirrorPath", nullptr}}},
        {"PUT", "/api/events/LATER/size-overrides", "{\"overrides\": {}}", 404, "Event not found"},
        {"PUT", "/api/events/LATER/autoprint", "{\"additionalCopies\": 2}", 404, "Event not found"},
        {"PUT", "/api/events/LATER/mirror-path", mirrorBody(mirror.path()), 404, "Event not found"},
        {"PUT", "/api/events/BAD%21CODE/size-overrides", "{\"overrides\": {}}", 400, "Invalid event code"},
        {"PUT", "/api/events/.hidden/autoprint", "{\"additionalCopies\": 2}", 400, "Invalid event code"},
        {"PUT", "/api/events/%2E%2E/mirror-path", mirrorBody(mirror.path()), 400, "Invalid event code"},
    };
    for (const RouteCase &c : cases)
        expectAnswer(c, call(c.method, c.path, c.body));
    // The refused updates wrote nothing: only the two good ones are in the store.
    EXPECT_EQ(autoprint.get(kEvent)->dump(), R"({"additionalCopies":2,"enabledTypes":["layout","photo"]})");
    EXPECT_EQ(autoprint.count(), 1);
    EXPECT_EQ(overrides.count(), 1);
    EXPECT_FALSE(photos->getMirrorPath(QStringLiteral("LATER")));
    EXPECT_EQ(photos->getMirrorPath(kEvent), mirror.path());

    const HttpAnswer list = call("GET", "/api/events");
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(list.json().value("count", -1), 2);
    const ordered_json party = list.json().at("events").at(0).is_object() && list.json().at("events")[0].value("eventcode", "") == "PARTY"
                                   ? list.json().at("events")[0]
                                   : list.json().at("events")[1];
    EXPECT_EQ(party.value("name", ""), "Garden party");
    EXPECT_EQ(party.value("photos", -1), 7);

    const ordered_json one = call("GET", "/api/events/PARTY").json();
    EXPECT_EQ(one.at("event").value("eventcode", ""), "PARTY");
    EXPECT_EQ(one.at("settings").dump(),
              ordered_json({{"mirrorPath", mirror.path().toStdString()},
                            {"sizeOverrides", {{"1200x1800", "1800x1200:r"}}},
                            {"autoprintConfig", {{"additionalCopies", 2}, {"enabledTypes", {"layout", "photo"}}}}})
                  .dump());
    EXPECT_EQ(call("GET", "/api/events/OTHER").json().at("settings").at("autoprintConfig"), defaults);

    // An empty path removes the mirror folder.
    expectAnswer({"PUT", "/api/events/PARTY/mirror-path", "{\"mirrorPath\": \"\"}", 200, "", {{"success", true}}},
                 call("PUT", "/api/events/PARTY/mirror-path", "{\"mirrorPath\": \"\"}"));
    EXPECT_FALSE(photos->getMirrorPath(kEvent));

    // Deleting: the event and its settings are gone; an unknown one is not found.
    expectAnswer({"DELETE", "/api/events/NOPE", {}, 404, "Event not found"}, call("DELETE", "/api/events/NOPE"));
    expectAnswer({"DELETE", "/api/events/PARTY", {}, 200, "", {{"success", true}}}, call("DELETE", "/api/events/PARTY"));
    EXPECT_FALSE(db.store(EventsController::storeName).contains(kEvent));
    EXPECT_FALSE(autoprint.contains(kEvent));
    EXPECT_FALSE(overrides.contains(kEvent));
    EXPECT_EQ(call("GET", "/api/events").json().value("count", -1), 1);
}

// The routes of one event find it among all the station's events, not only in the page the
// events screen last loaded; the list keeps answering that page with the store's count.
TEST_F(ApiRoutes, SingleEventRoutesSeeEveryEventNotOnlyTheScreensPage) {
    const qint64 firstPhotoMs = 1'700'000'000'000;
    for (int i = 0; i < 20; ++i) {
        const QString code = QStringLiteral("EV%1").arg(i, 2, 10, QLatin1Char('0'));
        events->createExternalEvent(QStringLiteral("Event %1").arg(i), code);
        events->update(code, {{"lastPhoto", firstPhotoMs + i * 1000}});
    }
    events->get(10, 0); // the screen's first page: the ten newest, EV19 down to EV10
    ASSERT_EQ(events->events.value()->size(), 10u);
    auto summary = [&](int i) {
        return ordered_json{{"eventcode", QStringLiteral("EV%1").arg(i, 2, 10, QLatin1Char('0')).toStdString()},
                            {"name", QStringLiteral("Event %1").arg(i).toStdString()},
                            {"photos", 0},
                            {"lastPhoto", apiTimestamp(QDateTime::fromMSecsSinceEpoch(firstPhotoMs + i * 1000)).toStdString()}};
    };
    const ordered_json defaults = {{"enabledTypes", {"photo", "ai-photo", "layout"}}, {"additionalCopies", 0}};
    const ordered_json noSettings = {{"mirrorPath", nullptr}, {"sizeOverrides", ordered_json::object()}, {"autoprintConfig", defaults}};
    const RouteCase cases[] = {
        {"GET", "/api/events/EV15", {}, 200, "", {{"event", summary(15)}, {"settings", noSettings}}},
        {"GET", "/api/events/EV03", {}, 200, "", {{"event", summary(3)}, {"settings", noSettings}}},
        {"PUT", "/api/events/EV03/size-overrides", "{\"overrides\": {\"1200x1800\": \"1500x2100\"}}", 200, "", {{"success", true}}},
        {"GET", "/api/events/EV03", {}, 200, "",
         {{"settings", {{"mirrorPath", nullptr}, {"sizeOverrides", {{"1200x1800", "1500x2100"}}}, {"autoprintConfig", defaults}}}}},
        {"DELETE", "/api/events/EV03", {}, 200, "", {{"success", true}}},
        {"GET", "/api/events/EV03", {}, 404, "Event not found"},
        {"DELETE", "/api/events/EV03", {}, 404, "Event not found"},
        {"DELETE", "/api/events/BAD%21CODE", {}, 400, "Invalid event code"},
        {"DELETE", "/api/events/EV12", {}, 200, "", {{"success", true}}},
    };
    for (const RouteCase &c : cases)
        expectAnswer(c, call(c.method, c.path, c.body));
    EXPECT_FALSE(db.store(EventsController::storeName).contains(QStringLiteral("EV03")));
    EXPECT_FALSE(db.store(PhotoController::sizeOverridesStore).contains(QStringLiteral("EV03")));
    // The list is still the page the screen asked for, over the events that are left.
    const ordered_json list = call("GET", "/api/events").json();
    ASSERT_EQ(list.at("events").size(), 10u) << list.dump();
    EXPECT_EQ(list.at("events")[0], summary(19));
    EXPECT_EQ(list.at("events")[9], summary(9)); // EV12 is gone from the page
    EXPECT_EQ(list.value("count", -1), 18);
}

// What an event's photos print on follows its overrides as accepted: a refused change
// keeps the override in force before it, and a stored entry that cannot be used is left
// out alone, so the other overrides still hold.
TEST_F(ApiRoutes, APrintAfterARefusedOverrideChangeUsesTheSizeSetBefore) {
    events->createExternalEvent(QStringLiteral("Garden party"), kEvent);
    channel.sizes[kPrinter] = {{QStringLiteral("4x6"), 1, 101.6, 152.4}, {QStringLiteral("5x7"), 2, 127.0, 177.8}};
    const PrintSize fourBySix(QStringLiteral("4x6"), QStringLiteral("1"), 101.6, 152.4);
    const PrintSize fiveBySeven(QStringLiteral("5x7"), QStringLiteral("2"), 127.0, 177.8);
    print->printSizes.setReady(PrintSizesByMode{{PrintMode::normal, {fourBySix, fiveBySeven}}, {PrintMode::strip, {fourBySix}}});
    ASSERT_TRUE(QDir().mkpath(eventFolder()));
    Photo photo;
    photo.id = photo.fileId = QStringLiteral("tall");
    photo.eventcode = kEvent;
    photo.path = eventFolder() + QStringLiteral("/tall.jpg");
    photo.width = 1200;
    photo.height = 1800;
    photo.imageType = QStringLiteral("photo");
    QFile file(*photo.path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(fake_cloud::jpeg(1200, 1800, 1));
    file.close();
    ASSERT_TRUE(photos->addPhoto(photo));
    // As the event's photos view prints: with the event's overrides as the photo controller reads them.
    auto printedSize = [&] {
        channel.prints.clear();
        PrintRoadOptions options;
        options.manual = true;
        options.sizeOverrides = photos->getSizeOverrides(kEvent);
        const std::vector<Photo> one{photo};
        EXPECT_EQ(await(print->print(one, 1, options)).sent, 1);
        return record(photo.fileId)["last_print_size"].get<std::string>();
    };
    const QString put = QStringLiteral("/api/events/PARTY/size-overrides");
    ASSERT_EQ(printedSize(), "4x6");
    ASSERT_EQ(call("PUT", put, R"({"overrides": {"1200x1800": "1500x2100"}})").status, 200);
    EXPECT_EQ(printedSize(), "5x7");
    ASSERT_EQ(channel.prints.size(), 1);
    EXPECT_EQ(channel.prints[0].image.size(), QSize(1500, 2100));

    // Refused: nothing of it is stored, the 5x7 override holds.
    const HttpAnswer refused = call("PUT", put, R"({"overrides": {"1800x1200": "2100x1500", "1200x1800": "5x7 please"}})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json().value("error", ""), R"(Size override "1200x1800" must be "WxH" or "WxH:r", not "5x7 please")");
    EXPECT_EQ(printedSize(), "5x7");

    // A record holding an unusable entry (written before the check, or by hand) loses only
    // that entry, with a line, for prints and for the API alike.
    db.store(PhotoController::sizeOverridesStore).put(kEvent, ordered_json{{"1800x1200", 4}, {"1200x1800", "1500x2100"}});
    EXPECT_EQ(printedSize(), "5x7");
    EXPECT_TRUE(log.contains(QStringLiteral(R"(Ignored a size override of PARTY: Size override "1800x1200" must be "WxH" or "WxH:r", not 4)")));
    expectAnswer({"GET", put, {}, 200, "", {{"overrides", {{"1200x1800", "1500x2100"}}}}}, call("GET", put));
}

// Every write route reads its fields through the shared body reader: a value of the wrong
// kind answers 400 naming the key, and nothing of the request is stored.
TEST_F(ApiRoutes, EveryWriteRouteRefusesAValueOfTheWrongKindNamingItsKey) {
    events->createExternalEvent(QStringLiteral("Garden party"), kEvent);
    Device listed;
    listed.id = QStringLiteral("ipad-1");
    listed.name = QStringLiteral("Booth iPad");
    listed.host = QStringLiteral("192.168.7.20");
    devices->add(listed);
    photos->setSizeOverride(kEvent, QStringLiteral("1200x1800"), QStringLiteral("1500x2100"));
    MarginConfig margins;
    margins.topMm = 2.0;
    print->defaultMargins.set(margins);
    const QString config = QStringLiteral("/api/printers/Second%20Printer/config");
    const RouteCase cases[] = {
        {"POST", "/api/auth/login", R"({"email": 5, "password": "x"})", 400, "email must be a string"},
        {"POST", "/api/auth/login", R"({"email": "op@example.com", "password": true})", 400, "password must be a string"},
        {"PUT", "/api/auth/watching/PARTY", R"({"watch": "yes"})", 400, "watch must be a boolean"},
        {"POST", "/api/auth/search-events", R"({"query": ["PAR"]})", 400, "query must be a string"},
        {"PUT", "/api/events/PARTY/autoprint", R"({"enabledTypes": "photo"})", 400, "enabledTypes must be an array"},
        {"PUT", "/api/events/PARTY/autoprint", R"({"additionalCopies": "2"})", 400, "additionalCopies must be an integer"},
        {"PUT", "/api/events/PARTY/size-overrides", R"({"overrides": ["1200x1800"]})", 400, "overrides must be an object"},
        {"PUT", "/api/events/PARTY/size-overrides", R"({"overrides": {"1200x1800": {"to": "1x1"}}})", 400,
         R"(Size override "1200x1800" must be "WxH" or "WxH:r", not {"to":"1x1"})"},
        {"PUT", "/api/events/PARTY/mirror-path", R"({"mirrorPath": false})", 400, "mirrorPath must be a string"},
        {"PUT", "/api/printers/selected", R"({"name": {"printer": "Second Printer"}})", 400, "name must be a string"},
        {"PUT", config, R"({"options": "1/normal"})", 400, "options must be an object"},
        {"PUT", config, R"({"options": {"1/normal": {"page-top": [1]}}})", 400, R"(Option "1/normal": "page-top" is not a number: [1])"},
        {"PUT", config, R"({"disabledSizes": {"1": "normal"}})", 400, "disabledSizes must be an array"},
        {"PUT", config, R"({"rotatePortrait": "false"})", 400, "rotatePortrait must be a boolean"},
        {"PUT", "/api/printers/anything/margins", R"({"margins": "x"})", 400, "margins must be an object"},
        {"PUT", "/api/printers/anything/margins", R"({"margins": [1, 2]})", 400, "margins must be an object"},
        {"PUT", "/api/settings/margins", R"({"margins": "x"})", 400, "margins must be an object"},
        {"PUT", "/api/settings/margins", R"({"margins": 5})", 400, "margins must be an object"},
        {"PUT", "/api/settings/margins", R"({"margins": {"leftMm": true}})", 400, R"("leftMm": expected num, got bool)"},
        {"PUT", "/api/settings/autoprint", R"({"enabled": 0})", 400, "enabled must be a boolean"},
        {"PUT", "/api/settings/server", R"({"pin": 2468})", 400, "pin must be a string"},
        {"PUT", "/api/settings/server", R"({"port": true})", 400, "Invalid port number"},
        {"PUT", "/api/devices/ipad-1/enabled", R"({"enabled": "false"})", 400, "enabled must be a boolean"},
        {"POST", "/api/devices", R"({"host": ["10.0.0.5"]})", 400, "host must be a string"},
        {"POST", "/api/devices", R"({"host": "10.0.0.5", "name": 5})", 400, "name must be a string"},
        {"POST", "/api/devices", R"({"host": "10.0.0.5", "port": "web"})", 400, "port must be an integer"},
        {"POST", "/api/devices", R"({"host": "10.0.0.5", "port": true})", 400, "port must be an integer"},
        {"POST", "/api/devices", R"({"host": "10.0.0.5", "port": [6000]})", 400, "port must be an integer"},
        {"POST", "/api/devices", R"({"host": "10.0.0.5", "port": 6000.0})", 400, "port must be an integer"},
    };
    for (const RouteCase &c : cases)
        expectAnswer(c, call(c.method, c.path, c.body));
    // Nothing changed.
    EXPECT_EQ(print->defaultMargins.value(), margins);
    EXPECT_TRUE(print->autoprint.value());
    EXPECT_FALSE(web->hasPinEnabled());
    EXPECT_TRUE(devices->isEnabled(QStringLiteral("ipad-1")));
    EXPECT_EQ(devices->devices.value().size(), 1u);
    EXPECT_FALSE(api->isWatching(kEvent));
    EXPECT_EQ(photos->getSizeOverrides(kEvent), (QMap<QString, QString>{{"1200x1800", "1500x2100"}}));
    EXPECT_FALSE(db.store(PhotoController::autoprintConfigStore).contains(kEvent));
    EXPECT_FALSE(photos->getMirrorPath(kEvent));
    EXPECT_EQ(db.store(printerOptionsStore).count(), 0);
    EXPECT_FALSE(db.store(printerRotatePortraitStore).contains(kSecondPrinter));
    EXPECT_EQ(print->selectedPrinter.value()->name, kPrinter);
}

// The list's answer is kept between requests; after every change of photos or events it
// must read exactly as one built afresh by a router that never answered before.
TEST_F(ApiRoutes, TheKeptEventListFollowsPhotosAndEvents) {
    events->createExternalEvent(QStringLiteral("Garden party"), kEvent);
    events->createExternalEvent(QStringLiteral("Other"), QStringLiteral("OTHER"));
    auto photo = [](const QString &id, const QString &code) {
        Photo p;
        p.id = p.fileId = p.address = id;
        p.eventcode = code;
        return p;
    };
    auto fresh = [&] {
        http::Request request("GET", "/");
        const http::Response answer = await(eventsRoutes(*events, *photos, db)(request));
        return answer.body();
    };
    struct Step {
        const char *what;
        std::function<void()> change;
        int count;
    };
    const Step steps[] = {
        {"nothing changed", [] {}, 2},
        {"three photos added", [&] {
             for (const char *id : {"p1", "p2", "p3"})
                 ASSERT_TRUE(photos->addPhoto(photo(QLatin1String(id), kEvent)));
         }, 2},
        {"a photo of the other event", [&] { ASSERT_TRUE(photos->addPhoto(photo(QStringLiteral("o1"), QStringLiteral("OTHER")))); }, 2},
        {"a photo deleted", [&] { photos->deletePhoto(*photos->getPhoto(QStringLiteral("p2"))); }, 2},
        {"an event deleted", [&] { ASSERT_EQ(call("DELETE", "/api/events/OTHER").status, 200); }, 1},
        {"an event made", [&] { events->createExternalEvent(QStringLiteral("Late"), QStringLiteral("LATE")); }, 2},
    };
    QByteArray before;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Twice: the first may build the answer, the second is the kept one.
        for (int i = 0; i < 2; ++i) {
            const HttpAnswer list = call("GET", "/api/events");
            ASSERT_EQ(list.status, 200);
            EXPECT_EQ(list.body, fresh());
            EXPECT_EQ(list.json().value("count", -1), step.count);
        }
        const QByteArray now = call("GET", "/api/events").body;
        if (!before.isNull()) {
            EXPECT_NE(now, before) << "the change did not show"; // a photo count, a last photo or an event
        }
        before = now;
    }
}

TEST_F(ApiRoutes, Printers) {
    db.store(printerDisabledSizesStore).put(kSecondPrinter, ordered_json{"3/strip", "2/normal"});
    const RouteCase cases[] = {
        {"GET", "/api/printers/selected", {}, 200, "",
         {{"printer", {{"name", "Station Printer"}, {"isDefault", false}, {"status", "connected"}}}}},
        {"PUT", "/api/printers/selected", "{}", 400, "name is required"},
        {"PUT", "/api/printers/selected", "{\"name\": \"\"}", 400, "name is required"},
        {"PUT", "/api/printers/selected", "{\"name\": \"Nope\"}", 404, "Printer not found"},
        {"PUT", "/api/printers/selected", "{\"name\": 7}", 400, "name must be a string"},
        {"PUT", "/api/printers/selected", "{\"name\": \"Second Printer\"}", 200, "", {{"success", true}}},
        {"POST", "/api/printers/refresh", {}, 200, "", {{"success", true}, {"count", 2}}},
        {"GET", "/api/printers/Nope/sizes", {}, 404, "Printer not found"},
        {"GET", "/api/printers/Nope/config", {}, 404, "Printer not found"},
        {"PUT", "/api/printers/Nope/config", "{}", 404, "Printer not found"},
        {"POST", "/api/printers/Nope/config/export", {}, 404, "Printer not found"},
    };
    for (const RouteCase &c : cases)
        expectAnswer(c, call(c.method, c.path, c.body));
    ASSERT_TRUE(print->selectedPrinter.value());
    EXPECT_EQ(print->selectedPrinter.value()->name, kSecondPrinter);

    const HttpAnswer list = call("GET", "/api/printers");
    EXPECT_EQ(list.json().dump(),
              R"({"printers":[{"name":"Station Printer","isDefault":false,"status":"connected","isSelected":false},)"
              R"({"name":"Second Printer","isDefault":false,"status":"connected","isSelected":true}]})");

    const HttpAnswer sizes = call("GET", "/api/printers/Second%20Printer/sizes");
    ASSERT_EQ(sizes.status, 200) << sizes.body.toStdString();
    EXPECT_EQ(sizes.json().dump(),
              R"({"sizes":[{"name":"1","displayName":"4x6","width":101.6,"height":152.4,"orientation":"portrait","normalEnabled":true,"stripEnabled":true},)"
              R"({"name":"2","displayName":"6x8","width":152.4,"height":203.2,"orientation":"portrait","normalEnabled":false,"stripEnabled":true},)"
              R"({"name":"3","displayName":"Strip","width":152.4,"height":50.8,"orientation":"landscape","normalEnabled":true,"stripEnabled":false}]})");
    // A driver that does not answer is a failure of the route.
    channel.failSizes << kSecondPrinter;
    EXPECT_EQ(call("GET", "/api/printers/Second%20Printer/sizes").status, 500);
}

TEST_F(ApiRoutes, PrinterConfigurationAndMargins) {
    const QString config = QStringLiteral("/api/printers/Second%20Printer/config");
    const Store options = db.store(printerOptionsStore);
    options.put(kPrinter + QStringLiteral("/1/normal"), ordered_json{{"other", true}}); // another printer's
    const ordered_json goodBlob = blobBytes(true);
    const QByteArray body = QByteArray::fromStdString(
        ordered_json{{"options", {{"1/normal", {{"scale", 3}, {"configuration", goodBlob}}},
                                  {"2/normal", {{"scale", 1}, {"configuration", blobBytes(false)}}},
                                  {"3/strip", {{"configuration", "not bytes"}}}}},
                     {"disabledSizes", {"2/strip"}},
                     {"rotateLandscape", true}}
            .dump());
    const RouteCase cases[] = {
        {"PUT", config, "{\"options\": []}", 400, "options must be an object"},
        {"PUT", config, body, 200, "", {{"success", true}}},
        {"PUT", config, "{\"options\": {\"2/normal\": null, \"2/strip\": {\"a\": 1}, \"3/normal\": 5}}", 400,
         "options values must be objects or null"},
        {"PUT", config, "{\"disabledSizes\": \"2/strip\"}", 400, "disabledSizes must be an array"},
        {"PUT", config, "{\"disabledSizes\": [2]}", 400, "disabledSizes must be an array of strings"},
        {"PUT", config, "{\"rotateLandscape\": \"true\"}", 400, "rotateLandscape must be a boolean"},
        {"PUT", config, "{\"rotatePortrait\": 1}", 400, "rotatePortrait must be a boolean"},
        {"PUT", config, "", 200, "", {{"success", true}}},
        // Margin values that would fail every print of the size: nothing of the request is
        // stored, not even its valid parts.
        {"PUT", config, "{\"options\": {\"2/strip\": {\"a\": 1}, \"1/strip\": {\"page-top\": \"wide\"}}, \"rotatePortrait\": true}",
         400, "Option \"1/strip\": \"page-top\" is not a number: wide"},
        {"PUT", config, "{\"options\": {\"1/strip\": {\"page-left\": -1e308}}}", 400,
         "Option \"1/strip\": \"page-left\" -1e+308 mm is outside 0 to 50 mm"},
        {"PUT", config, "{\"options\": {\"1/strip\": {\"bleed-vertical\": 1.7, \"bleed-horizontal\": \"2\", \"offset-x\": 1.8}}}", 400,
         "Option \"1/strip\": \"offset-x\" 1.8 mm is outside -1.7 to 1.7 mm (the smaller bleed)"},
        {"PUT", config, "{\"options\": {\"1/strip\": {\"scale\": 10001}}}", 400,
         "Option \"1/strip\": \"scale\" 10001 px is outside -10000 to 10000 px"},
    };
    testing_support::LogCapture log;
    for (const RouteCase &c : cases)
        expectAnswer(c, call(c.method, c.path, c.body));

    // The good blob is kept; the one whose length is wrong and the one that is no bytes
    // are left out with a log line; the rest of their records stays.
    const HttpAnswer read = call("GET", config);
    ASSERT_EQ(read.status, 200);
    ordered_json answer = read.json();
    const ordered_json readOptions = answer.at("options");
    // A refused request writes none of its parts.
    EXPECT_EQ(readOptions.size(), 3u) << read.body.toStdString();
    EXPECT_EQ(readOptions.value("1/normal", ordered_json()), (ordered_json{{"scale", 3}, {"configuration", goodBlob}}));
    EXPECT_EQ(readOptions.value("2/normal", ordered_json()), (ordered_json{{"scale", 1}}));
    EXPECT_EQ(readOptions.value("3/strip", ordered_json()), ordered_json::object());
    answer["options"] = nullptr;
    EXPECT_EQ(answer.dump(), R"({"printer":"Second Printer","options":null,"disabledSizes":["2/strip"],"rotateLandscape":true,"rotatePortrait":false})");
    EXPECT_TRUE(log.contains(QStringLiteral("[printers] Ignored the printer settings of Second Printer/2/normal")));
    EXPECT_TRUE(log.contains(QStringLiteral("[printers] Ignored the printer settings of Second Printer/3/strip")));
    EXPECT_TRUE(options.contains(kPrinter + QStringLiteral("/1/normal")));

    // Default margins, under any printer name and under the settings.
    const RouteCase margins[] = {
        {"PUT", "/api/printers/anything/margins", "{}", 400, "margins object is required"},
        {"PUT", "/api/printers/anything/margins", "{\"margins\": {\"topMm\": \"2\"}}", 400,
         "\"topMm\": expected num, got string"},
        // Pixels are whole numbers: a fraction is refused, not cut.
        {"PUT", "/api/settings/margins", "{\"margins\": {\"scalePixels\": 1.5}}", 400, "\"scalePixels\" is not a whole number: 1.5"},
        {"PUT", "/api/printers/anything/margins", "{\"margins\": {\"offsetXPixels\": -0.25}}", 400,
         "\"offsetXPixels\" is not a whole number: -0.25"},
        {"PUT", "/api/printers/anything/margins", "{\"margins\": {\"topMm\": -1e308}}", 400,
         "\"page-top\" -1e+308 mm is outside 0 to 50 mm"},
        // Beyond what any whole number holds: out of range like the rest.
        {"PUT", "/api/settings/margins", "{\"margins\": {\"scalePixels\": 1e30}}", 400, "\"scalePixels\": pixel value out of range"},
        {"PUT", "/api/printers/anything/margins", "{\"margins\": {\"offsetYPixels\": -1e30}}", 400,
         "\"offsetYPixels\": pixel value out of range"},
        {"PUT", "/api/settings/margins", "{\"margins\": {\"bleedHorizontalMm\": 10.5}}", 400,
         "\"bleed-horizontal\" 10.5 mm is outside -10 to 10 mm"},
        {"PUT", "/api/settings/margins", "{\"margins\": {\"offsetXMm\": 0.5}}", 400,
         "\"offset-x\" 0.5 mm needs a bleed that is not 0"},
        {"PUT", "/api/printers/anything/margins", "{\"margins\": {\"scalePixels\": 2.0, \"topMm\": 1.5, \"isSimpleMode\": false}}", 200, ""},
        {"GET", "/api/settings/margins", {}, 200, "",
         {{"margins", {{"isSimpleMode", true}, {"scalePixels", 2}, {"offsetXPixels", nullptr}, {"offsetYPixels", nullptr},
                       {"topMm", 1.5}, {"bottomMm", nullptr}, {"leftMm", nullptr}, {"rightMm", nullptr},
                       {"bleedHorizontalMm", nullptr}, {"bleedVerticalMm", nullptr}, {"offsetXMm", nullptr}, {"offsetYMm", nullptr}}}}},
        {"PUT", "/api/settings/margins", "{\"margins\": {}}", 200, ""},
        {"GET", "/api/printers/Nope/margins", {}, 200, ""},
    };
    for (const RouteCase &c : margins)
        expectAnswer(c, call(c.method, c.path, c.body));
    EXPECT_TRUE(print->defaultMargins.value().isEmpty());
    EXPECT_EQ(call("GET", "/api/printers/Nope/margins").json().at("margins").value("isSimpleMode", true), false);
}

TEST_F(ApiRoutes, ExportNamesTheFileSafely) {
    const QString odd = QStringLiteral("Lab: A/B \"x\" 'y'");
    channel.printers << odd;
    await(print->refresh());
    const HttpAnswer a = call("POST", "/api/printers/" + QString::fromLatin1(QUrl::toPercentEncoding(odd)) + "/config/export");
    ASSERT_EQ(a.status, 200) << a.body.toStdString();
    EXPECT_EQ(a.header("Content-Type"), "application/json");
    EXPECT_EQ(a.header("Content-Disposition"), "attachment; filename=\"Lab__A_B_x_y.pcfg\"");
    EXPECT_EQ(a.json().value("printer", ""), odd.toStdString());
    EXPECT_EQ(a.json().value("platform", ""), "linux");
}

TEST_F(ApiRoutes, Settings) {
    const int bound = web->port.value(); // stored by the bind
    const RouteCase cases[] = {
        {"GET", "/api/settings", {}, 200, "",
         {{"autoprint", true}, {"debugMode", false}, {"quickStartSeen", false}, {"server", {{"port", bound}, {"pinEnabled", false}}}}},
        {"GET", "/api/settings/version", {}, 200, "", {{"version", "1.0.0"}, {"build", "32"}}},
        {"PUT", "/api/settings/autoprint", "{}", 400, "enabled is required"},
        {"PUT", "/api/settings/autoprint", "{\"enabled\": \"yes\"}", 400, "enabled must be a boolean"},
        {"PUT", "/api/settings/autoprint", "{\"enabled\": false}", 200, "", {{"success", true}, {"autoprint", false}}},
        {"GET", "/api/settings/autoprint", {}, 200, "", {{"autoprint", false}}},
        {"POST", "/api/settings/quick-start-seen", {}, 200, "", {{"success", true}}},
        {"PUT", "/api/settings/server", "{\"port\": 0}", 400, "Invalid port number"},
        {"PUT", "/api/settings/server", "{\"port\": 65536}", 400, "Invalid port number"},
        {"PUT", "/api/settings/server", "{\"port\": \"web\"}", 400, "Invalid port number"},
        {"PUT", "/api/settings/server", "{\"port\": null}", 400, "Invalid port number"},
        {"PUT", "/api/settings/server", "{\"port\": 8080.5}", 400, "Invalid port number"},
        {"PUT", "/api/settings/server", "{\"pin\": \"123\"}", 400, "PIN must be 4-6 digits"},
        {"PUT", "/api/settings/server", "{\"pin\": \"1234567\"}", 400, "PIN must be 4-6 digits"},
        {"PUT", "/api/settings/server", "{\"pin\": \"12a4\"}", 400, "PIN must be 4-6 digits"},
        {"PUT", "/api/settings/server", "{\"pin\": \"1234\\n\"}", 400, "PIN must be 4-6 digits"},
        {"PUT", "/api/settings/server", "{\"pin\": \"\u0661\u0662\u0663\u0664\"}", 400, "PIN must be 4-6 digits"},
        {"PUT", "/api/settings/server", "{\"pin\": 1234}", 400, "pin must be a string"},
        {"PUT", "/api/settings/server", "{}", 200, "", {{"success", true}}},
        {"PUT", "/api/settings/server", "{\"pin\": \"\"}", 200, "", {{"success", true}}},
        {"GET", "/api/settings/server", {}, 200, "", {{"port", bound}, {"pinEnabled", false}}},
    };
    for (const RouteCase &c : cases)
        expectAnswer(c, call(c.method, c.path, c.body));
    EXPECT_FALSE(print->autoprint.value());
    EXPECT_TRUE(print->quickStartSeen.value());
    EXPECT_FALSE(web->hasPinEnabled());

    // Without a stored port the answer is 8080.
    db.store(WebServerController::settingsStoreName).remove(WebServerController::serverPortKey);
    EXPECT_EQ(call("GET", "/api/settings/server").json().value("port", 0), 8080);

    // A port given as a text of digits is stored and restarts the server; the restart binds
    // the station's ports again and stores the one it bound. This request's own connection
    // closes with the restart.
    testing_support::LogCapture log;
    const HttpAnswer moved = call("PUT", "/api/settings/server", "{\"port\": \"9000\"}");
    EXPECT_EQ(moved.status, 0); // no answer: the connection went with the old server
    ASSERT_TRUE(testing_support::waitUntil([&] { return log.contains(QStringLiteral("Web server stopped")) && web->isRunning.value(); }));
    EXPECT_EQ(web->port.value(), bound);
    EXPECT_EQ(call("GET", "/api/settings/server").json().value("port", 0), bound);
}

// A PIN only holds once it is stored: when it cannot be sealed or written, the answer says
// so and the PIN in force stays as it was (none stays none).
TEST_F(ApiRoutes, APinThatCannotBeStoredLeavesThePinAsItWas) {
    const QString put = QStringLiteral("/api/settings/server");
    // The secret key cannot be read: nothing can be sealed.
    const QString keyFile = SecretBox::defaultKeyFile();
    QFile::remove(keyFile);
    ASSERT_TRUE(QDir().mkpath(keyFile));
    expectAnswer({"PUT", put, "{\"pin\": \"1357\"}", 500, "Could not store the PIN"}, call("PUT", put, "{\"pin\": \"1357\"}"));
    EXPECT_FALSE(web->hasPinEnabled());
    expectAnswer({"GET", put, {}, 200, "", {{"pinEnabled", false}}}, call("GET", put));
    EXPECT_EQ(call("GET", "/api/health").status, 200); // still open, as the settings say

    // With a key a PIN is stored; then the database refuses to write it.
    ASSERT_TRUE(QDir(keyFile).removeRecursively());
    ASSERT_EQ(call("PUT", put, "{\"pin\": \"2468\"}").status, 200);
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(home.dataFolder() + QStringLiteral("/.velloway.db")).constData(), &raw), SQLITE_OK);
    const char *refuse = R"SQL(
        CREATE TRIGGER pin_put BEFORE INSERT ON "s:settings" WHEN NEW.rkey = 'server_pin' BEGIN SELECT RAISE(ABORT, 'disk full'); END;
        CREATE TRIGGER pin_change BEFORE UPDATE ON "s:settings" WHEN OLD.rkey = 'server_pin' BEGIN SELECT RAISE(ABORT, 'disk full'); END;
        CREATE TRIGGER pin_delete BEFORE DELETE ON "s:settings" WHEN OLD.rkey = 'server_pin' BEGIN SELECT RAISE(ABORT, 'disk full'); END;)SQL";
    EXPECT_EQ(sqlite3_exec(raw, refuse, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
    for (const QByteArray body : {"{\"pin\": \"1357\"}", "{\"pin\": null}", "{\"pin\": \"\"}"}) {
        SCOPED_TRACE(body.toStdString());
        expectAnswer({"PUT", put, body, 500, "Could not store the PIN"}, call("PUT", put, body, "application/json", "2468"));
        EXPECT_EQ(web->currentPin(), std::optional<QString>("2468"));
        EXPECT_EQ(call("GET", "/api/health").status, 401);
        EXPECT_EQ(call("GET", put, {}, {}, "2468").json().value("pinEnabled", false), true);
        web->rateLimits.clear();
    }
}

TEST_F(ApiRoutes, PinGuardsEveryRoute) {
    events->createExternalEvent(QStringLiteral("Garden party"), kEvent);
    expectAnswer({"PUT", "/api/settings/server", "{\"pin\": \"2468\"}", 200, ""},
                 call("PUT", "/api/settings/server", "{\"pin\": \"2468\"}"));
    ASSERT_TRUE(web->hasPinEnabled());
    EXPECT_EQ(call("GET", "/api/settings/server", {}, {}, "2468").json().value("pinEnabled", false), true);

    const std::pair<const char *, const char *> routes[] = {
        {"GET", "/api/health"}, {"GET", "/api/auth/status"}, {"POST", "/api/auth/login"}, {"POST", "/api/auth/logout"},
        {"GET", "/api/auth/watching"}, {"PUT", "/api/auth/watching/X"}, {"POST", "/api/auth/search-events"},
        {"GET", "/api/events"}, {"GET", "/api/events/PARTY"}, {"DELETE", "/api/events/PARTY"},
        {"GET", "/api/events/PARTY/autoprint"}, {"PUT", "/api/events/PARTY/autoprint"},
        {"GET", "/api/events/PARTY/size-overrides"}, {"PUT", "/api/events/PARTY/size-overrides"},
        {"GET", "/api/events/PARTY/mirror-path"}, {"PUT", "/api/events/PARTY/mirror-path"},
        {"GET", "/api/printers"}, {"GET", "/api/printers/selected"}, {"PUT", "/api/printers/selected"},
        {"POST", "/api/printers/refresh"}, {"GET", "/api/printers/x/sizes"}, {"GET", "/api/printers/x/config"},
        {"PUT", "/api/printers/x/config"}, {"GET", "/api/printers/x/margins"}, {"PUT", "/api/printers/x/margins"},
        {"POST", "/api/printers/x/config/export"}, {"GET", "/api/settings"}, {"GET", "/api/settings/autoprint"},
        {"PUT", "/api/settings/autoprint"}, {"GET", "/api/settings/margins"}, {"PUT", "/api/settings/margins"},
        {"GET", "/api/settings/server"}, {"PUT", "/api/settings/server"}, {"GET", "/api/settings/version"},
        {"POST", "/api/settings/quick-start-seen"}, {"GET", "/api/devices"}, {"GET", "/api/devices/enabled"},
        {"PUT", "/api/devices/x/enabled"}, {"POST", "/api/devices"}, {"DELETE", "/api/devices/manual-x"},
        {"POST", "/api/devices/discover"}, {"GET", "/api/devices/network-interfaces"}, {"GET", "/api/sse"},
    };
    for (const auto &[method, path] : routes) {
        SCOPED_TRACE(path);
        const HttpAnswer a = call(method, path, "{\"pin\": \"\", \"enabled\": false}");
        EXPECT_EQ(a.status, 401);
        EXPECT_EQ(a.json().value("error", ""), "Invalid PIN");
        // One address, many tries: keep both lock-outs out of this table.
        web->rateLimits.clear();
        web->stationPinFailures.clear();
    }
    // Nothing behind the guard ran.
    EXPECT_TRUE(web->hasPinEnabled());
    EXPECT_TRUE(print->autoprint.value());
    EXPECT_TRUE(db.store(EventsController::storeName).contains(kEvent));
    // With the PIN the same routes answer.
    EXPECT_EQ(call("GET", "/api/events", {}, {}, "2468").status, 200);
    EXPECT_EQ(call("PUT", "/api/settings/server", "{\"pin\": null}", "application/json", "2468").status, 200);
    EXPECT_FALSE(web->hasPinEnabled());
    EXPECT_EQ(call("GET", "/api/events").status, 200);
}

TEST_F(ApiRoutes, Devices) {
    testing_support::LogCapture log;
    Device found;
    found.id = QStringLiteral("ipad-1");
    found.name = QStringLiteral("Booth iPad");
    found.host = QStringLiteral("192.168.7.20");
    devices->add(found);
    // While a pass runs, the route answers the same and starts no second one. (A real pass
    // is not run here: it would probe addresses outside this machine.)
    devices->isDiscovering.set(true);
    const RouteCase discover = {"POST", "/api/devices/discover", {}, 200, "", {{"success", true}, {"message", "Discovery started"}}};
    expectAnswer(discover, call(discover.method, discover.path));
    EXPECT_FALSE(log.contains(QStringLiteral("tetherlink unavailable"))); // the USB pass opens every pass
    devices->isDiscovering.set(false);

    const RouteCase cases[] = {
        {"POST", "/api/devices", "{}", 400, "host is required"},
        {"POST", "/api/devices", "{\"host\": \"\"}", 400, "host is required"},
        {"POST", "/api/devices", "{\"host\": \"booth.local\"}", 400, "Invalid IP address format"},
        {"POST", "/api/devices", "{\"host\": \"10.0.0.256\"}", 400, "Invalid IP address: octets must be 0-255"},
        // Read as octal by resolvers: 192.168.001.010 is 192.168.1.8.
        {"POST", "/api/devices", "{\"host\": \"192.168.001.010\"}", 400, "Invalid IP address: octets must not have leading zeros"},
        {"POST", "/api/devices", "{\"host\": \"127.0.0.010\", \"port\": 6000}", 400,
         "Invalid IP address: octets must not have leading zeros"},
        {"POST", "/api/devices", "{\"host\": \"0.0.0.0\"}", 400, "Invalid IP address: 0.0.0.0 is not a device address"},
        {"POST", "/api/devices", "{\"host\": \"10.0.0.5\\n\"}", 400, "Invalid IP address format"},
        {"POST", "/api/devices", "{\"host\": \"10.0.0.1000\"}", 400, "Invalid IP address format"},
        {"POST", "/api/devices", "{\"host\": \"10.0.0.5\", \"port\": 0}", 400, "Invalid port: must be 1-65535"},
        {"POST", "/api/devices", "{\"host\": \"10.0.0.5\", \"port\": 65536}", 400, "Invalid port: must be 1-65535"},
        {"POST", "/api/devices", "{\"host\": 10}", 400, "host must be a string"},
        {"POST", "/api/devices", "{\"host\": \"10.0.0.5\", \"name\": [\"x\"]}", 400, "name must be a string"},
        {"POST", "/api/devices", "{\"host\": \"10.0.0.5\"}", 200, "",
         {{"device", {{"id", "manual-10.0.0.5-6000"}, {"name", "Manual Device (10.0.0.5)"}, {"host", "10.0.0.5"}, {"port", 6000},
                      {"connection", "wireless"}, {"isManual", true}, {"isLinkLocal", false}, {"enabled", true}, {"autoRemove", false}}}}},
        {"POST", "/api/devices", "{\"host\": \"169.254.9.9\", \"port\": \"6001\", \"name\": \"Link\"}", 200, "",
         {{"device", {{"id", "manual-169.254.9.9-6001"}, {"name", "Link"}, {"host", "169.254.9.9"}, {"port", 6001},
                      {"connection", "wireless"}, {"isManual", true}, {"isLinkLocal", true}, {"enabled", true}, {"autoRemove", false}}}}},
        // A port of the wrong kind is refused, not taken as the capture app's; null is no port.
        {"POST", "/api/devices", "{\"host\": \"10.0.0.7\", \"port\": \"web\"}", 400, "port must be an integer"},
        {"POST", "/api/devices", "{\"host\": \"10.0.0.7\", \"port\": 6000.5}", 400, "port must be an integer"},
        {"POST", "/api/devices", "{\"host\": \"10.0.0.7\", \"port\": null}", 200, "",
         {{"device", {{"id", "manual-10.0.0.7-6000"}, {"name", "Manual Device (10.0.0.7)"}, {"host", "10.0.0.7"}, {"port", 6000},
                      {"connection", "wireless"}, {"isManual", true}, {"isLinkLocal", false}, {"enabled", true}, {"autoRemove", false}}}}},
        {"PUT", "/api/devices/ipad-1/enabled", "{}", 400, "enabled is required"},
        {"PUT", "/api/devices/ipad-1/enabled", "{\"enabled\": \"no\"}", 400, "enabled must be a boolean"},
        {"PUT", "/api/devices/nope/enabled", "{\"enabled\": false}", 404, "Device not found"},
        {"PUT", "/api/devices/ipad-1/enabled", "{\"enabled\": false}", 200, "", {{"success", true}}},
        {"DELETE", "/api/devices/ipad-1", {}, 400, "Can only remove manually added devices"},
        {"DELETE", "/api/devices/manual-10.9.9.9-6000", {}, 404, "Device not found"},
        {"DELETE", "/api/devices/manual-10.0.0.7-6000", {}, 200, "", {{"success", true}}},
        {"GET", "/api/devices/enabled", {}, 200, "",
         {{"enabled", {"manual-10.0.0.5-6000", "manual-169.254.9.9-6001", "manual-10.0.0.7-6000"}}}}, // a manual device stays on
    };
    for (const RouteCase &c : cases)
        expectAnswer(c, call(c.method, c.path, c.body));
    EXPECT_FALSE(devices->isEnabled(QStringLiteral("ipad-1")));
    EXPECT_FALSE(devices->deviceById(QStringLiteral("manual-10.0.0.7-6000")));

    const ordered_json list = call("GET", "/api/devices").json();
    EXPECT_EQ(list.value("isDiscovering", true), false);
    ASSERT_EQ(list.at("devices").size(), 3u) << list.dump();
    EXPECT_EQ(list.at("devices")[0].dump(),
              R"({"id":"ipad-1","name":"Booth iPad","host":"192.168.7.20","port":6000,"connection":"wireless","isManual":false,"isLinkLocal":false,"enabled":false,"autoRemove":true})");
    // An id with an escaped character is decoded once.
    EXPECT_EQ(call("PUT", "/api/devices/manual-10.0.0.5%2D6000/enabled", "{\"enabled\": false}").status, 200);
    EXPECT_FALSE(devices->isEnabled(QStringLiteral("manual-10.0.0.5-6000")));

    await(devices->refreshNetworkInterfaces());
    EXPECT_EQ(call("GET", "/api/devices/network-interfaces").json().dump(),
              R"({"interfaces":[{"name":"eth0","addresses":["192.168.7.2"],"isLinkLocal":false,"type":"Ethernet"},)"
              R"({"name":"wlan0","addresses":["169.254.3.4"],"isLinkLocal":true,"type":"Wi-Fi"}]})");
}

// A host already listed, given with another port, moves there as the devices page's dialog
// moves it: one device, at the new port, with the name it had, enabled by the operator.
TEST_F(ApiRoutes, ADeviceAddedByHandOnAListedHostMovesToItsNewPort) {
    testing_support::LogCapture log;
    Device found;
    found.id = QStringLiteral("10.9.0.7_6000");
    found.name = QStringLiteral("Booth iPad");
    found.host = QStringLiteral("10.9.0.7");
    found.port = 6000;
    found.autoRemove = false;
    devices->add(found);
    devices->setEnabled(found, false, true);

    const ordered_json moved = {{"id", "manual-10.9.0.7-8080"}, {"name", "Booth iPad"}, {"host", "10.9.0.7"}, {"port", 8080},
                                {"connection", "wireless"}, {"isManual", true}, {"isLinkLocal", false}, {"enabled", true},
                                {"autoRemove", false}};
    // Moved, then given again at the port it has now: either way the answer is the device
    // as listed.
    for (const char *round : {"moved", "already there"}) {
        SCOPED_TRACE(round);
        const HttpAnswer answer = call("POST", "/api/devices", R"({"host": "10.9.0.7", "port": 8080})");
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
        EXPECT_EQ(answer.json(), (ordered_json{{"success", true}, {"device", moved}}));
        const ordered_json list = call("GET", "/api/devices").json();
        ASSERT_EQ(list.at("devices").size(), 1u) << list.dump();
        EXPECT_EQ(list.at("devices")[0], moved);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("[device] Booth iPad moved from port 6000 to port 8080")));

    // Moved with a name: the device is listed once more, at its new port, under that name.
    ordered_json renamed = moved;
    renamed["id"] = "manual-10.9.0.7-8090";
    renamed["name"] = "Left booth";
    renamed["port"] = 8090;
    const HttpAnswer answer = call("POST", "/api/devices", R"({"host": "10.9.0.7", "port": 8090, "name": "Left booth"})");
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(answer.json(), (ordered_json{{"success", true}, {"device", renamed}}));
    const ordered_json list = call("GET", "/api/devices").json();
    ASSERT_EQ(list.at("devices").size(), 1u) << list.dump();
    EXPECT_EQ(list.at("devices")[0], renamed);
    EXPECT_TRUE(log.contains(QStringLiteral("[device] Booth iPad moved from port 8080 to port 8090, now named Left booth")));
    EXPECT_EQ(db.store(DevicesController::knownDevicesStore).get(QStringLiteral("10.9.0.7")).value_or(ordered_json()).value("name", ""),
              "Left booth");
}
