// The event list: pages, updates, events made from the cloud and from capture devices,
// codes from outside that cannot name a folder, and deleting an event with everything the
// station holds for it (and nothing else).
#include "sources_fixture.h"

#include <httplib.h>

#include <QFile>
#include <thread>

using namespace sources_test;

namespace {

class Events : public StationTest {
protected:
    QStringList codes() const {
        QStringList out;
        for (const Event &e : events->events.value().value_or(std::vector<Event>()))
            out << e.eventcode;
        return out;
    }
    void touch(const QString &path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
};

// A capture app's "event" path on loopback, answering a fixed body.
class FakeDevice {
public:
    explicit FakeDevice(std::string body) {
        server.set_keep_alive_max_count(1);
        server.Get("/event", [this, body](const httplib::Request &, httplib::Response &res) {
            ++requests;
            res.set_content(body, "application/json");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::yield();
    }
    ~FakeDevice() {
        server.stop();
        thread.join();
    }
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<int> requests{0};
};

TEST_F(Events, PagesListTheNewestLastPhotoFirstThenByCode) {
    EXPECT_EQ(events->count.value(), 0);
    ASSERT_TRUE(events->events.value());
    EXPECT_TRUE(events->events.value()->empty());

    events->ensureAirPrint();
    events->ensureAirPrint();
    EXPECT_EQ(events->count.value(), 1);
    EXPECT_EQ(db.store(EventsController::storeName).get(QStringLiteral("airprint"))->dump(),
              ordered_json({{"eventcode", "airprint"}, {"name", "AirPrint"}, {"photos", 0}, {"lastPhoto", clock.now().toMSecsSinceEpoch()}}).dump());

    // 24 more: E00..E23, the later ones newer; E10 and E11 share a time.
    for (int i = 0; i < 24; ++i) {
        clock.advanceMs(i == 11 ? 0 : 1000);
        events->createExternalEvent(QStringLiteral("Event %1").arg(i), QStringLiteral("E%1").arg(i, 2, 10, QLatin1Char('0')));
    }
    events->get(10, 2);
    EXPECT_EQ(events->count.value(), 25);
    EXPECT_EQ(codes(), (QStringList{"E03", "E02", "E01", "E00", "airprint"}));
    events->get(10, 1);
    EXPECT_EQ(codes().mid(0, 4), (QStringList{"E13", "E12", "E10", "E11"}));

    // An update keeps what it does not name.
    const ordered_json before = *db.store(EventsController::storeName).get(QStringLiteral("E05"));
    events->update(QStringLiteral("E05"), {{"photos", 9}});
    ordered_json after = *db.store(EventsController::storeName).get(QStringLiteral("E05"));
    EXPECT_EQ(after["photos"], 9);
    after["photos"] = before["photos"];
    EXPECT_EQ(after, before);

    EXPECT_THROW(events->createExternalEvent(QStringLiteral("x"), QStringLiteral("../x")), AppError);
    events->update(QStringLiteral("a/b"), {{"photos", 1}});
    EXPECT_FALSE(db.store(EventsController::storeName).contains(QStringLiteral("a/b")));
    EXPECT_EQ(events->count.value(), 25);
}

TEST_F(Events, EventsComeFromTheCloudOnlyWhenLoggedInAndUnderAPlainCode) {
    cloud.addEvent(kEvent, QStringLiteral("Garden party"));
    await(events->ensureFromCloud(kEvent));
    EXPECT_EQ(Event::fromMap(*db.store(EventsController::storeName).get(kEvent)).name, "Garden party");
    EXPECT_EQ(cloud.count("/api/events/PARTY"), 1);
    await(events->ensureFromCloud(kEvent)); // known: not asked again
    EXPECT_EQ(cloud.count("/api/events/PARTY"), 1);

    // 404 without "data": nothing added, one line.
    log.clear();
    await(events->ensureFromCloud(QStringLiteral("GONE")));
    EXPECT_FALSE(events->eventcodeExists(QStringLiteral("GONE")));
    int lines = 0;
    for (const QString &line : log.lines())
        lines += line.contains(QStringLiteral("events_controller@ensureFromCloud")) ? 1 : 0;
    EXPECT_EQ(lines, 1);

    // The cloud answering a code that cannot name a folder: refused and logged.
    for (const char *bad : {"", ".", "..", "../x", "a/b"}) {
        SCOPED_TRACE(bad);
        log.clear();
        const std::string body = ordered_json{{"data", {{"name", "Evil"}, {"eventcode", bad}, {"created_at", "2024-01-01"}}}}.dump();
        cloud.setRouteFault(QStringLiteral("/api/events/ASKED"), {fake_cloud::Fault::status, 200, 0, 1, body});
        await(events->ensureFromCloud(QStringLiteral("ASKED")));
        EXPECT_TRUE(log.contains(QStringLiteral("[events] Refused event code"))) << log.lines().join('\n').toStdString();
        EXPECT_EQ(events->count.value(), 1);
    }
    // Asked for by a photo with such a code: refused before any request.
    const int before = cloud.count();
    await(events->ensureFromCloud(QStringLiteral("../etc")));
    EXPECT_EQ(cloud.count(), before);
    EXPECT_EQ(db.store(EventsController::storeName).count(), 1);

    api->clearAuthLocally();
    await(events->ensureFromCloud(QStringLiteral("OTHER")));
    EXPECT_EQ(cloud.count(), before);
}

TEST_F(Events, CaptureDevicesNameTheirEvents) {
    FakeDevice device(R"({"name":"Booth event","code":"BOOTH","timestamp":1714560000})");
    await(events->ensureFromDevice(QStringLiteral("127.0.0.1"), device.port, QStringLiteral("BOOTH")));
    const Event booth = Event::fromMap(*db.store(EventsController::storeName).get(QStringLiteral("BOOTH")));
    EXPECT_EQ(booth.name, "Booth event");
    EXPECT_EQ(booth.photos, 0);
    EXPECT_EQ(booth.lastPhoto.toMSecsSinceEpoch(), clock.now().toMSecsSinceEpoch());
    await(events->ensureFromDevice(QStringLiteral("127.0.0.1"), device.port, QStringLiteral("BOOTH")));
    EXPECT_EQ(device.requests.load(), 1);

    FakeDevice textStamp(R"({"name":"N","code":"TEXT","timestamp":"1714560000"})");
    await(events->ensureFromDevice(QStringLiteral("127.0.0.1"), textStamp.port, QStringLiteral("TEXT")));
    EXPECT_FALSE(events->eventcodeExists(QStringLiteral("TEXT")));
    EXPECT_TRUE(log.contains(QStringLiteral("events_controller@ensureFromDevice")));
}

TEST_F(Events, AnEventKnownOnlyFromAnUpdateStillGetsItsName) {
    events->update(kEvent, {{"lastPhoto", 5}, {"photos", 3}});
    EXPECT_TRUE(codes().isEmpty());
    cloud.addEvent(kEvent, QStringLiteral("Garden party"));
    await(events->ensureFromCloud(kEvent));
    const Event named = Event::fromMap(*db.store(EventsController::storeName).get(kEvent));
    EXPECT_EQ(named.name, "Garden party");
    EXPECT_EQ(named.photos, 3);
    EXPECT_EQ(codes(), QStringList{kEvent});
}

TEST_F(Events, DeletingAnEventRemovesItsRecordsAndFolderAndNothingElse) {
    for (const QString &code : {kEvent, QStringLiteral("OTHER")}) {
        events->createExternalEvent(code, code);
        for (const QString &store : PhotoController::perEventStores())
            db.store(store).put(code, ordered_json{{"x", 1}});
        db.store(QStringLiteral("_main")).put(code + QStringLiteral("-mirror-path"), "/tmp");
        for (int i = 0; i < 3; ++i)
            db.store(PhotoController::photoStore).put(code + QString::number(i), {{"eventcode", code.toStdString()}});
        db.store(PhotoController::printLogStore).put(code + QStringLiteral(":1"), {{"eventcode", code.toStdString()}});
        touch(eventFolder(code) + QStringLiteral("/IMG_1.jpg"));
    }
    touch(eventFolder() + QStringLiteral("/nested/deep.jpg"));
    watch();
    log.clear();
    await(events->deleteEvent(kEvent));

    EXPECT_FALSE(api->isWatching(kEvent));
    for (const QString &store : PhotoController::perEventStores()) {
        EXPECT_FALSE(db.store(store).contains(kEvent)) << store.toStdString();
        EXPECT_TRUE(db.store(store).contains(QStringLiteral("OTHER"))) << store.toStdString();
    }
    EXPECT_FALSE(db.store(QStringLiteral("_main")).contains(kEvent + QStringLiteral("-mirror-path")));
    EXPECT_FALSE(db.store(PhotoController::printLogStore).contains(kEvent + QStringLiteral(":1")));
    EXPECT_TRUE(db.store(PhotoController::printLogStore).contains(QStringLiteral("OTHER:1")));
    EXPECT_EQ(stored(kEvent), 0);
    EXPECT_EQ(stored(QStringLiteral("OTHER")), 3);
    EXPECT_FALSE(events->eventcodeExists(kEvent));
    EXPECT_FALSE(QFileInfo::exists(eventFolder()));
    EXPECT_TRUE(QFileInfo::exists(eventFolder(QStringLiteral("OTHER")) + QStringLiteral("/IMG_1.jpg")));
    EXPECT_EQ(codes(), QStringList{QStringLiteral("OTHER")});

    // No folder: the records still go.
    await(events->deleteEvent(QStringLiteral("OTHER")));
    EXPECT_EQ(db.store(EventsController::storeName).count(), 0);
}

TEST_F(Events, DeleteNeverFollowsAPathOutOfTheDataFolder) {
    // Outside files a bad code or a link would reach.
    const QString outside = home.path() + QStringLiteral("/precious");
    touch(outside + QStringLiteral("/keep.jpg"));
    touch(home.path() + QStringLiteral("/Documents/keep.jpg"));
    ASSERT_TRUE(QFile::link(outside, eventFolder(QStringLiteral("LINKED"))));
    for (const char *code : {"", ".", "..", "../precious", "LINKED", "../../precious"}) {
        SCOPED_TRACE(code);
        db.store(PhotoController::photoStore).put("p", {{"eventcode", code}});
        await(events->deleteEvent(QString::fromLatin1(code)));
        EXPECT_EQ(db.store(PhotoController::photoStore).count(), 0);
    }
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.jpg")));
    EXPECT_TRUE(QFileInfo::exists(home.path() + QStringLiteral("/Documents/keep.jpg")));
    EXPECT_TRUE(QFileInfo::exists(dataFolder() + QStringLiteral("/.velloway.db")));
    EXPECT_TRUE(log.contains(QStringLiteral("not a folder name")));
}

} // namespace
