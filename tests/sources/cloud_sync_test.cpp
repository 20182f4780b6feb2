// The cloud sync against a fake cloud on loopback, printing through the real print road to a
// recording printing channel: cursors, what prints and with how many copies, failed and cut
// downloads, unwatching, stale events and collection discovery.
#include "sources_fixture.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include "support/sample_photo.h"

#include <atomic>

using namespace sources_test;
using testing_support::waitUntil;

namespace {

class CloudSync : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        cloud.addEvent(kEvent, QStringLiteral("Garden party"));
        watch();
        // A cursor a minute back that prints.
        photos->eventSetQueryTimestamp(kEvent, (clock.now().toMSecsSinceEpoch() - 60'000) * 1000);
    }
    // The listed photo `seconds` after now, asking for copies, with a print request made then.
    fake_cloud::Photo asked(qint64 id, qint64 seconds, int copies, const QString &type = QStringLiteral("photo")) {
        return cloudPhoto(id, at(seconds),
                          {{"copies", {std::to_string(copies)}}, {"print-timestamp", {at(seconds).toStdString()}}}, type);
    }
    // Moves time past the print road's duplicate guard.
    void later() { clock.advanceMs(60'000); }
    QStringList eventFiles() const {
        return QDir(eventFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(CloudSync, NewPhotosLandAsFilesAndRecordsAndPrintTheirCopies) {
    photos->setCloudAutoprintConfig(kEvent, CloudAutoprintConfig(CloudAutoprintConfig().enabledTypes, 1));
    cloud.addPhoto(kEvent, asked(1, -30, 2));
    cloud.addPhoto(kEvent, cloudPhoto(2, at(-20), {{"emails", {"g@x"}}, {"cut", {"1"}}}));
    sync();

    EXPECT_EQ(eventFiles(), (QStringList{"1.jpg", "2.jpg"}));
    const Photo first = Photo::fromMap(record(QStringLiteral("1")));
    EXPECT_EQ(first.path, eventFolder() + QStringLiteral("/1.jpg"));
    EXPECT_EQ(first.source, PhotoSource::cloud);
    EXPECT_EQ(first.copies, 2);
    EXPECT_EQ(first.width, 60);
    const Photo second = Photo::fromMap(record(QStringLiteral("2")));
    EXPECT_TRUE(second.strip);
    EXPECT_EQ(second.emails, QStringList{"g@x"});
    // 2 asked + 1 additional; the second asked for none and gets the 1 additional.
    EXPECT_EQ(printedCopies(), (QList<int>{3, 1}));
    EXPECT_EQ(cursor()["timestamp"], at(-20).toStdString());
    EXPECT_EQ(cursor()["autoprintNextBatch"], true);
    const Event event = Event::fromMap(*db.store(EventsController::storeName).get(kEvent));
    EXPECT_EQ(event.name, "Garden party");
    EXPECT_EQ(event.photos, 2);
    // The listing asked for what changed after the cursor, with the token.
    const fake_cloud::Request listing = cloud.requests("/api/events/PARTY/photos").front();
    EXPECT_EQ(listing.param("filter[1]"), "updated_at,isGreater," + at(-60).toStdString());
    EXPECT_EQ(listing.param("limit"), "999");
    EXPECT_EQ(listing.header("Authorization"), "Bearer " + token.toStdString());
    EXPECT_EQ(listing.header("Accept"), "application/json");

    // The cloud asks again for photo 1: a reprint of its own copies only, once per cursor window.
    later();
    cloud.updatePhoto(kEvent, 1, [&](fake_cloud::Photo &p) {
        p.updatedAt = at(0);
        p.metadata["print-timestamp"] = {at(0).toStdString()};
    });
    sync();
    EXPECT_EQ(printedCopies(), (QList<int>{3, 1, 2}));
    EXPECT_EQ(record(QStringLiteral("1"))["last_reprint_copies"], 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[reprint] Tracked reprint for photo 1: 2 copies")));
    later();
    sync(); // nothing new after the cursor
    EXPECT_EQ(channel.prints.size(), 3);
    EXPECT_TRUE(log.contains(QStringLiteral("[cloud_sync] Keeping timestamp (no new photos)")));
}

TEST_F(CloudSync, APrintLeftPendingByAKilledPassIsSentOnceOnTheRetry) {
    // Two photos that a killed pass had stored with their prints pending: the road had
    // already recorded the first one's print, the second one's never started.
    cloud.addPhoto(kEvent, asked(1, -20, 2));
    cloud.addPhoto(kEvent, asked(2, -10, 3));
    print->autoprint.set(false);
    sync();
    print->autoprint.set(true);
    const qint64 now = clock.now().toMSecsSinceEpoch() * 1000;
    Store marks = db.store(PhotoController::printLogStore);
    marks.put(QStringLiteral("1:") + at(-20), ordered_json{{"eventcode", "PARTY"}, {"file_id", "1"}, {"state", "pending"}, {"copies", 2}, {"at", now}});
    marks.put(QStringLiteral("2:") + at(-10), ordered_json{{"eventcode", "PARTY"}, {"file_id", "2"}, {"state", "pending"}, {"copies", 3}, {"at", now}});
    ordered_json printed = record(QStringLiteral("1"));
    printed["last_print_timestamp"] = now + 5;
    db.store(PhotoController::photoStore).put(QStringLiteral("1"), printed);
    photos->eventSetQueryTimestamp(kEvent, now - 60'000'000);

    later();
    sync();
    EXPECT_EQ(printedCopies(), QList<int>{3});
    EXPECT_EQ(marks.count(), 0); // the cursor moved on: the window's records go
}

TEST_F(CloudSync, WhatPrintsFollowsTypesCopiesAndPrintRequests) {
    photos->setCloudAutoprintConfig(kEvent, CloudAutoprintConfig({"photo", "layout"}, 0));
    cloud.addPhoto(kEvent, asked(1, -50, 0));                                 // no copies: SKIPPED
    cloud.addPhoto(kEvent, asked(2, -45, 1, QStringLiteral("video")));        // as "photo"
    cloud.addPhoto(kEvent, asked(3, -40, 1, QString()));                      // as "photo"
    cloud.addPhoto(kEvent, asked(4, -35, 1, QStringLiteral("ai-photo")));     // not enabled
    cloud.addPhoto(kEvent, asked(5, -30, 1, QStringLiteral("layout")));
    fake_cloud::Photo old = asked(6, -25, 1);
    old.metadata["print-timestamp"] = {at(-600).toStdString()};              // new: prints anyway
    cloud.addPhoto(kEvent, old);
    fake_cloud::Photo huge = asked(7, -20, 5000);                              // capped
    cloud.addPhoto(kEvent, huge);
    sync();
    EXPECT_EQ(stored(), 7);
    EXPECT_EQ(printedCopies(), (QList<int>{1, 1, 1, 1, 999}));
    EXPECT_TRUE(log.contains(QStringLiteral("[autoprint] SKIPPED: total copies is 0")));
    EXPECT_TRUE(log.contains(QStringLiteral("[autoprint] BLOCKED: imageType \"ai-photo\" not enabled in cloudConfig")));
    EXPECT_TRUE(log.contains(QStringLiteral("[autoprint] BLOCKED: print-timestamp is 575s before updatedAt")));
    EXPECT_TRUE(log.contains(QStringLiteral("Copies 5000 of photo 7 outside 0..999, using 999")));

    // A known photo whose print request is older than its update minus 180 s does not reprint.
    later();
    cloud.updatePhoto(kEvent, 6, [&](fake_cloud::Photo &p) { p.updatedAt = at(0); });
    sync();
    EXPECT_EQ(channel.prints.size(), 5);

    // Auto-print off: stored, not printed.
    print->autoprint.set(false);
    cloud.addPhoto(kEvent, asked(8, 10, 1));
    sync();
    EXPECT_EQ(stored(), 8);
    EXPECT_EQ(channel.prints.size(), 5);
}

TEST_F(CloudSync, AiPhotosAreKeyedByEventAndId) {
    fake_cloud::Photo a = asked(11, -10, 1, QStringLiteral("ai-photo"));
    a.fileId = QStringLiteral("shared");
    a.fileName = QStringLiteral("ai_a.jpg");
    fake_cloud::Photo b = asked(12, -5, 1, QStringLiteral("ai-photo"));
    b.fileId = QStringLiteral("shared");
    b.fileName = QStringLiteral("ai_b.jpg");
    cloud.addPhoto(kEvent, a);
    cloud.addPhoto(kEvent, b);
    sync();
    EXPECT_TRUE(db.store(PhotoController::photoStore).contains(QStringLiteral("PARTY-11")));
    EXPECT_TRUE(db.store(PhotoController::photoStore).contains(QStringLiteral("PARTY-12")));
    EXPECT_EQ(channel.prints.size(), 2);
}

TEST_F(CloudSync, PhotosOfABatchNeverShareAFileAndNoNameBlocksTheEvent) {
    // Two items served under one name, as CDN paths often are, in one batch; and a name
    // longer than a file system takes.
    fake_cloud::Photo a = asked(11, -30, 1, QStringLiteral("ai-photo"));
    a.fileName = QStringLiteral("ai_a.jpg");
    a.imageUrl = cloud.url() + QStringLiteral("/images/PARTY/ai_a.jpg/ai.jpg");
    fake_cloud::Photo b = asked(12, -20, 1, QStringLiteral("ai-photo"));
    b.fileName = QStringLiteral("ai_b.jpg");
    b.imageUrl = cloud.url() + QStringLiteral("/images/PARTY/ai_b.jpg/ai.jpg");
    fake_cloud::Photo longName = asked(13, -10, 1);
    longName.fileName = QString(300, QLatin1Char('n')) + QStringLiteral(".jpg");
    for (const fake_cloud::Photo &photo : {a, b, longName})
        cloud.addPhoto(kEvent, photo);
    sync();

    ASSERT_EQ(stored(), 3);
    const Photo first = Photo::fromMap(record(QStringLiteral("PARTY-11")));
    const Photo second = Photo::fromMap(record(QStringLiteral("PARTY-12")));
    const Photo third = Photo::fromMap(record(QStringLiteral("13")));
    EXPECT_NE(first.path, second.path);
    EXPECT_EQ(testing_support::readFile(*first.path), a.bytes);
    EXPECT_EQ(testing_support::readFile(*second.path), b.bytes);
    EXPECT_EQ(QFileInfo(*third.path).fileName(), QString(120, QLatin1Char('n')) + QStringLiteral(".jpg"));
    EXPECT_EQ(eventFiles().size(), 3) << eventFiles().join(' ').toStdString(); // no stray copy
    // Each print got its own picture, and the cursor moved past all three.
    ASSERT_EQ(channel.prints.size(), 3);
    EXPECT_NE(channel.prints[0].image, channel.prints[1].image);
    EXPECT_EQ(cursor()["timestamp"], at(-10).toStdString());

    // Deleting one photo leaves the other's file.
    photos->deletePhoto(first);
    EXPECT_FALSE(QFile::exists(*first.path));
    EXPECT_EQ(testing_support::readFile(*second.path), b.bytes);
}

TEST_F(CloudSync, APhotoWhoseAddressHasNoFileNameIsNamedByItsIdStoredAndPrinted) {
    // Addresses that end in a folder or in a name of dots: the photo takes its id and the
    // extension its content gives. The first try of one fails: the cursor waits for it.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        image.save(&buffer, "PNG");
    }
    fake_cloud::Photo folder = asked(21, -20, 1);
    folder.fileName = QStringLiteral("shot21");
    folder.imageUrl = cloud.url() + QStringLiteral("/images/PARTY/shot21/");
    fake_cloud::Photo dots = asked(22, -10, 1);
    dots.fileName = QStringLiteral("shot22");
    dots.imageUrl = cloud.url() + QStringLiteral("/images/PARTY/shot22/....");
    dots.bytes = png;
    dots.contentType = QStringLiteral("application/octet-stream");
    cloud.addPhoto(kEvent, folder);
    cloud.addPhoto(kEvent, dots);
    cloud.setImageFault(QStringLiteral("shot22"), {fake_cloud::Fault::status, 503});
    const ordered_json before = cursor();
    sync();
    EXPECT_EQ(eventFiles(), QStringList{"21.jpg"});
    EXPECT_EQ(cursor(), before);

    later();
    sync();
    EXPECT_EQ(eventFiles(), (QStringList{"21.jpg", "22.png"}));
    EXPECT_EQ(testing_support::readFile(eventFolder() + QStringLiteral("/22.png")), png);
    EXPECT_EQ(Photo::fromMap(record(QStringLiteral("22"))).path, eventFolder() + QStringLiteral("/22.png"));
    EXPECT_EQ(channel.prints.size(), 2);
    EXPECT_EQ(cursor()["timestamp"], at(-10 - 60).toStdString());
}

TEST_F(CloudSync, APhotoMovedToThisMachineIsNotFetched) {
    // The listing's address answers with a redirect to the station's own web API: refused,
    // the target never asked, the photo not stored and the cursor kept for it.
    fake_cloud::Photo photo = asked(31, -5, 1);
    cloud.addPhoto(kEvent, photo);
    cloud.setImageFault(QStringLiteral("31.jpg"),
                        {fake_cloud::Fault::redirect, 302, 0, -1, cloud.url().toStdString() + "/api/events/STATION/photos"});
    const ordered_json before = cursor();
    sync();
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(cursor(), before);
    EXPECT_EQ(cloud.count("/api/events/STATION"), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Refused redirect")));
}

TEST_F(CloudSync, AnUnreadablePrintTimeIsNoPrintTimeAndThePhotoArrives) {
    for (const char *stamp : {"", "yesterday"}) {
        SCOPED_TRACE(stamp);
        const qint64 id = stamp[0] ? 2 : 1;
        log.clear();
        later();
        cloud.addPhoto(kEvent, cloudPhoto(id, at(-5), {{"copies", {"1"}}, {"print-timestamp", {stamp}}}));
        sync();
        EXPECT_EQ(stored(), int(id));
        EXPECT_EQ(channel.prints.size(), qsizetype(id)); // new: prints without a print time
        EXPECT_EQ(cursor()["timestamp"], at(-5).toStdString());
        EXPECT_TRUE(log.contains(QStringLiteral("cannot be read; taken as none")));
        EXPECT_TRUE(log.contains(QStringLiteral("[autoprint] WARNING: No print-timestamp metadata found!")));
    }
}

TEST_F(CloudSync, AnEventDeletedWhileItSyncsStaysDeleted) {
    events->createExternalEvent(QStringLiteral("Garden party"), kEvent);
    cloud.addPhoto(kEvent, asked(1, -20, 1));
    cloud.addPhoto(kEvent, asked(2, -10, 1));
    // The second photo is still on its way when the operator deletes the event.
    cloud.setImageFault(QStringLiteral("2.jpg"), {fake_cloud::Fault::delay, 0, 120'000});
    QCoro::Task<> pass = photos->_pollCloud(kEvent);
    ASSERT_TRUE(waitUntil([&] { return channel.prints.size() == 1 && cloud.count("/images/PARTY/2.jpg") == 1; }));
    await(events->deleteEvent(kEvent));
    cloud.releaseDelays();
    await(std::move(pass));

    EXPECT_FALSE(events->eventcodeExists(kEvent));
    EXPECT_EQ(stored(), 0);
    EXPECT_FALSE(QFileInfo::exists(eventFolder()));
    EXPECT_FALSE(db.store(PhotoController::cloudStore).contains(kEvent));
    EXPECT_EQ(channel.prints.size(), 1);
}

TEST_F(CloudSync, CursorStatesDecideWhatIsFetchedAndWhetherItPrints) {
    // No cursor: it becomes now, and a photo changed a minute ago is never fetched.
    db.store(PhotoController::cloudStore).remove(kEvent);
    cloud.addPhoto(kEvent, asked(1, -60, 1));
    sync();
    EXPECT_EQ(cursor()["timestamp"], at(0).toStdString());
    EXPECT_EQ(stored(), 0);
    later();
    sync();
    EXPECT_EQ(stored(), 0);

    // All images: no time filter, everything stored, nothing printed, then prints resume.
    photos->eventMarkAllImagesSync(kEvent);
    EXPECT_FALSE(photos->eventHasQueryTimestamp(kEvent));
    cloud.addPhoto(kEvent, asked(2, -30, 1));
    sync();
    EXPECT_EQ(cloud.requests("/api/events/PARTY/photos").back().param("filter[1]"), "");
    EXPECT_EQ(stored(), 2);
    EXPECT_TRUE(channel.prints.isEmpty());
    EXPECT_EQ(cursor()["timestamp"], at(-30).toStdString());
    EXPECT_EQ(cursor()["autoprintNextBatch"], true);
    EXPECT_EQ(cursor()["initial_timestamp"], at(-30).toStdString());
    cloud.addPhoto(kEvent, asked(3, 5, 1));
    sync();
    EXPECT_EQ(printedCopies(), QList<int>{1});

    // From a chosen time without printing: an empty first batch keeps the flag, so the
    // first batch with photos is not printed either.
    later();
    photos->eventSetQueryTimestamp(kEvent, clock.now().toMSecsSinceEpoch() * 1000, false);
    sync();
    EXPECT_EQ(cursor()["autoprintNextBatch"], false);
    cloud.addPhoto(kEvent, asked(4, 10, 1));
    sync();
    EXPECT_EQ(stored(), 4);
    EXPECT_EQ(channel.prints.size(), 1);
    EXPECT_EQ(cursor()["autoprintNextBatch"], true);
    EXPECT_EQ(cursor()["initial_timestamp"], at(-30 - 60).toStdString());
}

TEST_F(CloudSync, AFailedDownloadHoldsTheCursorAndIsFetchedAgain) {
    for (int id = 1; id <= 4; ++id)
        cloud.addPhoto(kEvent, asked(id, -40 + id, 1));
    cloud.setImageFault(QStringLiteral("2.jpg"), {fake_cloud::Fault::status, 500});
    cloud.setImageFault(QStringLiteral("3.jpg"), {fake_cloud::Fault::truncate});
    const ordered_json before = cursor();
    sync();
    EXPECT_EQ(stored(), 2);
    EXPECT_EQ(eventFiles(), (QStringList{"1.jpg", "4.jpg"}));
    EXPECT_FALSE(db.store(PhotoController::photoStore).contains(QStringLiteral("3")));
    EXPECT_EQ(cursor(), before);
    EXPECT_TRUE(log.contains(QStringLiteral("[cloud_sync] NOT advancing timestamp — 2 download(s) failed")));
    EXPECT_EQ(channel.prints.size(), 2);

    // The retry fetches the batch again: the two missing photos land and print once; the two
    // already printed are not printed again.
    later();
    sync();
    EXPECT_EQ(stored(), 4);
    EXPECT_EQ(eventFiles(), (QStringList{"1.jpg", "2.jpg", "3.jpg", "4.jpg"}));
    EXPECT_EQ(channel.prints.size(), 4);
    EXPECT_EQ(cursor()["timestamp"], at(-36 - 60).toStdString());
    QFile cut(eventFolder() + QStringLiteral("/3.jpg"));
    ASSERT_TRUE(cut.open(QIODevice::ReadOnly));
    EXPECT_EQ(cut.size(), fake_cloud::jpeg(60, 40, 3).size());
}

TEST_F(CloudSync, ListingFailuresChangeNothing) {
    cloud.addPhoto(kEvent, asked(1, -10, 1));
    const ordered_json before = cursor();
    struct Case {
        const char *what;
        fake_cloud::FaultSpec fault;
        const char *line;
    };
    const Case cases[] = {
        {"error page", {fake_cloud::Fault::status, 502, 0, 1, "<html><title>\n Bad gateway </title></html>"},
         "[cloud_sync] PARTY error: Bad gateway (status 502"},
        {"not JSON", {fake_cloud::Fault::status, 200, 0, 1, "nope"}, "[cloud_sync] ERROR in _pollCloud"},
        {"meta total as text", {fake_cloud::Fault::status, 200, 0, 1, R"({"data":[],"meta":{"total":"1"}})"},
         "[cloud_sync] ERROR in _pollCloud"},
        {"dropped", {fake_cloud::Fault::drop}, "photo_controller@_pollCloud"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cloud.setRouteFault(QStringLiteral("/api/events/PARTY/photos"), c.fault);
        log.clear();
        sync();
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.line))) << log.lines().join('\n').toStdString();
        EXPECT_EQ(stored(), 0);
        EXPECT_EQ(cursor(), before);
    }
    // One item that does not fit fails the whole batch.
    const std::string listing =
        R"({"data":[{"id":1,"thumbUrl":"t","imageUrl":")" + cloud.url().toStdString() +
        R"(/images/PARTY/1.jpg","updated_at":"2024-01-01T00:00:00Z"},{"id":"2"}]})";
    cloud.setRouteFault(QStringLiteral("/api/events/PARTY/photos"), {fake_cloud::Fault::status, 200, 0, 1, listing});
    sync();
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(cloud.count("/images/"), 0);
}

TEST_F(CloudSync, AnEventUnwatchedDuringItsListingIsLeftAlone) {
    cloud.addPhoto(kEvent, asked(1, -10, 1));
    cloud.setRouteFault(QStringLiteral("/api/events/PARTY/photos"), {fake_cloud::Fault::delay, 0, 300});
    const ordered_json before = cursor();
    QCoro::Task<> pass = photos->_pollCloud(kEvent);
    ASSERT_TRUE(waitUntil([&] { return cloud.count("/api/events/PARTY/photos") == 1; }));
    api->toggleWatchingEvent(kEvent);
    await(std::move(pass));
    EXPECT_EQ(cloud.count("/images/"), 0);
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(cursor(), before);
}

TEST_F(CloudSync, PassesSkipStaleEventsAndOverlappingTicks) {
    const QString stale = QStringLiteral("OLD");
    events->createExternalEvent(QStringLiteral("Old"), stale);
    watch(stale);
    clock.advanceMs(25 * 3'600'000);
    cloud.addPhoto(kEvent, asked(1, 0, 1));
    cloud.setRouteFault(QStringLiteral("/api/events/PARTY/photos"), {fake_cloud::Fault::delay, 0, 200});
    QCoro::Task<> pass = photos->_pollCloudEvents();
    EXPECT_TRUE(photos->pollCloudBusy.value());
    await(photos->_pollCloudEvents()); // skipped while the first runs
    await(std::move(pass));
    EXPECT_FALSE(photos->pollCloudBusy.value());
    EXPECT_EQ(cloud.count("/api/events/PARTY/photos"), 1);
    EXPECT_EQ(cloud.count("/api/events/OLD/photos"), 0);
    EXPECT_FALSE(api->isWatching(stale));
    EXPECT_TRUE(api->isWatching(kEvent)); // no record yet at the first pass: not stale

    api->clearAuthLocally();
    log.clear();
    await(photos->_pollCloudEvents());
    EXPECT_TRUE(log.contains(QStringLiteral("[cloud_sync] Poll skipped: not authenticated")));
}

TEST_F(CloudSync, WatchedEventsAreListedAFewATickThoseListedLongestAgoFirst) {
    // However many events are watched, a tick sends the cloud at most five listings: those
    // listed longest ago (or never) go first, in the order they were watched, so each of the
    // most that may be watched comes round within five ticks; an unwatched one drops out and
    // a newly watched one goes first.
    QStringList codes{kEvent};
    for (int i = 1; i < QuillonApiController::maxWatchedEvents; ++i) {
        codes << QStringLiteral("EV%1").arg(i, 2, 10, QLatin1Char('0'));
        cloud.addEvent(codes.back(), codes.back());
        watch(codes.back());
    }
    ASSERT_EQ(api->watchingEventcodes().value(), codes);
    QHash<QString, int> seen; // listings so far, by event
    // One tick; the events it listed, in the order they are watched.
    auto tick = [&] {
        log.clear();
        await(photos->_pollCloudEvents());
        QStringList listed;
        for (const QString &code : api->watchingEventcodes().value() + QStringList{QStringLiteral("GONE")}) {
            const int now = cloud.count(("/api/events/" + code + "/photos").toStdString());
            if (now > seen.value(code))
                listed << code;
            seen[code] = now;
        }
        EXPECT_LE(listed.size(), PhotoController::cloudListingsPerTick);
        return listed;
    };
    for (int t = 0; t < 5; ++t)
        EXPECT_EQ(tick(), codes.mid(t * 5, 5)) << "tick " << t;
    EXPECT_TRUE(log.contains(QStringLiteral("[cloud_sync] Polling 5 event(s): EV20, EV21, EV22, EV23, EV24")));
    EXPECT_EQ(tick(), codes.mid(0, 5)) << "round again";

    // One goes, one comes: the new one is listed first, the others keep their turns.
    api->toggleWatchingEvent(QStringLiteral("EV07"));
    cloud.addEvent(QStringLiteral("GONE"), QStringLiteral("Late"));
    watch(QStringLiteral("GONE"));
    EXPECT_EQ(tick(), (QStringList{"EV05", "EV06", "EV08", "EV09", QStringLiteral("GONE")}));
    EXPECT_TRUE(log.contains(QStringLiteral("[cloud_sync] Polling 5 event(s): GONE, EV05, EV06, EV08, EV09")));
    EXPECT_EQ(tick(), codes.mid(10, 5));
}

TEST_F(CloudSync, WhileTheDiskIsShortOfRoomPhotosWaitAndTheCursorStays) {
    auto free = std::make_shared<std::atomic<qint64>>(DiskRoom::kMinFreeBytes - 1);
    photos->dispose();
    timing.diskRoom = std::make_shared<DiskRoom>([free] { return free->load(); });
    photos = await(PhotoController::create(nullptr, *api, db, nullptr, *events, print.get(), timing));
    cloud.addPhoto(kEvent, asked(1, -30, 1));
    cloud.addPhoto(kEvent, asked(2, -20, 1));
    const ordered_json before = cursor();
    sync();
    sync();
    EXPECT_EQ(cloud.count("/images/"), 0) << "nothing is fetched without room for it";
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(cursor(), before);
    EXPECT_TRUE(log.contains(QStringLiteral("[cloud_sync] Photo 1 (photo) waits for room on the disk — will retry next poll")));
    EXPECT_TRUE(log.contains(QStringLiteral("[cloud_sync] NOT advancing timestamp")));

    *free = DiskRoom::kMinFreeBytes + 100 * 1024 * 1024;
    sync();
    EXPECT_EQ(stored(), 2);
    EXPECT_NE(cursor(), before);
    EXPECT_EQ(printedCopies(), (QList<int>{1, 1}));
}

TEST_F(CloudSync, DiscoveredCollectionsAreCached) {
    cloud.addCollection(kEvent, {{"id", 7}, {"name", "Ann"}});
    cloud.addCollection(kEvent, {{"id", 8}, {"name", "Bo"}});
    fake_cloud::Photo one = asked(1, -10, 1);
    one.collections = {{{"id", 7}}};
    fake_cloud::Photo two = asked(2, -5, 1);
    two.collections = {7, 8, 9};
    cloud.addPhoto(kEvent, one);
    cloud.addPhoto(kEvent, two);
    sync();
    QStringList cached;
    for (const Collection &c : api->collectionsFor(kEvent).value())
        cached << c.id;
    EXPECT_EQ(cached, (QStringList{"7", "8"}));
    EXPECT_EQ(record(QStringLiteral("2"))["collection_ids"].dump(), R"(["7","8","9"])");
    EXPECT_TRUE(log.contains(QStringLiteral("[cloud_sync] Discovered 3 new collection(s), fetching metadata")));
}

TEST_F(CloudSync, SizesComeFromTheFileHeaderWithoutTheExifTurn) {
    fake_cloud::Photo sideways = asked(1, -10, 1);
    sideways.bytes = sample_photo::withExifOrientation(fake_cloud::jpeg(80, 50, 1), 6);
    cloud.addPhoto(kEvent, sideways);
    fake_cloud::Photo broken = asked(2, -5, 1);
    broken.bytes = "not an image";
    broken.metadata["width"] = {"640"};
    broken.metadata["height"] = {"480"};
    cloud.addPhoto(kEvent, broken);
    print->autoprint.set(false);
    sync();
    EXPECT_EQ(record(QStringLiteral("1"))["width"], 80);
    EXPECT_EQ(record(QStringLiteral("1"))["height"], 50);
    EXPECT_EQ(record(QStringLiteral("2"))["width"], 640);
}

TEST_F(CloudSync, DownloadsRunAFewAtATimeAndCodesThatCannotNameAFolderAreRefused) {
    for (int id = 1; id <= 20; ++id) {
        cloud.setImageFault(QString::number(id) + QStringLiteral(".jpg"), {fake_cloud::Fault::delay, 0, 40});
        cloud.addPhoto(kEvent, asked(id, -30 + id, 1));
    }
    print->autoprint.set(false);
    sync();
    EXPECT_EQ(stored(), 20);
    EXPECT_GT(cloud.maxConcurrentImages(), 1);
    EXPECT_LE(cloud.maxConcurrentImages(), timing.downloadsAtOnce);

    // Nor the names of the station's own folders (its log, its phone prints).
    for (const char *bad : {"", ".", "..", "../x", "a/b", "logs", "LOGS", "airprint", "AirPrint"}) {
        SCOPED_TRACE(bad);
        log.clear();
        const int requests = cloud.count();
        await(photos->_pollCloud(QString::fromLatin1(bad)));
        EXPECT_TRUE(log.contains(QStringLiteral("[events] Refused event code")));
        EXPECT_EQ(cloud.count(), requests);
        EXPECT_FALSE(db.store(PhotoController::cloudStore).contains(QString::fromLatin1(bad)));
    }
    EXPECT_EQ(QDir(dataFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{kEvent});
}

} // namespace
