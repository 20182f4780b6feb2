// The capture-device and badge-queue importers: a fake capture app on loopback, a fake
// badge service over HTTPS on loopback, the real database and print road, and a recording
// printing channel.
#include "fake_capture_app.h"
#include "sources_fixture.h"

#include "controllers/devices_controller.h"
#include "platform/secret_box.h"
#include "support/wait_until.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <atomic>
#include <functional>
#include <limits>

#include <sqlite3.h>

using namespace sources_test;
using namespace devices_test;
using testing_support::waitUntil;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &value, std::ostream *os) { *os << '"' << value.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class ImportTest : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        DevicesControllerOptions options;
        options.autoStart = false;
        options.usbLibrary.clear();
        options.subnetScan = false;
        devices = await(DevicesController::create(db, options));
        photos->dispose();
        timing.devicePollInterval = std::chrono::hours(1);
        timing.externalPollInterval = std::chrono::hours(1);
        photos = await(PhotoController::create(nullptr, *api, db, devices.get(), *events, print.get(), timing));
    }
    void TearDown() override {
        if (photos)
            photos->dispose();
        photos.reset();
        if (devices)
            devices->dispose();
        StationTest::TearDown();
    }
    Device deviceAt(const FakeCaptureApp &app, const QString &name = QStringLiteral("Booth")) {
        Device d;
        d.id = QStringLiteral("127.0.0.1_%1").arg(app.port());
        d.name = name;
        d.host = QStringLiteral("127.0.0.1");
        d.port = app.port();
        devices->add(d);
        return d;
    }
    // The photo controller made anew, trusting the badge queue's own certificate.
    void restartTrusting(const TestCertificate &certificate) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(QSslCertificate::fromPath(certificate.cert()));
        QSslConfiguration::setDefaultConfiguration(ssl);
        // The photo downloader reads OpenSSL's default certificate file when it is made.
        qputenv("SSL_CERT_FILE", certificate.cert().toLocal8Bit());
        photos->dispose();
        photos = await(PhotoController::create(nullptr, *api, db, devices.get(), *events, print.get(), timing));
        qunsetenv("SSL_CERT_FILE");
    }
    // The queue as the test event's source, stored after the sources there already: a round
    // that polls them one after another reaches it last.
    void addQueueLast(const FakeBadgeQueue &queue) {
        photos->setExternalSource(kEvent, QString(), false, std::nullopt,
                                  QString::fromStdString(queue.url("/api/badges/queue?apiKey=K1")));
        QStringList order;
        for (const DbRecord &r : db.store(PhotoController::externalSourcesStore).find())
            order << r.key.toString();
        ASSERT_EQ(order.last(), kEvent);
    }
    std::optional<qint64> deviceCursor(const QString &name = QStringLiteral("Booth")) {
        const auto record = db.store(PhotoController::deviceCursorStore).get(name);
        if (!record || !record->contains("timestamp"))
            return std::nullopt;
        return (*record)["timestamp"].get<qint64>();
    }

    std::unique_ptr<DevicesController> devices;
};

} // namespace

TEST_F(ImportTest, FirstPollStoresWithoutPrintingLaterPollsPrintRequestAndAdditionalCopies) {
    FakeCaptureApp app;
    ASSERT_TRUE(app.listening());
    CloudAutoprintConfig config;
    config.enabledTypes = {QStringLiteral("photo")};
    config.additionalCopies = 1;
    photos->setCloudAutoprintConfig(QStringLiteral("WED"), config);
    const Device booth = deviceAt(app);
    app.addRequest({"f1", "IMG_0001.JPG", "WED", 10, 2});

    await(photos->_pollDevice(booth));
    EXPECT_EQ(app.cursorSeen(), -1); // asked without a cursor
    EXPECT_EQ(stored(QStringLiteral("WED")), 1);
    EXPECT_TRUE(channel.prints.empty());
    EXPECT_EQ(deviceCursor(), 10);
    EXPECT_TRUE(QFile::exists(eventFolder(QStringLiteral("WED")) + QStringLiteral("/IMG_0001.JPG")));
    EXPECT_TRUE(events->eventcodeExists(QStringLiteral("WED")));

    // From now on requests print: their copies, plus the event's additional copies for a
    // newly stored photo; a type the event does not print is stored and passed.
    app.addRequest({"f2", "IMG_0002.JPG", "WED", 20, 2});
    app.addRequest({"f3", "IMG_0003.JPG", "WED", 30, 1, "layout"});
    app.addRequest({"f4", "IMG_0004.JPG", "WED", 40, 5000});
    await(photos->_pollDevice(booth));
    EXPECT_EQ(app.cursorSeen(), 10);
    EXPECT_EQ(stored(QStringLiteral("WED")), 4);
    EXPECT_EQ(printedCopies(), (QList<int>{3, 999}));
    EXPECT_EQ(deviceCursor(), 40);
    EXPECT_TRUE(log.contains(QStringLiteral("copies of photo IMG_0004.JPG capped at 999")));
    // The record keeps its own copies as a print counts them, as the cloud's and badges' do.
    EXPECT_EQ(photos->getPhoto(QStringLiteral("f4"))->copies, 999);
    EXPECT_EQ(photos->getPhoto(QStringLiteral("f2"))->copies, 2);

    // Only enabled devices are polled; a reply with no requests moves the cursor to the
    // app's clock.
    devices->setEnabled(booth, false, true);
    const int polls = app.printPolls;
    await(photos->pollDevices());
    EXPECT_EQ(app.printPolls, polls);
    devices->setEnabled(booth, true, true);
    app.clock = 55;
    await(photos->pollDevices());
    EXPECT_EQ(deviceCursor(), 55);
}

TEST_F(ImportTest, FailedDownloadHoldsTheCursorUntilThePhotoArrives) {
    FakeCaptureApp app;
    const Device booth = deviceAt(app);
    app.clock = 5;
    await(photos->_pollDevice(booth)); // the first poll: nothing yet
    EXPECT_EQ(deviceCursor(), 5);

    app.addRequest({"a", "A.JPG", "WED", 10, 1});
    app.addRequest({"b", "B.JPG", "WED", 20, 1});
    app.addRequest({"c", "C.JPG", "WED", 30, 1});
    app.setFailing("B.JPG", true);
    await(photos->_pollDevice(booth));
    EXPECT_EQ(deviceCursor(), 10);
    EXPECT_EQ(stored(QStringLiteral("WED")), 1);
    EXPECT_EQ(printedCopies(), QList<int>{1});

    await(photos->_pollDevice(booth)); // still failing: asked again from the same place
    EXPECT_EQ(app.cursorSeen(), 10);
    EXPECT_EQ(deviceCursor(), 10);

    app.setFailing("B.JPG", false);
    await(photos->_pollDevice(booth));
    EXPECT_EQ(deviceCursor(), 30);
    EXPECT_EQ(stored(QStringLiteral("WED")), 3);
    EXPECT_EQ(printedCopies(), (QList<int>{1, 1, 1})); // A once, then B and C
}

TEST_F(ImportTest, DeviceEventCodesThatCannotNameAFolderAreRefused) {
    FakeCaptureApp app;
    const Device booth = deviceAt(app);
    app.addRequest({"x1", "X.JPG", "../x", 10, 1});
    app.addRequest({"x2", "../../escape.jpg", "WED", 20, 1});
    await(photos->_pollDevice(booth));
    EXPECT_EQ(db.store(PhotoController::photoStore).count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[events] Refused event code \"../x\"")));
    EXPECT_FALSE(QFile::exists(dataFolder() + QStringLiteral("/../x")));
    // A photo name with folders in it lands in the event folder under its base name.
    EXPECT_TRUE(QFile::exists(eventFolder(QStringLiteral("WED")) + QStringLiteral("/escape.jpg")));
    EXPECT_EQ(deviceCursor(), 20);
}

TEST_F(ImportTest, APhotoAskedForTwiceInOneReplyKeepsOneFile) {
    FakeCaptureApp app;
    const Device booth = deviceAt(app);
    app.addRequest({"f1", "IMG_1.JPG", "WED", 10, 1});
    app.addRequest({"f1", "IMG_1.JPG", "WED", 20, 1}); // asked again before the poll
    await(photos->_pollDevice(booth));
    EXPECT_EQ(stored(QStringLiteral("WED")), 1);
    EXPECT_EQ(QDir(eventFolder(QStringLiteral("WED"))).entryList(QDir::Files | QDir::Hidden), QStringList{"IMG_1.JPG"});
    EXPECT_EQ(deviceCursor(), 20);
}

TEST_F(ImportTest, TheDeviceIsAskedForItsEventOncePerEventOfAReply) {
    // The device names WED only: the PARTY photos do not make it ask again for each photo.
    FakeCaptureApp app;
    const Device booth = deviceAt(app);
    for (int i = 0; i < 6; ++i)
        app.addRequest({"p" + std::to_string(i), "P" + std::to_string(i) + ".JPG", i % 3 ? "PARTY" : "WED", 10 + i, 1});
    await(photos->_pollDevice(booth));
    EXPECT_EQ(stored(QStringLiteral("PARTY")), 4);
    EXPECT_EQ(stored(QStringLiteral("WED")), 2);
    EXPECT_EQ(app.eventRequests, 2);
    EXPECT_TRUE(events->eventcodeExists(QStringLiteral("WED")));

    // The next reply asks again: the device may have been given the event's name meanwhile.
    app.addRequest({"p6", "P6.JPG", "PARTY", 20, 1});
    await(photos->_pollDevice(booth));
    EXPECT_EQ(stored(QStringLiteral("PARTY")), 5);
    EXPECT_EQ(app.eventRequests, 3);
}

TEST_F(ImportTest, DeviceThatStopsAnsweringIsRemoved) {
    auto app = std::make_unique<FakeCaptureApp>();
    const Device booth = deviceAt(*app);
    app->stop();
    await(photos->pollDevices());
    EXPECT_TRUE(devices->devices.value().empty());
    EXPECT_TRUE(log.contains(QStringLiteral("@_pollDevice")));
}

TEST_F(ImportTest, BadgeQueuesOverHttpsPrintQueuedSubmissionsAndConfirmThem) {
    TestCertificate certificate;
    ASSERT_TRUE(certificate.make());
    restartTrusting(certificate);
    FakeBadgeQueue queue(certificate.cert().toStdString(), certificate.key().toStdString());
    queue.submissions = {{"s1", "s1.jpg", 3, true}, {"s2", "s2.jpg", 2, false}};

    photos->setExternalSource(kEvent, QString(), false, std::nullopt,
                              QString::fromStdString(queue.url("/api/badges/queue?apiKey=K1")));
    photos->setExternalSource(QStringLiteral("PLAIN"), QStringLiteral("pw"), false, std::nullopt,
                              QStringLiteral("http://127.0.0.1:9/api/badges/queue?apiKey=K2"));
    // The address and password are sealed at rest.
    const ordered_json source = *db.store(PhotoController::externalSourcesStore).get(kEvent);
    EXPECT_TRUE(SecretBox::isSealed(QString::fromStdString(source["url"].get<std::string>())));

    await(photos->_pollExternalSources());
    EXPECT_TRUE(log.contains(QStringLiteral("[external] PLAIN: rejected (not HTTPS)")));
    EXPECT_EQ(queue.lastApiKey, "K1");
    EXPECT_EQ(queue.lastLimit, "50");
    EXPECT_FALSE(log.contains(QStringLiteral("K1")));
    EXPECT_EQ(stored(), 2);
    EXPECT_EQ(printedCopies(), QList<int>{3});
    const auto confirmations = queue.confirmationsSeen();
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0], (ordered_json{{"apiKey", "K1"}, {"submissionIds", {"s1"}}}));
    EXPECT_EQ(db.store(PhotoController::externalSourcesStore).get(kEvent).value()["since"], queue.serverTime);
    const Photo badge = *photos->getPhoto(QStringLiteral("s1"));
    EXPECT_EQ(badge.source, PhotoSource::external);
    EXPECT_EQ(badge.width, 50);
    EXPECT_EQ(badge.copies, 3);
}

TEST_F(ImportTest, ABrokenBadgeSourceNeverKeepsTheOthersFromPrinting) {
    TestCertificate certificate;
    ASSERT_TRUE(certificate.make());
    restartTrusting(certificate);
    FakeBadgeQueue queue(certificate.cert().toStdString(), certificate.key().toStdString());

    // Stored before the good queue, so each is polled ahead of it.
    const struct {
        const char *event;
        const char *url;
        const char *logged;
    } broken[] = {
        {"ABLANK", "https://badges example.com/api/badges/queue?apiKey=K", "[external] ABLANK: skipped (the queue address cannot be read)"},
        {"BNOHOST", "https:///api/badges/queue?apiKey=K", "[external] BNOHOST: skipped (the queue address cannot be read)"},
        {"CDEAD", "https://127.0.0.1:1/api/badges/queue?apiKey=K", "[external] CDEAD: ERROR"},
    };
    for (const auto &b : broken)
        photos->setExternalSource(QString::fromLatin1(b.event), QString(), false, std::nullopt, QString::fromLatin1(b.url));
    ASSERT_NO_FATAL_FAILURE(addQueueLast(queue));

    // Poll after poll the good queue's badges print.
    queue.change([&] { queue.submissions = {{"g1", "g1.jpg", 1, true}}; });
    clock.advanceMs(60'000);
    await(photos->_pollExternalSources());
    queue.change([&] { queue.submissions = {{"g2", "g2.jpg", 2, true}}; });
    clock.advanceMs(60'000);
    await(photos->_pollExternalSources());
    EXPECT_EQ(printedCopies(), (QList<int>{1, 2}));
    EXPECT_EQ(stored(), 2);
    for (const auto &b : broken)
        EXPECT_TRUE(log.contains(QString::fromLatin1(b.logged))) << b.logged;
}

TEST_F(ImportTest, APhotoThatNeverDownloadsIsSkippedAfterFiveTriesCountedAcrossRestarts) {
    FakeCaptureApp app;
    const Device booth = deviceAt(app);
    app.clock = 5;
    await(photos->_pollDevice(booth));
    app.addRequest({"a", "A.JPG", "WED", 10, 1});
    app.addRequest({"b", "B.JPG", "WED", 20, 1});
    app.setFailing("A.JPG", true);
    QStringList warnings;
    auto listen = [&] {
        QObject::connect(photos.get(), &PhotoController::warningRequested, [&](const QString &title) { warnings << title; });
    };
    listen();
    auto tries = [&] { return db.store(PhotoController::deviceCursorStore).get(QStringLiteral("Booth")).value()["failedTries"]; };

    for (int poll = 1; poll <= 4; ++poll) {
        SCOPED_TRACE(poll);
        if (poll == 3) {
            // A restart in between: the count is the device's, not the running program's.
            photos->dispose();
            photos = await(PhotoController::create(nullptr, *api, db, devices.get(), *events, print.get(), timing));
            listen();
        }
        await(photos->_pollDevice(booth));
        EXPECT_EQ(tries(), poll);
        EXPECT_EQ(deviceCursor(), 5);
        EXPECT_EQ(stored(QStringLiteral("WED")), 0);
    }
    EXPECT_TRUE(warnings.isEmpty());

    await(photos->_pollDevice(booth));
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Skipped photo A.JPG from Booth: it did not download in 5 tries.")});
    EXPECT_EQ(stored(QStringLiteral("WED")), 1);
    EXPECT_EQ(printedCopies(), QList<int>{1});
    EXPECT_EQ(deviceCursor(), 20);
    EXPECT_FALSE(db.store(PhotoController::deviceCursorStore).get(QStringLiteral("Booth")).value().contains("failedTries"));
}

TEST_F(ImportTest, ARenamedDeviceKeepsItsCursorAndPrintsItsNewRequests) {
    struct Case {
        const char *what;
        QString before;
        QString after;
    };
    const Case cases[] = {
        {"scanned address", QStringLiteral("Device at 127.0.0.1"), QStringLiteral("Booth")},
        {"usb stand-in", QStringLiteral("iPhone (USB)"), QStringLiteral("Kiosk iPad")},
    };
    long long timestamp = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeCaptureApp app;
        app.clock = timestamp;
        const Device first = deviceAt(app, c.before);
        await(photos->_pollDevice(first)); // its first poll: the cursor, nothing printed
        ASSERT_EQ(deviceCursor(c.before), timestamp);

        app.addRequest({"r" + std::to_string(timestamp), "IMG_" + std::to_string(timestamp) + ".JPG", "WED", timestamp + 5, 2});
        const Device renamed = first.withName(c.after);
        const qsizetype printsBefore = channel.prints.size();
        await(photos->_pollDevice(renamed));
        EXPECT_EQ(app.cursorSeen(), timestamp);
        EXPECT_EQ(channel.prints.size(), printsBefore + 1);
        EXPECT_EQ(deviceCursor(c.after), timestamp + 5);
        devices->remove(first);
        timestamp += 100;
    }
}

TEST_F(ImportTest, BadgesThatFailToDownloadOrPrintAreOfferedAgainAndOnlySentOnesAreConfirmed) {
    TestCertificate certificate;
    ASSERT_TRUE(certificate.make());
    restartTrusting(certificate);
    QStringList warnings;
    QObject::connect(photos.get(), &PhotoController::warningRequested, [&](const QString &title) { warnings << title; });
    FakeBadgeQueue queue(certificate.cert().toStdString(), certificate.key().toStdString());
    queue.change([&] {
        queue.submissions = {{"b1", "b1.jpg", 1, true}, {"b2", "b2.jpg", 2, true}, {"b3", "b3.jpg", 1, true}};
        queue.failingImages = {"b2.jpg", "b3.jpg"}; // b3 never arrives
    });
    photos->setExternalSource(kEvent, QString(), false, std::nullopt,
                              QString::fromStdString(queue.url("/api/badges/queue?apiKey=K1")));
    auto since = [&] { return db.store(PhotoController::externalSourcesStore).get(kEvent).value().value("since", ordered_json()); };
    // Each poll comes after the print road's guard against double prints has passed.
    auto poll = [&] {
        clock.advanceMs(60'000);
        await(photos->_pollExternalSources());
    };
    auto confirmed = [&] {
        std::vector<ordered_json> ids;
        for (const ordered_json &c : queue.confirmationsSeen())
            ids.push_back(c["submissionIds"]);
        return ids;
    };

    // 1. b1's print fails, b2 and b3 do not download: nothing is confirmed, "since" stays.
    channel.printErrorCode = 1;
    poll();
    EXPECT_EQ(printedCopies(), QList<int>{1});
    EXPECT_TRUE(confirmed().empty());
    EXPECT_TRUE(since().is_null());

    // 2. b1 prints; its confirmation does not reach the queue, which offers it again.
    channel.printErrorCode.reset();
    queue.change([&] { queue.failConfirmations = 1; });
    poll();
    EXPECT_EQ(printedCopies(), (QList<int>{1, 1}));
    EXPECT_EQ(confirmed(), (std::vector<ordered_json>{{"b1"}}));
    EXPECT_TRUE(since().is_null());

    // 3. b2 arrives and prints; b1, offered again in the same reply, is confirmed again but
    // not printed again.
    queue.change([&] { queue.failingImages.erase("b2.jpg"); });
    poll();
    EXPECT_EQ(printedCopies(), (QList<int>{1, 1, 2}));
    EXPECT_EQ(confirmed(), (std::vector<ordered_json>{{"b1"}, {"b1", "b2"}}));
    EXPECT_TRUE(since().is_null()); // b3 has failed three times

    // 4-5. b3 is given up after its fifth try: "since" moves on, with one warning.
    poll();
    EXPECT_TRUE(warnings.isEmpty());
    poll();
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.value(0).startsWith(QStringLiteral("Skipped photo ")));
    EXPECT_TRUE(warnings.value(0).endsWith(QStringLiteral(" from the badge queue of PARTY: it did not download in 5 tries.")));
    EXPECT_EQ(since(), queue.serverTime);
    EXPECT_EQ(printedCopies(), (QList<int>{1, 1, 2}));
    EXPECT_EQ(stored(), 2);
}

TEST_F(ImportTest, BadgeQueuesThatNeverAnswerDelayNoOtherQueue) {
    // Each queue's request has its own time limit, long beside a good queue's poll.
    timing.badgeRequestTimeoutMs = 15'000;
    TestCertificate certificate;
    ASSERT_TRUE(certificate.make());
    restartTrusting(certificate);
    FakeBadgeQueue queue(certificate.cert().toStdString(), certificate.key().toStdString());
    queue.change([&] { queue.submissions = {{"g1", "g1.jpg", 2, true}}; });

    // Three queues that take the connection and never answer, stored ahead of the good one.
    SilentPort silent[3];
    const QString hushed[] = {QStringLiteral("AHUSH"), QStringLiteral("BHUSH"), QStringLiteral("CHUSH")};
    for (int i = 0; i < 3; ++i)
        photos->setExternalSource(hushed[i], QString(), false, std::nullopt,
                                  QStringLiteral("https://127.0.0.1:%1/api/badges/queue?apiKey=K").arg(silent[i].port()));
    ASSERT_NO_FATAL_FAILURE(addQueueLast(queue));

    QCoro::Task<void> round = photos->_pollExternalSources();
    // A tick while the round runs starts no other round.
    await(photos->_pollExternalSources());

    // The good queue's badge prints while the others still wait: polled one after another,
    // it would come only after all three had given up.
    ASSERT_TRUE(waitUntil([&] { return !channel.prints.empty(); }, std::chrono::milliseconds(4 * timing.badgeRequestTimeoutMs)));
    for (const QString &code : hushed)
        EXPECT_FALSE(log.contains(QStringLiteral("[external] %1: ERROR").arg(code))) << code.toStdString();
    EXPECT_EQ(printedCopies(), QList<int>{2});

    await(std::move(round));
    EXPECT_FALSE(photos->_pollExternalBusy.value());
    int polls = 0;
    queue.change([&] { polls = queue.polls; });
    EXPECT_EQ(polls, 1);
    ASSERT_EQ(queue.confirmationsSeen().size(), 1u);
    EXPECT_EQ(db.store(PhotoController::externalSourcesStore).get(kEvent).value()["since"], queue.serverTime);
    for (const QString &code : hushed) {
        EXPECT_TRUE(log.contains(QStringLiteral("[external] %1: ERROR").arg(code))) << code.toStdString();
        EXPECT_FALSE(db.store(PhotoController::externalSourcesStore).get(code).value().contains("since"));
    }
}

TEST_F(ImportTest, StoredCopiesFromOutsideCannotOverflow) {
    FakeCaptureApp app;
    // An older or edited record holding a giant number of additional copies.
    db.store(PhotoController::autoprintConfigStore)
        .put(QStringLiteral("WED"), ordered_json{{"enabledTypes", {"photo"}}, {"additionalCopies", std::numeric_limits<qint64>::max()}});
    const Device booth = deviceAt(app);
    app.clock = 5;
    await(photos->_pollDevice(booth));
    app.addRequest({"f1", "IMG_1.JPG", "WED", 10, 3});
    await(photos->_pollDevice(booth));
    EXPECT_EQ(printedCopies(), QList<int>{999});
}

TEST_F(ImportTest, EveryWayAPhotoFailsToArriveCountsTowardTheSameFiveTries) {
    // Failures while a photo downloads and failures once it is in count alike, from poll to
    // poll; the count starts again only once a photo is stored. Each case: a device with a
    // photo that never arrives, then one that does (of another event).
    const QByteArray jpeg = fake_cloud::jpeg(60, 40, 7);
    QByteArray cut = jpeg.left(jpeg.size() * 2 / 3);
    cut.append(QByteArray(jpeg.size() - cut.size(), '\0')); // its length is the whole photo's
    const std::string stationApi = cloud.url().toStdString() + "/api/events/STATION/photos";
    using Break = std::function<void(FakeCaptureApp &app, const std::string &address, const QString &eventcode,
                                     const std::string &fileId)>;
    struct Case {
        const char *what;
        std::string address;
        Break breakIt;
    };
    const Case cases[] = {
        {"a picture cut short that has its whole length", "CUT.JPG",
         [&](FakeCaptureApp &app, const std::string &address, const QString &, const std::string &) { app.setBytes(address, cut); }},
        {"a redirect to the station's own API", "MOVED.JPG",
         [&](FakeCaptureApp &app, const std::string &address, const QString &, const std::string &) {
             app.setRedirect(address, stationApi);
         }},
        {"a name that leaves no file name", "....", {}},
        {"an event folder that takes no file", "BLOCKED.JPG",
         [&](FakeCaptureApp &, const std::string &, const QString &eventcode, const std::string &) {
             ASSERT_TRUE(testing_support::writeFile(eventFolder(eventcode), "a file where the folder goes"));
         }},
        {"a record the database refuses", "REFUSED.JPG",
         [&](FakeCaptureApp &, const std::string &, const QString &, const std::string &fileId) {
             sqlite3 *raw = nullptr;
             ASSERT_EQ(sqlite3_open(QFile::encodeName(db.path()).constData(), &raw), SQLITE_OK);
             const std::string refuse = R"(CREATE TRIGGER refuse BEFORE INSERT ON "s:photos" WHEN NEW.rkey = ')" + fileId +
                                        R"(' BEGIN SELECT RAISE(ABORT, 'disk full'); END;)";
             EXPECT_EQ(sqlite3_exec(raw, refuse.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
             sqlite3_close(raw);
         }},
    };
    QStringList warnings;
    QObject::connect(photos.get(), &PhotoController::warningRequested, [&](const QString &title) { warnings << title; });
    long long timestamp = 1000;
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        const QString name = QStringLiteral("Booth %1").arg(n);
        const QString troubled = QStringLiteral("EV%1").arg(n);
        const std::string bad = "bad" + std::to_string(n);
        const std::string good = "good" + std::to_string(n);
        FakeCaptureApp app;
        app.clock = timestamp;
        const Device booth = deviceAt(app, name);
        await(photos->_pollDevice(booth)); // its first poll: the cursor
        app.addRequest({bad, c.address, troubled.toStdString(), timestamp + 1, 1});
        app.addRequest({good, "GOOD" + std::to_string(n) + ".JPG", "FINE" + std::to_string(n), timestamp + 2, 1});
        if (c.breakIt)
            c.breakIt(app, c.address, troubled, bad);
        warnings.clear();
        auto tries = [&] {
            return db.store(PhotoController::deviceCursorStore).get(name).value_or(ordered_json::object()).value("failedTries", 0);
        };
        for (int poll = 1; poll <= 4; ++poll) {
            SCOPED_TRACE(poll);
            await(photos->_pollDevice(booth));
            EXPECT_EQ(tries(), poll);
            EXPECT_EQ(deviceCursor(name), timestamp);
        }
        EXPECT_TRUE(warnings.isEmpty());
        await(photos->_pollDevice(booth)); // the fifth: given up
        EXPECT_EQ(warnings, QStringList{QStringLiteral("Skipped photo %1 from %2: it did not download in 5 tries.")
                                            .arg(QString::fromStdString(c.address), name)});
        // The next photo comes at once, or on the next poll when its commit was refused too.
        await(photos->_pollDevice(booth));
        EXPECT_TRUE(db.store(PhotoController::photoStore).contains(QString::fromStdString(good)));
        EXPECT_FALSE(db.store(PhotoController::photoStore).contains(QString::fromStdString(bad)));
        EXPECT_EQ(deviceCursor(name), timestamp + 2);
        EXPECT_EQ(tries(), 0);
        EXPECT_EQ(warnings.size(), 1);
        timestamp += 100;
    }
    EXPECT_EQ(cloud.count("/api/events/STATION"), 0); // the redirect was never followed
}

// Whether any TCP connection to or from this port is still established (both ends of a
// loopback connection are listed in the same table).
bool connectionsOpenOn(int port) {
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the heading
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 4 || fields[3] != "01") // 01: ESTABLISHED
                continue;
            for (const QByteArray &end : {fields[1], fields[2]})
                if (end.mid(end.lastIndexOf(':') + 1).toInt(nullptr, 16) == port)
                    return true;
        }
    }
    return false;
}

// A device whose server closes its idle connections after a second: the photo downloads of
// the next poll meet the connections kept from the last one dead, and still every photo
// comes in on the first try.
TEST_F(ImportTest, ConnectionsTheDeviceClosedWhileIdleCostNoTry) {
    FakeCaptureApp app;
    app.closeIdleConnectionsAfter(1);
    const Device booth = deviceAt(app);
    app.clock = 5;
    await(photos->_pollDevice(booth));

    // Four photos asked for at once, each on a connection of its own (the app answers once
    // all four are waiting), all kept for the next downloads.
    const std::vector<std::string> batch = {"A.JPG", "B.JPG", "C.JPG", "D.JPG"};
    for (size_t i = 0; i < batch.size(); ++i) {
        app.addRequest({"f" + std::to_string(i), batch[i], "WED", 10 + long(i), 1});
        app.setDelay(batch[i], 60'000);
    }
    QCoro::Task<void> polling = photos->_pollDevice(booth);
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return std::all_of(batch.begin(), batch.end(), [&](const std::string &a) { return app.downloadsOf(a) == 1; });
    }));
    for (const std::string &address : batch)
        app.setDelay(address, 0);
    await(std::move(polling));
    ASSERT_EQ(stored(QStringLiteral("WED")), 4);

    // The app closes them all once they have been idle for a second; then one photo more,
    // and later two.
    long long timestamp = 20;
    for (const int count : {1, 2}) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(testing_support::waitUntil([&] { return !connectionsOpenOn(app.port()); }));
        for (int i = 0; i < count; ++i, ++timestamp)
            app.addRequest({"g" + std::to_string(timestamp), "G" + std::to_string(timestamp) + ".JPG", "WED", timestamp, 1});
        await(photos->_pollDevice(booth));
    }
    EXPECT_EQ(stored(QStringLiteral("WED")), 7);
    EXPECT_EQ(deviceCursor(), timestamp - 1);
    EXPECT_FALSE(log.contains(QStringLiteral("did not download"))) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("photo_controller@_downloadPhoto")));
}

TEST_F(ImportTest, ASlowDeviceDelaysNoOtherDevice) {
    // Devices polled by the station's own timer, often; downloads held back longer than the
    // test lasts are not cut off for their pace; the cloud's download threads are few (devices do
    // not take theirs).
    photos->dispose();
    timing.devicePollInterval = std::chrono::milliseconds(50);
    timing.downloadPace.graceMs = 600'000;
    timing.downloadsAtOnce = 1;
    photos = await(PhotoController::create(nullptr, *api, db, devices.get(), *events, print.get(), timing));
    FakeCaptureApp slow;
    FakeCaptureApp fast;
    const QString slowName = QStringLiteral("Slow booth");
    deviceAt(slow, slowName);
    deviceAt(fast, QStringLiteral("Fast booth"));
    ASSERT_TRUE(waitUntil([&] { return deviceCursor(slowName) && deviceCursor(QStringLiteral("Fast booth")); }));

    // The slow device holds back every photo (more than it downloads at once) until told.
    for (int i = 0; i < 6; ++i) {
        const std::string address = "SLOW" + std::to_string(i) + ".JPG";
        slow.setDelay(address, 600'000);
        slow.addRequest({"s" + std::to_string(i), address, "SLOW", 200 + i, 1});
    }
    ASSERT_TRUE(waitUntil([&] { return slow.downloadsOf("SLOW0.JPG") == 1; }));
    const int slowPolls = slow.printPolls;

    // Meanwhile the fast device's photos come, poll after poll, and the slow device is not
    // asked again while its reply is still being handled.
    fast.addRequest({"f1", "FAST1.JPG", "FAST", 200, 1});
    ASSERT_TRUE(waitUntil([&] { return stored(QStringLiteral("FAST")) == 1; }));
    fast.addRequest({"f2", "FAST2.JPG", "FAST", 201, 1});
    ASSERT_TRUE(waitUntil([&] { return stored(QStringLiteral("FAST")) == 2; }));
    EXPECT_EQ(stored(QStringLiteral("SLOW")), 0);
    EXPECT_EQ(slow.printPolls, slowPolls);
    EXPECT_TRUE(photos->_pollDeviceBusy.value());

    for (int i = 0; i < 6; ++i)
        slow.setDelay("SLOW" + std::to_string(i) + ".JPG", 0);
    ASSERT_TRUE(waitUntil([&] { return stored(QStringLiteral("SLOW")) == 6; }));
    ASSERT_TRUE(waitUntil([&] { return deviceCursor(slowName) == 205; }));
}

TEST_F(ImportTest, DevicesShareAFewDownloadThreadsAndTakeThemAwayWhenTheyGo) {
    // Three devices with six photos each, every photo held back until told (no pace rule
    // cuts them off meanwhile): what the devices download at once is bounded per device and
    // for all of them together.
    photos->dispose();
    timing.downloadPace.graceMs = 600'000;
    photos = await(PhotoController::create(nullptr, *api, db, devices.get(), *events, print.get(), timing));
    std::vector<std::unique_ptr<FakeCaptureApp>> apps;
    std::vector<Device> booths;
    for (int d = 0; d < 3; ++d) {
        apps.push_back(std::make_unique<FakeCaptureApp>());
        booths.push_back(deviceAt(*apps.back(), QStringLiteral("Booth %1").arg(d)));
        for (int i = 0; i < 6; ++i) {
            const std::string address = "D" + std::to_string(d) + "_" + std::to_string(i) + ".JPG";
            apps.back()->setDelay(address, 600'000);
            apps.back()->addRequest({address, address, "WED", 10 + i, 1});
        }
    }
    auto asked = [&] {
        int all = 0;
        for (const auto &app : apps)
            all += app->photoDownloads;
        return all;
    };
    QCoro::Task<> pass = photos->pollDevices();
    ASSERT_TRUE(testing_support::waitUntil([&] { return asked() == PhotoController::maxDeviceDownloadThreads; }));
    testing_support::keepTurning(std::chrono::milliseconds(300));
    EXPECT_EQ(asked(), PhotoController::maxDeviceDownloadThreads);
    for (const auto &app : apps)
        EXPECT_LE(app->photoDownloads, PhotoController::maxDownloadsPerDevice);
    EXPECT_EQ(threadsNamed(PhotoController::deviceDownloadThreadName), PhotoController::maxDeviceDownloadThreads);

    for (int d = 0; d < 3; ++d)
        for (int i = 0; i < 6; ++i)
            apps[size_t(d)]->setDelay("D" + std::to_string(d) + "_" + std::to_string(i) + ".JPG", 0);
    await(std::move(pass));
    EXPECT_EQ(stored(QStringLiteral("WED")), 18);

    // Gone, the devices take the threads with them.
    for (const Device &booth : booths)
        devices->remove(booth);
    await(photos->pollDevices());
    EXPECT_TRUE(testing_support::waitUntil([&] { return threadsNamed(PhotoController::deviceDownloadThreadName) == 0; }));
}

TEST_F(ImportTest, BesideSixtyThreeDevicesThatHoldTheirPhotosAnotherDeviceGetsItsTurn) {
    // 63 capture apps list six photos each and send each photo only when the test lets them,
    // one at a time (never cut for their pace meanwhile); every download thread is held by
    // them when a 64th device asks for its two photos. Each thread that comes free goes to
    // the device that has waited longest, so the newcomer's photos come after about one turn
    // of the others each, not after the hundreds of photos the others asked for first.
    photos->dispose();
    timing.downloadPace.graceMs = 600'000;
    photos = await(PhotoController::create(nullptr, *api, db, devices.get(), *events, print.get(), timing));
    const int others = DevicesController::maxDevices - 1;
    ManyCaptureApps slow(others, 6);
    ASSERT_EQ(int(slow.ports().size()), others);
    for (int i = 0; i < others; ++i) {
        Device d;
        d.id = QStringLiteral("%1_%2").arg(slow.hosts()[i]).arg(slow.ports()[size_t(i)]);
        d.name = QStringLiteral("Slow booth %1").arg(i);
        d.host = slow.hosts()[i];
        d.port = slow.ports()[size_t(i)];
        devices->add(d);
    }
    QCoro::Task<> slowPass = photos->pollDevices();
    const int threads = PhotoController::maxDeviceDownloadThreads;
    ASSERT_TRUE(waitUntil([&] { return slow.held() == threads; }));

    FakeCaptureApp honest;
    deviceAt(honest, QStringLiteral("Honest booth"));
    honest.addRequest({"h1", "H1.JPG", "WED", 1, 1});
    honest.addRequest({"h2", "H2.JPG", "WED", 2, 1});
    QCoro::Task<> honestPass = photos->pollDevices(); // the others are still being polled
    ASSERT_TRUE(waitUntil([&] { return honest.printPolls == 1; }));
    testing_support::keepTurning(std::chrono::milliseconds(200));
    EXPECT_EQ(honest.photoDownloads.load(), 0) << "every thread is taken";

    // The others' photos are let go one by one; each time, the freed thread is handed on
    // (to the newcomer, whose photos come at once, or to one of the others, who holds it).
    std::map<std::string, int> releasedBefore;
    for (int released = 1; released <= 4 * others && releasedBefore.size() < 2; ++released) {
        slow.releaseOne();
        ASSERT_TRUE(waitUntil([&] { return slow.answered() == released && slow.held() == threads; }))
            << "release " << released;
        for (const std::string address : {"H1.JPG", "H2.JPG"})
            if (honest.downloadsOf(address) > 0 && !releasedBefore.count(address))
                releasedBefore[address] = released;
    }
    ASSERT_EQ(releasedBefore.size(), 2u);
    // Asked for before every other device had had a turn more (first come, first served
    // would have asked for it only after the hundreds of the others' photos that waited
    // ahead of it).
    EXPECT_LE(releasedBefore["H1.JPG"], others + threads);
    EXPECT_LE(releasedBefore["H2.JPG"], releasedBefore["H1.JPG"] + others + threads);
    ASSERT_TRUE(waitUntil([&] { return photos->getPhoto(QStringLiteral("h2")).has_value(); }));
    await(std::move(honestPass));
    EXPECT_TRUE(photos->getPhoto(QStringLiteral("h1")).has_value());

    slow.release();
    await(std::move(slowPass));
    EXPECT_EQ(stored(QStringLiteral("WED")), others * 6 + 2);
}

TEST_F(ImportTest, APhotoSlowerThanTheDownloadPaceIsCutAndCountsAsATry) {
    // No time limit for a photo that keeps the pace; one that trickles below it is cut once
    // its grace and a window are over, and counts as one of its tries, as a failed download.
    photos->dispose();
    timing.downloadPace = {4 * 1024, 500, 1000};
    photos = await(PhotoController::create(nullptr, *api, db, devices.get(), *events, print.get(), timing));
    FakeCaptureApp app;
    const Device booth = deviceAt(app);
    app.clock = 5;
    await(photos->_pollDevice(booth));

    app.addRequest({"a", "A.JPG", "WED", 10, 1});
    app.addRequest({"b", "B.JPG", "WED", 20, 1});
    app.setTrickle("B.JPG", 20, 100); // 200 bytes a second
    for (int poll = 1; poll <= 2; ++poll) {
        SCOPED_TRACE(poll);
        await(photos->_pollDevice(booth));
        EXPECT_EQ(deviceCursor(), 10) << "it waits for the photo cut short";
        EXPECT_EQ(db.store(PhotoController::deviceCursorStore).get(QStringLiteral("Booth"))->value("failedTries", 0), poll);
        EXPECT_TRUE(log.contains(QStringLiteral("[device] Booth: photo B.JPG did not download (try %1 of 5)").arg(poll)));
    }
    EXPECT_TRUE(log.contains(QStringLiteral("fell below 4 KiB/s after its first 0.5 s, cut")));
    EXPECT_EQ(stored(QStringLiteral("WED")), 1);
    EXPECT_TRUE(QDir(eventFolder(QStringLiteral("WED"))).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part")).isEmpty());
}

TEST_F(ImportTest, WhileTheDiskIsShortOfRoomAPhotoWaitsWithoutCountingATry) {
    const struct {
        const char *what;
        qint64 free;      // what the data folder's disk says it has
        bool startsFetch; // the download begins (and stops where the room ends)
        std::string id;   // the photo's (a photo printed moments ago is not printed again)
    } disks[] = {
        {"below the bound", DiskRoom::kMinFreeBytes - 1, false, "a"},
        {"64 KiB above it, for a larger photo", DiskRoom::kMinFreeBytes + 64 * 1024, true, "b"},
    };
    // A photo of a few hundred kilobytes (noise does not compress).
    QByteArray noisyJpeg;
    {
        QImage noise(640, 480, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, random.generate());
        QBuffer buffer(&noisyJpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(noise.save(&buffer, "JPEG", 95));
    }
    ASSERT_GT(noisyJpeg.size(), 200 * 1024);
    for (const auto &disk : disks) {
        SCOPED_TRACE(disk.what);
        auto free = std::make_shared<std::atomic<qint64>>(disk.free);
        photos->dispose();
        timing.diskRoom = std::make_shared<DiskRoom>([free] { return free->load(); });
        photos = await(PhotoController::create(nullptr, *api, db, devices.get(), *events, print.get(), timing));
        QStringList warnings;
        QObject::connect(photos.get(), &PhotoController::warningRequested, [&](const QString &title) { warnings << title; });
        int told = 0;
        QObject::connect(timing.diskRoom.get(), &DiskRoom::lowSpace, [&] { ++told; });
        log.clear();

        FakeCaptureApp app;
        const QString name = QString::fromLatin1(disk.what);
        const Device booth = deviceAt(app, name);
        app.clock = 5;
        await(photos->_pollDevice(booth));
        const std::string address = disk.id + ".JPG";
        app.addRequest({disk.id, address, "WED", 10, 1});
        app.setBytes(address, noisyJpeg);
        for (int poll = 0; poll < PhotoController::maxDownloadTries + 2; ++poll)
            await(photos->_pollDevice(booth));
        EXPECT_EQ(app.downloadsOf(address) > 0, disk.startsFetch);
        EXPECT_EQ(stored(QStringLiteral("WED")), 0);
        EXPECT_EQ(deviceCursor(name), 5);
        EXPECT_FALSE(db.store(PhotoController::deviceCursorStore).get(name).value().contains("failedTries"));
        EXPECT_TRUE(warnings.isEmpty());
        EXPECT_EQ(told, 1) << "the operator is told once";
        EXPECT_EQ(log.lines().filter(QStringLiteral("[download] Less than 1 GiB free on the disk of the data folder")).size(), 1);
        EXPECT_TRUE(QDir(eventFolder(QStringLiteral("WED"))).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << "nothing of it stays on the disk";

        // Room again: it comes, and prints as the device asked.
        *free = DiskRoom::kMinFreeBytes + 100 * 1024 * 1024;
        await(photos->_pollDevice(booth));
        EXPECT_EQ(stored(QStringLiteral("WED")), 1);
        EXPECT_EQ(deviceCursor(name), 10);
        EXPECT_EQ(printedCopies(), QList<int>{1});
        // The next disk starts afresh.
        devices->remove(booth);
        photos->deletePhoto(*photos->getPhoto(QString::fromStdString(disk.id)));
        channel.prints.clear();
    }
}

TEST_F(ImportTest, WhileTheDiskIsShortOfRoomABadgeWaitsWithoutCountingATry) {
    TestCertificate certificate;
    ASSERT_TRUE(certificate.make());
    auto free = std::make_shared<std::atomic<qint64>>(DiskRoom::kMinFreeBytes - 1);
    timing.diskRoom = std::make_shared<DiskRoom>([free] { return free->load(); });
    restartTrusting(certificate);
    QStringList warnings;
    QObject::connect(photos.get(), &PhotoController::warningRequested, [&](const QString &title) { warnings << title; });
    int told = 0;
    QObject::connect(timing.diskRoom.get(), &DiskRoom::lowSpace, [&] { ++told; });
    FakeBadgeQueue queue(certificate.cert().toStdString(), certificate.key().toStdString());
    queue.submissions = {{"w1", "w1.jpg", 2, true}};
    photos->setExternalSource(kEvent, QString(), false, std::nullopt,
                              QString::fromStdString(queue.url("/api/badges/queue?apiKey=K1")));
    auto source = [&] { return db.store(PhotoController::externalSourcesStore).get(kEvent).value(); };
    log.clear();

    // More polls than a badge that never downloads is given: this one is no failed try.
    for (int poll = 0; poll < PhotoController::maxDownloadTries + 2; ++poll)
        await(photos->_pollExternalSources());
    EXPECT_EQ(stored(), 0);
    EXPECT_TRUE(printedCopies().isEmpty());
    EXPECT_TRUE(queue.confirmationsSeen().empty());
    EXPECT_TRUE(source().value("since", ordered_json()).is_null()) << "the queue offers it again";
    EXPECT_FALSE(source().contains("badgeTries"));
    EXPECT_FALSE(log.contains(QStringLiteral("did not download")));
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(told, 1) << "the operator is told once";
    EXPECT_EQ(log.lines().filter(QStringLiteral("[download] Less than 1 GiB free on the disk of the data folder")).size(), 1);
    EXPECT_TRUE(QDir(eventFolder(kEvent)).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // Room again: it comes, prints as the queue asks and is confirmed, and "since" moves on.
    *free = DiskRoom::kMinFreeBytes + 100 * 1024 * 1024;
    await(photos->_pollExternalSources());
    EXPECT_EQ(stored(), 1);
    EXPECT_EQ(printedCopies(), QList<int>{2});
    const auto confirmations = queue.confirmationsSeen();
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0]["submissionIds"], ordered_json::array({"w1"}));
    EXPECT_EQ(source()["since"], queue.serverTime);
}

TEST_F(ImportTest, NamesAndAddressesFromADeviceAreEscapedInLogLinesAndNotices) {
    FakeCaptureApp app;
    const QString name = QStringLiteral("Booth\n[device] Booth: Found 99 photo(s)");
    const Device booth = deviceAt(app, name);
    app.clock = 5;
    await(photos->_pollDevice(booth));
    const std::string address = "A\r\n[events] Added event forged\x1b[2J.JPG";
    app.addRequest({"a", address, "WED", 10, 1});
    app.setFailing(address, true);
    QStringList warnings;
    QObject::connect(photos.get(), &PhotoController::warningRequested, [&](const QString &title) { warnings << title; });
    for (int poll = 0; poll < PhotoController::maxDownloadTries; ++poll)
        await(photos->_pollDevice(booth));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], QStringLiteral("Skipped photo A\\r\\n[events] Added event forged\\x1b[2J.JPG from "
                                          "Booth\\n[device] Booth: Found 99 photo(s): it did not download in 5 tries."));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')) || line.contains(QChar(0x1b)))
            << line.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[device] Booth\\n[device] Booth: Found 99 photo(s): Found 1 photo(s)")));
}

namespace {

// Turns on the shared pool go to the source that has waited longest: every source waiting
// gets one before a source served meanwhile gets another, a source never holds more than its
// share, and a source's own downloads go in the order they asked.
TEST(DownloadTurnsTest, AFreedTurnGoesToTheSourceThatHasWaitedLongest) {
    struct Case {
        const char *what;
        int most, perSource;
        std::vector<std::string> asks; // in this order, each one download of that source
        std::vector<std::string> startedAtOnce;
        std::vector<std::string> thenInTurn; // as each running download ends, first started first
    };
    const Case cases[] = {
        {"one source asking for many, then two more", 2, 2, {"A1", "A2", "A3", "A4", "B1", "C1"}, {"A1", "A2"},
         {"A3", "B1", "C1", "A4"}},
        {"a source asking again after it was served waits behind the others", 1, 1, {"A1", "B1", "A2", "C1", "B2"},
         {"A1"}, {"B1", "A2", "C1", "B2"}},
        {"a source at its share leaves the free turns to others", 3, 1, {"A1", "A2", "A3", "B1", "C1"}, {"A1", "B1", "C1"},
         {"A2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto turns = std::make_shared<DownloadTurns>(c.most, c.perSource);
        std::vector<std::string> started;
        auto download = [](std::shared_ptr<DownloadTurns> t, std::string name,
                           std::vector<std::string> &log) -> QCoro::Task<void> {
            const QString source = QString::fromStdString(name.substr(0, 1));
            co_await t->take(source);
            log.push_back(name);
        };
        std::vector<QCoro::Task<void>> tasks;
        for (const std::string &name : c.asks)
            tasks.push_back(download(turns, name, started));
        EXPECT_EQ(started, c.startedAtOnce);
        std::vector<std::string> expected = c.startedAtOnce;
        for (size_t ended = 0; ended < c.thenInTurn.size(); ++ended) {
            turns->giveBack(QString::fromStdString(started[ended].substr(0, 1)));
            expected.push_back(c.thenInTurn[ended]);
            ASSERT_TRUE(waitUntil([&] { return started.size() == expected.size(); }));
            EXPECT_EQ(started, expected);
        }
        EXPECT_LE(turns->running(), c.most);
        // The ones still waiting go on, without a turn, before what they write to goes.
        turns->close();
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(tasks.begin(), tasks.end(), [](const QCoro::Task<void> &t) { return t.isReady(); });
        }));
    }
}

// The pool's turns closed with their controller: the downloads still waiting go on from the
// event loop, find the turns closed and take none; a turn given back afterwards changes
// nothing.
TEST(DownloadTurnsTest, ClosingLetsEveryWaitingDownloadGoOnWithoutATurn) {
    auto turns = std::make_shared<DownloadTurns>(1, 1);
    int went = 0;
    auto download = [](std::shared_ptr<DownloadTurns> t, QString source, int &count) -> QCoro::Task<void> {
        co_await t->take(source);
        ++count;
    };
    QCoro::Task<void> first = download(turns, QStringLiteral("A"), went);
    QCoro::Task<void> second = download(turns, QStringLiteral("A"), went);
    QCoro::Task<void> third = download(turns, QStringLiteral("B"), went);
    EXPECT_EQ(went, 1);
    EXPECT_EQ(turns->running(), 1);
    turns->close();
    EXPECT_EQ(went, 1) << "never inside close()";
    ASSERT_TRUE(waitUntil([&] { return second.isReady() && third.isReady(); }));
    EXPECT_EQ(went, 3);
    EXPECT_TRUE(turns->closed());
    turns->giveBack(QStringLiteral("A"));
    QCoro::Task<void> late = download(turns, QStringLiteral("C"), went);
    EXPECT_TRUE(late.isReady());
    EXPECT_EQ(turns->running(), 1);
}

} // namespace
