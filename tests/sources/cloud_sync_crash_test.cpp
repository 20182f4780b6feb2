// A station killed with SIGKILL in the middle of a cloud sync and started again: every photo
// ends up stored once, nothing half-downloaded is left, and no print that was sent is sent
// again.
#include "fake_cloud.h"

#include "controllers/photo_controller.h"
#include "platform/database.h"

#include "support/test_support.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace testing_support;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

constexpr int kPhotos = 8;
const QString kEvent = QStringLiteral("NIGHT");

QStringList printLines(const QString &file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Reads the worker's database while it runs (WAL allows a reader beside the writer).
int doneMarkers(const QString &dbPath) {
    Database db(dbPath);
    return db.store(PhotoController::printLogStore).count(Filter::equals(QStringLiteral("state"), "done"));
}

TEST(CloudSyncCrash, AKilledSyncLosesNoPhotoAndPrintsNothingTwice) {
    TempHome home;
    fake_cloud::FakeCloud cloud;
    cloud.addAccount(QStringLiteral("op@example.com"), QStringLiteral("pw"));
    cloud.addEvent(kEvent, QStringLiteral("Night"));
    for (int i = 1; i <= kPhotos; ++i) {
        fake_cloud::Photo photo;
        photo.id = i;
        photo.fileName = QStringLiteral("P%1X.jpg").arg(i);
        photo.updatedAt = QStringLiteral("2024-05-01T20:00:%1.000000Z").arg(i, 2, 10, QLatin1Char('0'));
        photo.metadata = {{"copies", {"1"}}, {"print-timestamp", {photo.updatedAt.toStdString()}}};
        photo.bytes = fake_cloud::jpeg(60, 40, i);
        cloud.addPhoto(kEvent, photo);
    }
    // Photo 5 hangs until the fake stops: the first run is killed while it waits for it.
    cloud.setImageFault(QStringLiteral("P5X.jpg"), {fake_cloud::Fault::delay, 0, 120'000});

    const QString prints = home.path() + QStringLiteral("/prints.txt");
    const QString dbPath = home.dataFolder() + QStringLiteral("/.velloway.db");
    const QStringList args{QStringLiteral("--api"),    cloud.url(),
                           QStringLiteral("--email"),  QStringLiteral("op@example.com"),
                           QStringLiteral("--password"), QStringLiteral("pw"),
                           QStringLiteral("--event"),  kEvent,
                           QStringLiteral("--since"),  QStringLiteral("2024-05-01T19:00:00.000Z"),
                           QStringLiteral("--prints"), prints};
    QProcess worker;
    worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    worker.start(QStringLiteral(VELLOWAY_CLOUD_SYNC_WORKER), args);
    ASSERT_TRUE(worker.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return doneMarkers(dbPath) == 4 && cloud.count("/images/NIGHT/P5X.jpg") >= 1; }, 60s))
        << printLines(prints).join(' ').toStdString();
    worker.kill(); // SIGKILL, while photo 5 downloads and 6 to 8 wait in part files
    worker.waitForFinished();
    EXPECT_EQ(printLines(prints).size(), 4);

    cloud.clearFaults();
    worker.start(QStringLiteral(VELLOWAY_CLOUD_SYNC_WORKER), args);
    ASSERT_TRUE(worker.waitForStarted());
    auto cursorAtLast = [&] {
        Database db(dbPath);
        const auto cursor = db.store(PhotoController::cloudStore).get(kEvent);
        return cursor && cursor->value("timestamp", "") == "2024-05-01T20:00:08.000Z";
    };
    ASSERT_TRUE(waitUntil(cursorAtLast, 60s)) << printLines(prints).join(' ').toStdString();
    const int listingsAtEnd = cloud.count("/api/events/NIGHT/photos");
    ASSERT_TRUE(waitUntil([&] { return cloud.count("/api/events/NIGHT/photos") >= listingsAtEnd + 3; }));
    worker.kill();
    worker.waitForFinished();

    const QStringList lines = printLines(prints);
    for (int i = 1; i <= kPhotos; ++i) {
        const QString name = QStringLiteral("P%1X").arg(i);
        EXPECT_EQ(lines.filter(name).size(), 1) << name.toStdString() << ": " << lines.join(" | ").toStdString();
    }
    EXPECT_EQ(lines.size(), kPhotos);
    Database db(dbPath);
    EXPECT_EQ(db.store(PhotoController::photoStore).count(Filter::equals(QStringLiteral("eventcode"), kEvent)), kPhotos);
    QStringList files = QDir(home.dataFolder() + QLatin1Char('/') + kEvent)
                            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(files.size(), kPhotos) << files.join(' ').toStdString();
    EXPECT_TRUE(files.filter(QStringLiteral(".part")).isEmpty());
}

} // namespace
