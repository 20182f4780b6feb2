#pragma once

// A station's photo-source controllers on a fresh HOME and a real database, logged in to a
// fake cloud on loopback; with printing through the real print road to a recording
// printing channel.

#include "fake_cloud.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "models/iso_time.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "printers/printers.h"

#include "print_road/road_channel.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

namespace sources_test {

using nlohmann::ordered_json;
using testing_support::await;

inline const QString kEmail = QStringLiteral("op@example.com");
inline const QString kPassword = QStringLiteral("s3cret pass");
inline const QString kEvent = QStringLiteral("PARTY");
inline const QString kPrinter = QStringLiteral("Station Printer");

class CloudTest : public testing_support::TempHomeTest {
protected:
    void SetUp() override { token = cloud.addAccount(kEmail, kPassword); }
    void TearDown() override {
        if (api)
            api->dispose();
    }

    // A cloud client of the station's database pointed at the fake.
    std::unique_ptr<QuillonApiController> makeApi() {
        auto controller = await(QuillonApiController::create(db, QStringLiteral("station-1")));
        await(controller->setApiUrl(cloud.url()));
        return controller;
    }
    void login() {
        const std::optional<QString> message = await(api->login(kEmail, kPassword));
        ASSERT_FALSE(message) << message->toStdString();
    }
    QString dataFolder() const { return home.dataFolder(); }
    QString eventFolder(const QString &code = kEvent) const { return home.dataFolder() + QLatin1Char('/') + code; }

    fake_cloud::FakeCloud cloud;
    QString token;
    Database db{home.dataFolder() + QStringLiteral("/.velloway.db")};
    testing_support::LogCapture log;
    std::unique_ptr<QuillonApiController> api;
};

// The events and photo controllers too, and the print road to a recording channel.
class StationTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        channel.printers = {kPrinter};
        channel.sizes[kPrinter] = {{QStringLiteral("4x6"), 1, 101.6, 152.4}};
        await(Printers::initialize(db, &channel.registry));
        Store settings = db.store(PrintController::settingsStoreName);
        settings.put("selectedPrinter", kPrinter.toStdString());
        settings.put("confirmationPrintMode", "off");
        PrintControllerTiming printTiming;
        printTiming.pollInterval = std::chrono::hours(1);
        const ordered_json noSpoof;
        print = await(PrintController::create(nullptr, QStringLiteral("2.1.0.57"), noSpoof, db, printTiming));
        ASSERT_TRUE(testing_support::waitUntil([&] { return !print->printSizes.isLoading(); }));
        const PrintSize fourBySix(QStringLiteral("4x6"), QStringLiteral("1"), 101.6, 152.4);
        print->printSizes.setReady(PrintSizesByMode{{PrintMode::normal, {fourBySix}}, {PrintMode::strip, {fourBySix}}});
        print->autoprint.set(true);

        api = makeApi();
        login();
        events = await(EventsController::create(*api, db));
        events->unwatchPause = std::chrono::milliseconds(10);
        timing.cloudPollInterval = std::chrono::hours(1);
        timing.autoDeleteFirstRun = std::chrono::hours(1);
        photos = await(PhotoController::create(nullptr, *api, db, nullptr, *events, print.get(), timing));
    }
    void TearDown() override {
        if (photos)
            photos->dispose();
        if (events)
            events->dispose();
        if (print)
            print->dispose();
        photos.reset();
        events.reset();
        print.reset();
        CloudTest::TearDown();
        Printers::reset();
    }

    void watch(const QString &code = kEvent) {
        if (!api->isWatching(code))
            api->toggleWatchingEvent(code);
    }
    void sync(const QString &code = kEvent) { await(photos->_pollCloud(code)); }
    ordered_json cursor(const QString &code = kEvent) {
        return db.store(PhotoController::cloudStore).get(code).value_or(ordered_json());
    }
    ordered_json record(const QString &key) {
        return db.store(PhotoController::photoStore).get(key).value_or(ordered_json());
    }
    int stored(const QString &code = kEvent) {
        return db.store(PhotoController::photoStore).count(Filter::equals(QStringLiteral("eventcode"), code));
    }
    // An ISO time `seconds` after the clock's now.
    QString at(qint64 seconds) const { return iso_time::formatUtcMicros(clock.now().toMSecsSinceEpoch() * 1000 + seconds * 1'000'000); }
    // Copies of the print calls so far, in order, by the photo file name they printed.
    QList<int> printedCopies() const {
        QList<int> out;
        for (const road_test::PrintCall &call : channel.prints)
            out << call.copies();
        return out;
    }

    ManualClock clock;
    road_test::RecordingChannel channel;
    std::unique_ptr<PrintController> print;
    std::unique_ptr<EventsController> events;
    PhotoControllerTiming timing;
    std::unique_ptr<PhotoController> photos;
};

// A listed cloud photo with a small JPEG.
inline fake_cloud::Photo cloudPhoto(qint64 id, const QString &updatedAt, ordered_json metadata = ordered_json::object(),
                                    const QString &type = QStringLiteral("photo")) {
    fake_cloud::Photo photo;
    photo.id = id;
    photo.updatedAt = updatedAt;
    photo.metadata = std::move(metadata);
    photo.imageType = type;
    photo.bytes = fake_cloud::jpeg(60, 40, int(id));
    return photo;
}

} // namespace sources_test
