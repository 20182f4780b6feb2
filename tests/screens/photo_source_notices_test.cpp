// A photo that a capture device never manages to send, over a started station: after five
// polls in a row the station gives it up, tells the operator with a warning toast, and the
// device's later photos come in.
#include "station.h"

#include "fake_capture_app.h"

#include "controllers/devices_controller.h"

#include <QTemporaryDir>

#include <atomic>

#include <gtest/gtest.h>

using namespace screens_test;
using testing_support::waitUntil;
using namespace std::chrono_literals;

namespace {

TEST(PhotoSourceNotices, APhotoGivenUpAfterFiveTriesShowsAWarningToast) {
    devices_test::FakeCaptureApp app;
    ASSERT_TRUE(app.listening());
    app.addRequest({"a", "A.JPG", "WED", 10, 1});
    app.addRequest({"b", "B.JPG", "WED", 20, 1});
    app.setFailing("A.JPG", true);
    // The station's remote configuration, with capture devices polled often.
    QTemporaryDir remote;
    ASSERT_TRUE(testing_support::writeFile(remote.filePath(QStringLiteral("config/config.json")),
                                           R"({"devicePollInterval": 100})"));
    Station station(StationOptions{.assetsFolder = remote.path(), .adjust = [](AppScopeOptions &options) {
                                       options.devices.autoStart = false;
                                       options.devices.usbLibrary.clear();
                                       options.devices.subnetScan = false;
                                   }});
    Device booth;
    booth.id = QStringLiteral("127.0.0.1_%1").arg(app.port());
    booth.name = QStringLiteral("Booth");
    booth.host = QStringLiteral("127.0.0.1");
    booth.port = app.port();
    booth.autoRemove = false;
    qobject_cast<DevicesController *>(station.scope->devicesController())->add(booth);

    NoticeCenter &notices = *station.scope->notices();
    auto skipped = [&]() -> std::optional<Toast> {
        for (const Toast &toast : notices.toastModel().rows())
            if (toast.title.startsWith(QStringLiteral("Skipped photo")))
                return toast;
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return skipped().has_value(); }, 60s));
    EXPECT_EQ(skipped()->kind, QStringLiteral("warning"));
    EXPECT_EQ(skipped()->title, QStringLiteral("Skipped photo A.JPG from Booth: it did not download in 5 tries."));
    EXPECT_EQ(app.downloadsOf("A.JPG"), 5);
    EXPECT_TRUE(waitUntil([&] { return station.photos().getPhoto(QStringLiteral("b")).has_value(); }));
}

TEST(PhotoSourceNotices, ADiskShortOfRoomIsToldOnceWhilePhotosWaitForIt) {
    devices_test::FakeCaptureApp app;
    ASSERT_TRUE(app.listening());
    app.addRequest({"a", "A.JPG", "WED", 10, 1});
    QTemporaryDir remote;
    ASSERT_TRUE(testing_support::writeFile(remote.filePath(QStringLiteral("config/config.json")),
                                           R"({"devicePollInterval": 100})"));
    // The data folder's disk, as the test tells it.
    auto free = std::make_shared<std::atomic<qint64>>(DiskRoom::kMinFreeBytes - 1);
    Station station(StationOptions{.assetsFolder = remote.path(), .adjust = [free](AppScopeOptions &options) {
                                       options.devices.autoStart = false;
                                       options.devices.usbLibrary.clear();
                                       options.devices.subnetScan = false;
                                       options.diskRoom = std::make_shared<DiskRoom>([free] { return free->load(); });
                                   }});
    Device booth;
    booth.id = QStringLiteral("127.0.0.1_%1").arg(app.port());
    booth.name = QStringLiteral("Booth");
    booth.host = QStringLiteral("127.0.0.1");
    booth.port = app.port();
    qobject_cast<DevicesController *>(station.scope->devicesController())->add(booth);

    NoticeCenter &notices = *station.scope->notices();
    auto titled = [&](const QString &start) {
        int count = 0;
        for (const Toast &toast : notices.toastModel().rows())
            count += toast.title.startsWith(start) ? 1 : 0;
        return count;
    };
    // Poll after poll the photo waits: one notice, no try counted, nothing fetched.
    ASSERT_TRUE(waitUntil([&] { return app.printPolls >= 2 * PhotoController::maxDownloadTries; }, 60s));
    EXPECT_EQ(titled(QStringLiteral("Disk almost full")), 1);
    EXPECT_EQ(titled(QStringLiteral("Skipped photo")), 0);
    EXPECT_EQ(app.downloadsOf("A.JPG"), 0);

    *free = DiskRoom::kMinFreeBytes + 100 * 1024 * 1024;
    EXPECT_TRUE(waitUntil([&] { return station.photos().getPhoto(QStringLiteral("a")).has_value(); }));
}

} // namespace
