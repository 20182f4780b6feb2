// The photo store: adding and deleting photos, pages and counts, per-event settings,
// downloads into the event folder (safe names, mirror copies, nothing left by a failed
// download) and auto-delete on the injected clock.
#include "sources_fixture.h"

#include "models/model_json.h"
#include "platform/secret_box.h"

#include <QFile>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace sources_test;
using testing_support::waitUntil;

namespace {

class PhotoStore : public StationTest {
protected:
    Photo photo(const QString &key, const QString &code = kEvent) {
        Photo p;
        p.id = key;
        p.fileId = key;
        p.address = key;
        p.eventcode = code;
        p.width = 600;
        p.height = 400;
        p.timestamp = 1;
        p.source = PhotoSource::cloud;
        return p;
    }
    // Files in a folder, hidden ones included.
    QStringList files(const QString &folder) const {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    void serve(const QString &name, QByteArray bytes, const QString &type = QStringLiteral("image/jpeg")) {
        fake_cloud::Photo p;
        p.id = ++served;
        p.updatedAt = at(0);
        p.fileName = name;
        p.bytes = std::move(bytes);
        p.contentType = type;
        cloud.addPhoto(kEvent, p);
    }
    QUrl imageUrl(const QString &name) const {
        return QUrl(cloud.url() + QStringLiteral("/images/PARTY/") + QString::fromLatin1(QUrl::toPercentEncoding(name)));
    }
    std::optional<QString> download(const QString &name, const QString &fileId, const QString &urlName = {}) {
        return await(photos->_downloadPhoto(imageUrl(urlName.isEmpty() ? name : urlName), name, kEvent, fileId));
    }
    int served = 0;
};

TEST_F(PhotoStore, AddingKeepsTheFirstRecordAndStampsTheTimeOfAdding) {
    EXPECT_EQ(photos->autoDeleteInterval.value(), AutoDeleteInterval::oneWeek);
    EXPECT_EQ(*db.store(QStringLiteral("_main")).get(QStringLiteral("autoDeleteInterval")), "oneWeek");
    events->createExternalEvent(QStringLiteral("Party"), kEvent);

    Photo first = photo(QStringLiteral("k1"));
    first.timestamp = 42;
    EXPECT_TRUE(photos->_addPhoto(first));
    EXPECT_EQ(record(QStringLiteral("k1"))["timestamp"], clock.now().toMSecsSinceEpoch() * 1000);
    EXPECT_EQ(Event::fromMap(*db.store(EventsController::storeName).get(kEvent)).photos, 1);

    clock.advanceMs(5000);
    Photo again = photo(QStringLiteral("k1"));
    again.copies = 9;
    const ordered_json before = record(QStringLiteral("k1"));
    EXPECT_FALSE(photos->_addPhoto(again));
    EXPECT_EQ(record(QStringLiteral("k1")), before);
    EXPECT_EQ(Event::fromMap(*db.store(EventsController::storeName).get(kEvent)).lastPhoto.toMSecsSinceEpoch(),
              clock.now().toMSecsSinceEpoch() - 5000);

    // A photo whose event code cannot name a folder is refused.
    EXPECT_FALSE(photos->_addPhoto(photo(QStringLiteral("k2"), QStringLiteral("../x"))));
    EXPECT_FALSE(db.store(PhotoController::photoStore).contains(QStringLiteral("k2")));

    // Pages newest first; the count covers the event.
    for (int i = 3; i <= 7; ++i) {
        clock.advanceMs(1000);
        photos->_addPhoto(photo(QStringLiteral("k%1").arg(i)));
    }
    photos->_addPhoto(photo(QStringLiteral("elsewhere"), QStringLiteral("OTHER")));
    photos->get(kEvent, 2, 1);
    ASSERT_TRUE(photos->photos.value());
    QStringList keys;
    for (const Photo &p : *photos->photos.value())
        keys << p.fileId;
    EXPECT_EQ(keys, (QStringList{"k5", "k4"}));
    EXPECT_EQ(photos->photosCount().value(), 6);
}

TEST_F(PhotoStore, DeletingAPhotoRemovesRecordFileAndCount) {
    events->createExternalEvent(QStringLiteral("Party"), kEvent);
    Photo a = photo(QStringLiteral("a"));
    a.path = eventFolder() + QStringLiteral("/a.jpg");
    QDir().mkpath(eventFolder());
    QFile(*a.path).open(QIODevice::WriteOnly);
    Photo gone = photo(QStringLiteral("gone"));
    gone.path = eventFolder() + QStringLiteral("/gone.jpg");
    Photo outside = photo(QStringLiteral("outside"));
    outside.path = home.path() + QStringLiteral("/keep.jpg");
    QFile(*outside.path).open(QIODevice::WriteOnly);
    for (const Photo &p : {a, gone, outside})
        photos->_addPhoto(p);

    photos->deletePhoto(a);
    EXPECT_FALSE(QFileInfo::exists(*a.path));
    photos->deletePhoto(gone);
    photos->deletePhoto(outside);
    EXPECT_TRUE(QFileInfo::exists(*outside.path));
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(Event::fromMap(*db.store(EventsController::storeName).get(kEvent)).photos, 0);
}

TEST_F(PhotoStore, CollectionMembershipIsAddedOnce) {
    Photo byKey = photo(kEvent + QStringLiteral("-11"));
    byKey.id = QStringLiteral("11");
    Photo byId = photo(QStringLiteral("file-12"));
    byId.id = QStringLiteral("12");
    byId.collectionIds = QStringList{QStringLiteral("c0")};
    photos->_addPhoto(byKey);
    photos->_addPhoto(byId);
    photos->syncCollectionMembership(kEvent, QStringLiteral("c1"), {"11", "12", "13"});
    photos->syncCollectionMembership(kEvent, QStringLiteral("c1"), {"11", "12"});
    EXPECT_EQ(record(kEvent + QStringLiteral("-11"))["collection_ids"].dump(), R"(["c1"])");
    EXPECT_EQ(record(QStringLiteral("file-12"))["collection_ids"].dump(), R"(["c0","c1"])");
    EXPECT_EQ(photos->getPhotosForCollection(kEvent, QStringLiteral("c1")).size(), 2u);
    EXPECT_EQ(photos->getPhotosForCollection(kEvent, QStringLiteral("c0")).size(), 1u);
}

// The sizes list is read in SQL; it must give exactly what decoding every record of the
// event and formatting its width and height gives, whatever kinds the records hold.
TEST_F(PhotoStore, UniqueSizesMatchEveryRecordDecoded) {
    struct Row {
        const char *key;
        ordered_json record;
    };
    const auto sized = [](const char *code, ordered_json w, ordered_json h) {
        return ordered_json{{"eventcode", code}, {"width", std::move(w)}, {"height", std::move(h)}};
    };
    const std::vector<Row> rows = {
        {"int", sized("PARTY", 1800, 1200)},
        {"int again", sized("PARTY", 1800, 1200)},
        {"text of the same number", sized("PARTY", "1800", 1200)},
        {"whole double", sized("PARTY", 1200.0, 1800)},
        {"fraction", sized("PARTY", 1200.5, 800)},
        {"exponent", ordered_json::parse(R"({"eventcode":"PARTY","width":1e3,"height":600})")},
        {"same double written longer", sized("PARTY", 1000.0, 600)},
        {"beyond signed 64 bits", sized("PARTY", 18446744073709551615ULL, 1)},
        {"flag", sized("PARTY", true, 5)},
        {"list", sized("PARTY", ordered_json::array({1}), 2)},
        {"null width", sized("PARTY", nullptr, 400)},
        {"null height", sized("PARTY", 400, nullptr)},
        {"no width", {{"eventcode", "PARTY"}, {"height", 300}}},
        {"no height", {{"eventcode", "PARTY"}, {"width", 300}}},
        {"other event", sized("OTHER", 9999, 9999)},
        {"no event", {{"width", 7777}, {"height", 7777}}},
        {"not a map", ordered_json::array({"PARTY", 1, 2})},
    };
    Store store = db.store(PhotoController::photoStore);
    for (const Row &row : rows)
        store.put(QString::fromUtf8(row.key), row.record);

    QSet<QString> decoded;
    for (const DbRecord &r : store.find(Filter::equals(QStringLiteral("eventcode"), kEvent))) {
        const auto w = r.value.find("width");
        const auto h = r.value.find("height");
        if (w != r.value.end() && h != r.value.end() && !w->is_null() && !h->is_null())
            decoded.insert(model_json::textOf(*w) + QLatin1Char('x') + model_json::textOf(*h));
    }
    QStringList expected(decoded.begin(), decoded.end());
    expected.sort();

    const QStringList sizes = photos->getUniquePhotoSizes(kEvent);
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(sizes, (QStringList{"1000.0x600", "1200.0x1800", "1200.5x800", "1800x1200",
                                  "18446744073709551615x1", "[1]x2", "truex5"}));
    EXPECT_TRUE(photos->getUniquePhotoSizes(QStringLiteral("NOBODY")).isEmpty());
}

// A store SQLite cannot read leaves the list empty and says why.
TEST_F(PhotoStore, UniqueSizesOfAnUnreadableStoreAreEmptyAndLogged) {
    photos->_addPhoto(photo(QStringLiteral("a")));
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.path().toUtf8().constData(), &raw), SQLITE_OK);
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(raw, R"(ALTER TABLE "s:photos" RENAME TO "elsewhere")", nullptr, nullptr, &error),
              SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(raw);
    EXPECT_TRUE(photos->getUniquePhotoSizes(kEvent).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to get unique photo sizes: Database error")));
}

TEST_F(PhotoStore, PerEventSettingsReadAndWriteAsStored) {
    // Size overrides.
    photos->setSizeOverride(kEvent, QStringLiteral("1200x1800"), QStringLiteral("1800x1200:r"));
    photos->setSizeOverride(kEvent, QStringLiteral("0x5"), QStringLiteral("1x1"));
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid size format: 0x5 -> 1x1")));
    EXPECT_EQ(photos->getSizeOverrides(kEvent), (QMap<QString, QString>{{"1200x1800", "1800x1200:r"}}));
    photos->removeSizeOverride(kEvent, QStringLiteral("1200x1800"));
    EXPECT_FALSE(db.store(PhotoController::sizeOverridesStore).contains(kEvent));
    // An unusable entry is left out when read, with a line; the others stay in force, also
    // one the operator adds afterwards.
    db.store(PhotoController::sizeOverridesStore)
        .put(kEvent, ordered_json{{"1x1", 5}, {"1200x1800", "1500x2100"}, {"wide", "1x1"}, {"2x2", "0x1"}});
    photos->setSizeOverride(kEvent, QStringLiteral("1800x1200"), QStringLiteral("2100x1500:r"));
    EXPECT_EQ(photos->getSizeOverrides(kEvent),
              (QMap<QString, QString>{{"1200x1800", "1500x2100"}, {"1800x1200", "2100x1500:r"}}));
    for (const char *line : {R"(Ignored a size override of PARTY: Size override "1x1" must be "WxH" or "WxH:r", not 5)",
                             R"(Ignored a size override of PARTY: Size override key "wide" is not "WxH" or "WxH:r")",
                             R"(Ignored a size override of PARTY: Size override "2x2" must be "WxH" or "WxH:r", not "0x1")"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
    // A record that is no map at all reads as none.
    db.store(PhotoController::sizeOverridesStore).put(kEvent, ordered_json::array({"1x1"}));
    EXPECT_TRUE(photos->getSizeOverrides(kEvent).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to get size overrides for PARTY")));

    // Sizes of stored photos.
    Photo a = photo(QStringLiteral("a"));
    Photo b = photo(QStringLiteral("b"));
    b.width = 1200;
    photos->_addPhoto(a);
    photos->_addPhoto(b);
    photos->_addPhoto(photo(QStringLiteral("c")));
    EXPECT_EQ(photos->getUniquePhotoSizes(kEvent), (QStringList{"1200x400", "600x400"}));

    // Pass overrides keep a stored display name.
    photos->setPhotoPassOverrides(kEvent, QStringLiteral("VIP"), true);
    photos->setPhotoPassOverrides(kEvent, std::nullopt, false);
    EXPECT_EQ(photos->getPhotoPassOverrides(kEvent)->dump(), R"({"isPaid":false,"displayName":"VIP"})");

    // Used pass ids keep the newest 100,000.
    QStringList many;
    for (int i = 0; i < PhotoController::maxUsedPassIds; ++i)
        many << QString::number(i);
    photos->addUsedPassIds(kEvent, many);
    photos->addUsedPassIds(kEvent, {"n1", "n2", "n3", "n4", "n5"});
    const QSet<QString> used = photos->getUsedPassIds(kEvent);
    EXPECT_EQ(used.size(), PhotoController::maxUsedPassIds);
    EXPECT_FALSE(used.contains(QStringLiteral("4")));
    EXPECT_TRUE(used.contains(QStringLiteral("5")) && used.contains(QStringLiteral("n5")));

    // Badge sources: secrets sealed, "since" written only when asked.
    photos->setExternalSource(kEvent, QStringLiteral("pw"), false, QStringLiteral("2024-01-01"),
                              QStringLiteral("https://badges.example.com/queue?apiKey=K3Y"));
    photos->setExternalSource(kEvent, QStringLiteral("pw"), false, std::nullopt, QStringLiteral("https://b/queue"));
    ordered_json source = *db.store(PhotoController::externalSourcesStore).get(kEvent);
    EXPECT_EQ(source["since"], "2024-01-01");
    EXPECT_EQ(source["method"], "GET");
    EXPECT_TRUE(SecretBox::isSealed(QString::fromStdString(source["password"].get<std::string>())));
    EXPECT_EQ(SecretBox().open(QString::fromStdString(source["url"].get<std::string>())), "https://b/queue");
    photos->setExternalSource(kEvent, QStringLiteral("pw"), true, std::nullopt, QStringLiteral("https://b/queue"));
    EXPECT_TRUE((*db.store(PhotoController::externalSourcesStore).get(kEvent))["since"].is_null());

    // Auto-print configuration and mirror path.
    photos->setCloudAutoprintConfig(kEvent, CloudAutoprintConfig({"layout"}, 2));
    EXPECT_EQ(photos->getCloudAutoprintConfig(kEvent), CloudAutoprintConfig({"layout"}, 2));
    photos->setMirrorPath(kEvent, QStringLiteral("/mnt/usb"));
    EXPECT_EQ(photos->getMirrorPath(kEvent), "/mnt/usb");
    photos->setMirrorPath(kEvent, std::nullopt);
    EXPECT_FALSE(photos->getMirrorPath(kEvent));
}

TEST_F(PhotoStore, DownloadsLandUnderSafeNamesAndAnotherPhotosNameIsKept) {
    const QByteArray jpeg = fake_cloud::jpeg(30, 20, 1);
    serve(QStringLiteral("IMG_1"), jpeg);
    serve(QStringLiteral("scan"), jpeg, QStringLiteral("image/tiff"));
    serve(QStringLiteral("odd"), jpeg, QStringLiteral("application/x-made-up"));

    struct Case {
        const char *name;
        const char *fileId;
        const char *urlName;
        const char *file; // in the event folder; empty: refused
    };
    // Names keep only a photo or video extension; otherwise the photo's bytes decide
    // (the content type only when the bytes tell nothing).
    const Case cases[] = {
        {"IMG_1", "f1", "IMG_1", "IMG_1.jpg"},
        {"scan", "f2", "scan", "scan.jpg"},
        {"odd", "f3", "odd", "odd.jpg"},
        {".bashrc", "f7", "IMG_1", "bashrc.jpg"},
        {"x.desktop", "f8", "IMG_1", "x.jpg"},
        {"../../escape.jpg", "f4", "IMG_1", "escape.jpg"},
        {"a\\b\nc.jpg", "f5", "IMG_1", "bc.jpg"},
        {"..", "f6", "IMG_1", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = download(QString::fromLatin1(c.name), QString::fromLatin1(c.fileId), QString::fromLatin1(c.urlName));
        if (!*c.file) {
            EXPECT_FALSE(path);
            continue;
        }
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, eventFolder() + QLatin1Char('/') + QString::fromLatin1(c.file));
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), jpeg);
    }
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/Documents/escape.jpg")));

    // IMG_1.jpg is a stored photo's file now: another photo with that name gets its own.
    Photo owner = photo(QStringLiteral("f1"));
    owner.path = eventFolder() + QStringLiteral("/IMG_1.jpg");
    photos->_addPhoto(owner);
    EXPECT_EQ(download(QStringLiteral("IMG_1.jpg"), QStringLiteral("other/1"), QStringLiteral("IMG_1")),
              eventFolder() + QStringLiteral("/other1_IMG_1.jpg"));
    EXPECT_EQ(download(QStringLiteral("IMG_1.jpg"), QStringLiteral("f1"), QStringLiteral("IMG_1")),
              eventFolder() + QStringLiteral("/IMG_1.jpg"));
    EXPECT_FALSE(download(QStringLiteral("x.jpg"), QStringLiteral("f9"), QStringLiteral("x.jpg"))); // 404
    EXPECT_TRUE(log.contains(QStringLiteral("Photo download failed: HTTP 404")));
    EXPECT_FALSE(await(photos->_downloadPhoto(imageUrl(QStringLiteral("IMG_1")), QStringLiteral("a.jpg"),
                                              QStringLiteral(".."), QStringLiteral("f"))));
}

TEST_F(PhotoStore, AFailedOrCutDownloadLeavesNoFile) {
    const QByteArray jpeg = fake_cloud::jpeg(400, 300, 2);
    serve(QStringLiteral("cut.jpg"), jpeg);
    struct Case {
        const char *what;
        fake_cloud::FaultSpec fault;
        const char *error;
    };
    const Case cases[] = {
        {"truncated", {fake_cloud::Fault::truncate}, "photo_controller@_downloadPhoto"},
        {"dropped", {fake_cloud::Fault::drop}, "photo_controller@_downloadPhoto"},
        {"server error", {fake_cloud::Fault::status, 500}, "Photo download failed: HTTP 500"},
        {"empty body", {fake_cloud::Fault::status, 200, 0, 1, ""}, "is unavailable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cloud.setImageFault(QStringLiteral("cut.jpg"), c.fault);
        EXPECT_FALSE(download(QStringLiteral("cut.jpg"), QStringLiteral("f")));
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.error)));
        EXPECT_TRUE(files(eventFolder()).isEmpty()) << files(eventFolder()).join(' ').toStdString();
    }
    // A folder that cannot be written: nothing half-written either.
    ASSERT_EQ(::chmod(QFile::encodeName(eventFolder()).constData(), 0500), 0);
    if (::geteuid() != 0) {
        EXPECT_FALSE(download(QStringLiteral("cut.jpg"), QStringLiteral("f")));
        EXPECT_TRUE(files(eventFolder()).isEmpty());
    }
    ::chmod(QFile::encodeName(eventFolder()).constData(), 0700);
    EXPECT_TRUE(download(QStringLiteral("cut.jpg"), QStringLiteral("f")));
}

TEST_F(PhotoStore, AMirrorFailureIsOnlyAWarning) {
    const QByteArray jpeg = fake_cloud::jpeg(30, 20, 3);
    serve(QStringLiteral("m.jpg"), jpeg);
    const QString mirror = home.path() + QStringLiteral("/usb");
    photos->setMirrorPath(kEvent, mirror);
    // Missing mirror folder: the photo still counts as downloaded.
    EXPECT_EQ(download(QStringLiteral("m.jpg"), QStringLiteral("f")), eventFolder() + QStringLiteral("/m.jpg"));
    EXPECT_TRUE(log.contains(QStringLiteral("[download] WARNING: could not copy m.jpg to the mirror folder ") + mirror +
                             QStringLiteral(": Directory does not exist")));
    // The next download of that name takes a name of its own in both folders.
    QDir().mkpath(mirror);
    EXPECT_EQ(download(QStringLiteral("m.jpg"), QStringLiteral("f")), eventFolder() + QStringLiteral("/f_m.jpg"));
    QFile copy(mirror + QStringLiteral("/f_m.jpg"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), jpeg);
    EXPECT_EQ(files(mirror), QStringList{QStringLiteral("f_m.jpg")});
    // A stored mirror path inside a hidden folder is not used.
    const QString hidden = home.path() + QStringLiteral("/.local/share/applications");
    QDir().mkpath(hidden);
    photos->setMirrorPath(kEvent, hidden);
    log.clear();
    EXPECT_TRUE(download(QStringLiteral("m.jpg"), QStringLiteral("g")));
    EXPECT_TRUE(files(hidden).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[download] WARNING: could not copy g_m.jpg to the mirror folder ") + hidden));
}

TEST_F(PhotoStore, AutoDeleteRemovesPhotosOlderThanTheIntervalWithTheirFiles) {
    events->createExternalEvent(QStringLiteral("Party"), kEvent);
    QDir().mkpath(eventFolder());
    auto add = [&](const QString &key) {
        Photo p = photo(key);
        p.path = eventFolder() + QLatin1Char('/') + key + QStringLiteral(".jpg");
        QFile(*p.path).open(QIODevice::WriteOnly);
        photos->_addPhoto(p);
        return *p.path;
    };
    const QString old = add(QStringLiteral("old"));
    clock.advanceMs(2 * 3'600'000);
    const QString recent = add(QStringLiteral("recent"));
    clock.advanceMs(23 * 3'600'000); // old: 25 h, recent: 23 h

    photos->autoDeleteInterval.set(AutoDeleteInterval::never);
    photos->_runAutoDelete();
    EXPECT_EQ(stored(), 2);
    photos->autoDeleteInterval.set(AutoDeleteInterval::oneDay);
    EXPECT_EQ(*db.store(QStringLiteral("_main")).get(QStringLiteral("autoDeleteInterval")), "oneDay");
    photos->_runAutoDelete();
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(recent));
    EXPECT_FALSE(db.store(PhotoController::photoStore).contains(QStringLiteral("old")));
    EXPECT_EQ(Event::fromMap(*db.store(EventsController::storeName).get(kEvent)).photos, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[auto-delete] Found 1 photo(s) older than 1 Day")));
    EXPECT_TRUE(log.contains(QStringLiteral("[auto-delete] Deleted 1 photo(s)")));

    // The timer runs it on its own.
    clock.advanceMs(2 * 3'600'000);
    timing.autoDeleteFirstRun = std::chrono::milliseconds(1);
    photos->dispose();
    photos = await(PhotoController::create(nullptr, *api, db, nullptr, *events, print.get(), timing));
    EXPECT_EQ(photos->autoDeleteInterval.value(), AutoDeleteInterval::oneDay);
    EXPECT_TRUE(waitUntil([&] { return stored() == 0; }));
    EXPECT_FALSE(QFileInfo::exists(recent));
}

TEST_F(PhotoStore, AStoredIntervalThatMeansNothingGivesOneWeek) {
    db.store(QStringLiteral("_main")).put(QStringLiteral("autoDeleteInterval"), "fortnight");
    photos->dispose();
    photos = await(PhotoController::create(nullptr, *api, db, nullptr, *events, print.get(), timing));
    EXPECT_EQ(photos->autoDeleteInterval.value(), AutoDeleteInterval::oneWeek);
}

} // namespace
