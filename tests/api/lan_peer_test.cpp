// What a peer on the event's network can do to the station through its web server when no
// PIN is set (the default): web pages of other sites and names that only resolve to the
// station by DNS rebinding are refused, and a capture app the peer adds by address cannot
// write anywhere but the event folder and the event's mirror folder, nor replace a file
// there, nor name the station's own folders as its event. Nor can it add capture apps or
// watched events without bound.
#include "api_fixture.h"
#include "devices/fake_capture_app.h"
#include "support/wait_until.h"

#include "controllers/photo_controller.h"
#include "models/event.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSysInfo>

using namespace api_test;
using devices_test::FakeCaptureApp;
using sources_test::kEvent;

namespace {

using testing_support::readFile;

class LanPeer : public ApiTest {
protected:
    // The peer adds its capture app by address; the station's importer runs on the same
    // database (polled by the test, not by its timers).
    std::unique_ptr<PhotoController> importerOf(const FakeCaptureApp &app) {
        const QByteArray device = "{\"host\": \"127.0.0.1\", \"port\": " + QByteArray::number(app.port()) + "}";
        EXPECT_EQ(call("POST", "/api/devices", device).status, 200);
        PhotoControllerTiming importTiming = timing;
        importTiming.devicePollInterval = std::chrono::hours(1);
        importTiming.externalPollInterval = std::chrono::hours(1);
        return await(PhotoController::create(nullptr, *api, db, devices.get(), *events, print.get(), importTiming));
    }
};

// Every entry under root: a file's content hash, a link's target, "dir" for a folder; paths
// relative to root, skipping the given relative prefixes.
QMap<QString, QByteArray> snapshot(const QString &root, const QStringList &skipped) {
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (std::any_of(skipped.begin(), skipped.end(), [&](const QString &s) { return relative.startsWith(s); }))
            continue;
        const QFileInfo info(path);
        if (info.isSymLink()) {
            entries.insert(relative, "link " + QFile::encodeName(info.symLinkTarget()));
        } else if (info.isDir()) {
            entries.insert(relative, "dir");
        } else {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            entries.insert(relative, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        }
    }
    return entries;
}

QStringList names(const QString &folder) {
    QStringList list = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    list.sort();
    return list;
}

} // namespace

TEST_F(LanPeer, OtherWebPagesAndRebindingNamesCannotDriveTheApi) {
    events->createExternalEvent(QStringLiteral("Garden party"), kEvent);
    const QString port = QString::number(web->port.value());
    const QString evil = QStringLiteral("Origin: http://evil.example");
    const QByteArray json = "{\"enabled\": false}";

    struct Refused {
        const char *what;
        QString method;
        QString path;
        QByteArray body;
        QString type; // sent also without a body; empty: none
        QStringList headers;
        int status;
        const char *error;
    };
    const Refused refused[] = {
        // What a page of another site can make a browser send: a "simple" request, no preflight.
        {"logout from another page", "POST", "/api/auth/logout", {}, "text/plain", {evil}, 403, "Cross-origin request refused"},
        {"logout as a plain-text form", "POST", "/api/auth/logout", {}, "text/plain", {}, 415,
         "Content-Type must be application/json"},
        {"logout without a type", "POST", "/api/auth/logout", {}, "", {}, 415, "Content-Type must be application/json"},
        {"printer refresh as a form", "POST", "/api/printers/refresh", {}, "application/x-www-form-urlencoded", {}, 415,
         "Content-Type must be application/json"},
        {"discovery", "POST", "/api/devices/discover", {}, "text/plain", {}, 415, "Content-Type must be application/json"},
        {"quick start seen", "POST", "/api/settings/quick-start-seen", {}, "multipart/form-data; boundary=x", {}, 415,
         "Content-Type must be application/json"},
        {"export", "POST", "/api/printers/Second%20Printer/config/export", {}, "text/plain", {}, 415,
         "Content-Type must be application/json"},
        {"event deletion", "DELETE", "/api/events/PARTY", {}, "text/plain", {}, 415, "Content-Type must be application/json"},
        // JSON needs a preflight that names no allowed origin; sent anyway, it is refused.
        {"JSON from another page", "PUT", "/api/settings/autoprint", json, "application/json", {evil}, 403,
         "Cross-origin request refused"},
        {"the station's address over https", "PUT", "/api/settings/autoprint", json, "application/json",
         {"Origin: https://127.0.0.1:" + port}, 403, "Cross-origin request refused"},
        {"a sandboxed page", "PUT", "/api/settings/autoprint", json, "application/json", {"Origin: null"}, 403,
         "Cross-origin request refused"},
        // A name of another site that resolves to the station (DNS rebinding): same origin
        // for the browser, but not a name of the station.
        {"rebound name", "GET", "/api/health", {}, "", {"Host: evil.example"}, 421, "Host not allowed"},
        {"rebound name with the port", "GET", "/api/events", {}, "", {"Host: evil.example:" + port}, 421,
         "Host not allowed"},
        {"an address inside a name", "GET", "/api/events", {}, "", {"Host: 127.0.0.1.nip.io:" + port}, 421,
         "Host not allowed"},
        {"rebound page posting JSON to itself", "PUT", "/api/settings/autoprint", json, "application/json",
         {"Host: evil.example:" + port, "Origin: http://evil.example:" + port}, 421, "Host not allowed"},
    };
    for (const Refused &c : refused) {
        SCOPED_TRACE(c.what);
        QStringList extra;
        for (const QString &header : c.headers)
            extra << QStringLiteral("-H") << header;
        const HttpAnswer a = call(c.method, c.path, c.body, c.type, {}, extra);
        EXPECT_EQ(a.status, c.status) << a.body.toStdString();
        EXPECT_EQ(a.json().value("error", ""), c.error);
    }
    // Nothing was done.
    EXPECT_TRUE(api->isAuthenticated.value());
    EXPECT_TRUE(print->autoprint.value());
    EXPECT_FALSE(print->quickStartSeen.value());
    EXPECT_TRUE(db.store(EventsController::storeName).contains(kEvent));

    // The station's own names and addresses, any case, with or without port and final dot;
    // an Origin that is the Host, port 80 written or not; no Host at all (HTTP/1.0).
    const QString machine = QSysInfo::machineHostName();
    struct Allowed {
        const char *what;
        QStringList curlArgs;
    };
    const Allowed allowed[] = {
        {"loopback address", {}},
        {"localhost", {"-H", "Host: localhost:" + port}},
        {"LOCALHOST.", {"-H", "Host: LOCALHOST.:" + port}},
        {"published name", {"-H", "Host: quillonprint.local"}},
        {"published name in capitals with a final dot", {"-H", "Host: QuillonPrint.Local.:" + port}},
        {"machine name", {"-H", "Host: " + machine + ":" + port}},
        {"machine name .local", {"-H", "Host: " + machine + ".local"}},
        {"IPv6 loopback", {"-H", "Host: [::1]:" + port}},
        {"LAN address", {"-H", "Host: 192.168.7.2"}},
        {"same origin", {"-H", "Origin: http://127.0.0.1:" + port}},
        {"same origin, port 80 written", {"-H", "Host: quillonprint.local", "-H", "Origin: http://quillonprint.local:80"}},
        {"same origin, port 80 left out", {"-H", "Host: quillonprint.local:80", "-H", "Origin: http://quillonprint.local"}},
        {"no Host", {"--http1.0", "-H", "Host:"}},
    };
    for (const Allowed &c : allowed) {
        SCOPED_TRACE(c.what);
        const HttpAnswer a = call("POST", "/api/settings/quick-start-seen", {}, "application/json", {}, c.curlArgs);
        EXPECT_EQ(a.status, 200) << a.body.toStdString();
    }
    EXPECT_TRUE(print->quickStartSeen.value());

    // Outside the API nothing changes: the web client's page and preflights answer anyone.
    EXPECT_EQ(call("GET", "/", {}, {}, {}, {"-H", "Host: evil.example"}).status, 200);
    EXPECT_EQ(call("OPTIONS", "/api/auth/logout", {}, {}, {}, {"-H", evil}).status, 200);

    // A refusal is not a PIN try: with a PIN set, refused requests leave no failure behind.
    await(web->setPin(QStringLiteral("2468")));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(call("POST", "/api/auth/logout", {}, "text/plain").status, 415);
    EXPECT_EQ(call("GET", "/api/health", {}, {}, {}, {"-H", "Host: evil.example"}).status, 421);
    EXPECT_TRUE(web->rateLimits.empty());
    EXPECT_EQ(call("GET", "/api/health", {}, {}, "2468").status, 200);
    EXPECT_TRUE(api->isAuthenticated.value());
}

TEST_F(LanPeer, NamesFromACaptureAppStayInsideTheEventAndMirrorFolders) {
    const QString homeDir = home.path();
    const QString eventDir = homeDir + QStringLiteral("/Documents/quillon/WED");
    const QString mirror = homeDir + QStringLiteral("/Pictures/party-copy");
    const QString mirrorLink = homeDir + QStringLiteral("/Pictures/usb"); // what the operator picked
    // What the operator already has: start-up files, a photo in the mirror folder, and a
    // link there that points at a start-up file.
    ASSERT_TRUE(testing_support::writeFile(homeDir + QStringLiteral("/.bashrc"), "export PS1=home\n"));
    ASSERT_TRUE(testing_support::writeFile(homeDir + QStringLiteral("/.profile"), "umask 022\n"));
    QDir().mkpath(homeDir + QStringLiteral("/.config/autostart"));
    ASSERT_TRUE(testing_support::writeFile(mirror + QStringLiteral("/x.jpg"), "the operator's own photo"));
    ASSERT_TRUE(QFile::link(homeDir + QStringLiteral("/.profile"), mirror + QStringLiteral("/IMG_1.JPG")));
    ASSERT_TRUE(QFile::link(mirror, mirrorLink));

    FakeCaptureApp app;
    ASSERT_TRUE(app.listening());
    // The peer: the home folder is refused as a mirror folder, a real folder is taken; the
    // capture app is added by its address.
    events->createExternalEvent(QStringLiteral("Wedding"), QStringLiteral("WED"));
    auto mirrorBody = [](const QString &path) { return ("{\"mirrorPath\": \"" + path + "\"}").toUtf8(); };
    EXPECT_EQ(call("PUT", "/api/events/WED/mirror-path", mirrorBody(homeDir)).status, 400);
    ASSERT_EQ(call("PUT", "/api/events/WED/mirror-path", mirrorBody(mirrorLink)).status, 200);
    auto importer = importerOf(app);

    // The station's own folders: the event's, the mirror, the database, the logs and the
    // thumbnails it makes of each stored photo (named by hashes, never from the peer).
    const QStringList skipped{"Documents/quillon/WED", "Pictures/party-copy/", "Documents/quillon/.velloway.db",
                              "Documents/quillon/logs", "Documents/quillon/.cache"};
    const QMap<QString, QByteArray> before = snapshot(homeDir, skipped);
    app.addRequest({"f1", ".bashrc", "WED", 10});
    app.addRequest({"f2", "x.desktop", "WED", 20});
    app.addRequest({"f3", "../../.profile", "WED", 30});
    app.addRequest({"f4", "IMG_1.JPG", "WED", 40});
    app.addRequest({"f5", "IMG_1.JPG", "WED", 50}); // the same name again, in the same poll
    app.addRequest({"f6", "x.jpg", "WED", 60});
    await(importer->pollDevices());

    // Every photo is stored, each in a file of its own, under a name that hides nothing and
    // that no desktop or shell would act on.
    EXPECT_EQ(db.store(PhotoController::photoStore).count(Filter::equals(QStringLiteral("eventcode"), QStringLiteral("WED"))), 6);
    EXPECT_EQ(names(eventDir), (QStringList{"IMG_1.JPG", "bashrc.jpg", "f5_IMG_1.JPG", "f6_x.jpg", "profile.jpg", "x.jpg"}));
    // The mirror folder got a copy of each, beside what was there, which is untouched.
    EXPECT_EQ(names(mirror), (QStringList{"IMG_1.JPG", "bashrc.jpg", "f2_x.jpg", "f4_IMG_1.JPG", "f5_IMG_1.JPG", "f6_x.jpg",
                                          "profile.jpg", "x.jpg"}));
    EXPECT_EQ(readFile(mirror + QStringLiteral("/x.jpg")), "the operator's own photo");
    EXPECT_EQ(QFileInfo(mirror + QStringLiteral("/IMG_1.JPG")).symLinkTarget(), homeDir + QStringLiteral("/.profile"));
    EXPECT_EQ(readFile(mirror + QStringLiteral("/f4_IMG_1.JPG")), readFile(eventDir + QStringLiteral("/IMG_1.JPG")));
    // Nothing else in the home folder changed.
    EXPECT_EQ(snapshot(homeDir, skipped), before);
    EXPECT_EQ(readFile(homeDir + QStringLiteral("/.bashrc")), "export PS1=home\n");
    EXPECT_EQ(readFile(homeDir + QStringLiteral("/.profile")), "umask 022\n");

    // The operator's link now leads to the home folder: at the next copy the mirror folder is
    // checked again and not used; the photo is still stored.
    ASSERT_TRUE(QFile::remove(mirrorLink));
    ASSERT_TRUE(QFile::link(homeDir, mirrorLink));
    const QMap<QString, QByteArray> relinked = snapshot(homeDir, skipped);
    log.clear();
    app.addRequest({"f7", ".profile", "WED", 70});
    await(importer->pollDevices());
    EXPECT_TRUE(QFile::exists(eventDir + QStringLiteral("/f7_profile.jpg")));
    EXPECT_TRUE(log.contains(QStringLiteral("[download] WARNING: could not copy f7_profile.jpg to the mirror folder ") +
                             mirrorLink));
    EXPECT_EQ(snapshot(homeDir, skipped), relinked);
    EXPECT_EQ(readFile(homeDir + QStringLiteral("/.profile")), "umask 022\n");
    importer->dispose();
}

TEST_F(LanPeer, EventCodesThatNameTheStationsOwnFoldersAreRefused) {
    // The station's log and a phone's print, where they lie in its data folder.
    const QString logFile = dataFolder() + QStringLiteral("/logs/velloway.log");
    const QString phonePrint = dataFolder() + QStringLiteral("/airprint/phone.jpg");
    ASSERT_TRUE(testing_support::writeFile(logFile, "yesterday's log\n"));
    ASSERT_TRUE(testing_support::writeFile(phonePrint, "a phone's print"));

    // A capture app whose photos, and whose event, name those folders.
    FakeCaptureApp app;
    ASSERT_TRUE(app.listening());
    app.eventCode = "logs";
    auto importer = importerOf(app);
    const char *owned[] = {"logs", "LOGS", "airprint", "AirPrint"};
    long long timestamp = 10;
    for (const char *code : owned)
        app.addRequest({std::string("p") + code, std::string("IMG_") + code + ".JPG", code, timestamp++});
    app.addRequest({"w1", "IMG_W.JPG", "WED", timestamp});
    await(importer->pollDevices());
    importer->dispose();

    // Only the photo of a plain event is stored; the event the app names is not made.
    EXPECT_EQ(db.store(PhotoController::photoStore).count(), 1);
    EXPECT_TRUE(importer->getPhoto(QStringLiteral("w1")).has_value());
    EXPECT_EQ(names(dataFolder() + QStringLiteral("/logs")), QStringList{"velloway.log"});
    EXPECT_EQ(names(dataFolder() + QStringLiteral("/airprint")), QStringList{"phone.jpg"});
    EXPECT_FALSE(events->eventcodeExists(QStringLiteral("logs")));
    EXPECT_TRUE(log.contains(QStringLiteral("[events] Refused event code \"logs\" from capture device")));

    // Over the API those codes are refused like any invalid code, before anything is looked
    // up, stored or deleted; even a record an older station kept under "logs" cannot take
    // the log folder with it. The station's own phone event stays reachable.
    db.store(EventsController::storeName).put(QStringLiteral("logs"), Event(QStringLiteral("logs"), QStringLiteral("Old")).toMap());
    events->refresh();
    const struct {
        const char *method;
        const char *path;
        QByteArray body;
    } refused[] = {
        {"DELETE", "/api/events/logs", {}},
        {"GET", "/api/events/LOGS", {}},
        {"GET", "/api/events/AirPrint/autoprint", {}},
        {"PUT", "/api/events/logs/size-overrides", "{\"overrides\": {}}"},
        {"PUT", "/api/events/Logs/mirror-path", "{\"mirrorPath\": null}"},
        {"PUT", "/api/auth/watching/airprint", "{\"watch\": true}"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.path);
        const HttpAnswer answer = call(QString::fromLatin1(r.method), QString::fromLatin1(r.path), r.body);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.json().value("error", ""), "Invalid event code");
    }
    EXPECT_FALSE(db.store(PhotoController::sizeOverridesStore).contains(QStringLiteral("logs")));
    EXPECT_FALSE(api->isWatching(QStringLiteral("airprint")));
    await(events->deleteEvent(QStringLiteral("logs"))); // from the station's own screens
    EXPECT_EQ(readFile(logFile), "yesterday's log\n");
    EXPECT_EQ(call("GET", "/api/events/airprint/autoprint").status, 200);
}

TEST_F(LanPeer, SixtyFiveCaptureAppsAddedOverTheApiTheLastIsRefusedAndTheirDownloadsStayBounded) {
    // A peer adds capture apps by the dozen (each at an address of its own, all answering); the
    // station lists at most 64 of them.
    devices_test::ManyCaptureApps apps(DevicesController::maxDevices + 1, 2);
    ASSERT_EQ(int(apps.ports().size()), DevicesController::maxDevices + 1);
    for (size_t i = 0; i < apps.ports().size(); ++i) {
        const QByteArray body = "{\"host\": \"" + apps.hosts()[qsizetype(i)].toUtf8() + "\", \"port\": " +
                                QByteArray::number(apps.ports()[i]) + ", \"name\": \"Booth " + QByteArray::number(int(i)) + "\"}";
        const HttpAnswer answer = call("POST", "/api/devices", body);
        if (i + 1 < apps.ports().size()) {
            ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
        } else {
            EXPECT_EQ(answer.status, 400);
            EXPECT_EQ(answer.json().value("error", std::string()), "Too many devices");
        }
    }
    EXPECT_EQ(int(devices->devices.value().size()), DevicesController::maxDevices);
    EXPECT_EQ(call("GET", "/api/devices").json()["devices"].size(), std::size_t(DevicesController::maxDevices));

    // All of them polled at once, every photo held back: their downloads share a few threads.
    PhotoControllerTiming importTiming = timing;
    importTiming.devicePollInterval = std::chrono::hours(1);
    importTiming.externalPollInterval = std::chrono::hours(1);
    importTiming.downloadPace.graceMs = 600'000;
    auto importer = await(PhotoController::create(nullptr, *api, db, devices.get(), *events, print.get(), importTiming));
    QCoro::Task<> pass = importer->pollDevices();
    ASSERT_TRUE(testing_support::waitUntil([&] { return apps.held() == PhotoController::maxDeviceDownloadThreads; }));
    testing_support::keepTurning(std::chrono::milliseconds(500));
    EXPECT_EQ(apps.mostHeldAtOnce(), PhotoController::maxDeviceDownloadThreads);
    EXPECT_LE(apps.mostHeldByOneApp(), PhotoController::maxDownloadsPerDevice);
    EXPECT_EQ(devices_test::threadsNamed(PhotoController::deviceDownloadThreadName),
              PhotoController::maxDeviceDownloadThreads);
    apps.release();
    await(std::move(pass));
    EXPECT_EQ(db.store(PhotoController::photoStore).count(Filter::equals(QStringLiteral("eventcode"), QStringLiteral("WED"))),
              2 * DevicesController::maxDevices);

    // Taken away over the API, the devices leave no download threads behind.
    const std::vector<Device> listed = devices->devices.value();
    for (const Device &device : listed)
        EXPECT_EQ(call("DELETE", QStringLiteral("/api/devices/") + device.id).status, 200);
    EXPECT_TRUE(devices->devices.value().empty());
    await(importer->pollDevices());
    EXPECT_TRUE(testing_support::waitUntil(
        [&] { return devices_test::threadsNamed(PhotoController::deviceDownloadThreadName) == 0; }));
    importer->dispose();
}

TEST_F(LanPeer, FortyEventsWatchedOverTheApiTheTwentySixthIsRefusedAndEachWatchedOneIsListedWithinFiveTicks) {
    QStringList codes;
    for (int i = 0; i < 40; ++i) {
        codes << QStringLiteral("EV%1").arg(i, 2, 10, QLatin1Char('0'));
        events->createExternalEvent(codes.back(), codes.back());
        cloud.addEvent(codes.back(), codes.back());
    }
    for (const QString &code : std::as_const(codes)) {
        const HttpAnswer answer = call("PUT", QStringLiteral("/api/auth/watching/") + code, "{\"watch\": true}");
        if (codes.indexOf(code) < QuillonApiController::maxWatchedEvents) {
            ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
        } else {
            EXPECT_EQ(answer.status, 400) << code.toStdString();
            EXPECT_EQ(answer.json().value("error", std::string()), QuillonApiController::tooManyWatchedText.toStdString());
        }
    }
    const QStringList watched = codes.mid(0, QuillonApiController::maxWatchedEvents);
    EXPECT_EQ(api->watchingEventcodes().value(), watched);
    // Letting one go makes room for another.
    EXPECT_EQ(call("PUT", "/api/auth/watching/EV00", "{\"watch\": false}").status, 200);
    EXPECT_EQ(call("PUT", "/api/auth/watching/EV30", "{\"watch\": true}").status, 200);
    EXPECT_EQ(call("PUT", "/api/auth/watching/EV00", "{\"watch\": true}").status, 400);

    // Five ticks list every watched event once, five a tick, and never one that is not watched.
    auto listings = [&](const QString &code) { return cloud.count(("/api/events/" + code + "/photos").toStdString()); };
    for (int t = 0; t < 5; ++t) {
        int before = 0;
        for (const QString &code : std::as_const(codes))
            before += listings(code);
        await(photos->_pollCloudEvents());
        int after = 0;
        for (const QString &code : std::as_const(codes))
            after += listings(code);
        EXPECT_EQ(after - before, PhotoController::cloudListingsPerTick) << "tick " << t;
    }
    for (const QString &code : std::as_const(codes))
        EXPECT_EQ(listings(code), api->isWatching(code) ? 1 : 0) << code.toStdString();
}
