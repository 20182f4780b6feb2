// A station killed with SIGKILL in the middle of a capture-device import and started again:
// every requested photo ends up stored and printed once, and nothing half-downloaded is left.
#include "fake_capture_app.h"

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
using devices_test::FakeCaptureApp;
using namespace std::chrono_literals;

namespace {

constexpr int kPhotos = 8;

QStringList printLines(const QString &file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(DeviceImportCrash, AKilledImportLosesNoPhotoAndPrintsNothingTwice) {
    TempHome home;
    FakeCaptureApp app;
    ASSERT_TRUE(app.listening());
    for (int i = 1; i <= kPhotos; ++i)
        app.addRequest({"p" + std::to_string(i), "P" + std::to_string(i) + "X.JPG", "WED", 10LL * i, 1});
    // Photo 5 hangs: the first run is killed while it waits for it, after printing 1 to 4.
    app.setDelay("P5X.JPG", 120'000);

    const QString prints = home.path() + QStringLiteral("/prints.txt");
    const QString dbPath = home.dataFolder() + QStringLiteral("/.velloway.db");
    const QStringList args{QStringLiteral("--port"), QString::number(app.port()), QStringLiteral("--cursor"),
                           QStringLiteral("5"), QStringLiteral("--prints"), prints};
    QProcess worker;
    worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    worker.start(QStringLiteral(VELLOWAY_DEVICE_IMPORT_WORKER), args);
    ASSERT_TRUE(worker.waitForStarted());
    // Printed, and known to be printed: the moment between a print call and its record is
    // the print road's own (a print the road never recorded may go out again).
    auto pendingPrints = [&] {
        Database db(dbPath);
        return db.store(PhotoController::devicePrintLogStore).count();
    };
    ASSERT_TRUE(waitUntil([&] { return printLines(prints).size() == 4 && pendingPrints() == 0 && app.downloadsOf("P5X.JPG") >= 1; }, 60s))
        << printLines(prints).join(' ').toStdString();
    worker.kill(); // SIGKILL, with photos 1 to 4 printed and 5 on its way
    worker.waitForFinished();
    EXPECT_EQ(printLines(prints).size(), 4);

    app.setDelay("P5X.JPG", 0);
    worker.start(QStringLiteral(VELLOWAY_DEVICE_IMPORT_WORKER), args);
    ASSERT_TRUE(worker.waitForStarted());
    auto cursorAtLast = [&] {
        Database db(dbPath);
        const auto cursor = db.store(PhotoController::deviceCursorStore).get(QStringLiteral("Booth"));
        return cursor && cursor->value("timestamp", 0LL) == 10LL * kPhotos;
    };
    ASSERT_TRUE(waitUntil(cursorAtLast, 60s)) << printLines(prints).join(' ').toStdString();
    // A few more polls, in which nothing may print again.
    const int polls = app.printPolls;
    ASSERT_TRUE(waitUntil([&] { return app.printPolls >= polls + 3; }));
    worker.kill();
    worker.waitForFinished();

    const QStringList lines = printLines(prints);
    for (int i = 1; i <= kPhotos; ++i) {
        const QString name = QStringLiteral("P%1X").arg(i);
        EXPECT_EQ(lines.filter(name).size(), 1) << name.toStdString() << ": " << lines.join(" | ").toStdString();
    }
    EXPECT_EQ(lines.size(), kPhotos);
    Database db(dbPath);
    EXPECT_EQ(db.store(PhotoController::photoStore).count(Filter::equals(QStringLiteral("eventcode"), "WED")), kPhotos);
    EXPECT_EQ(db.store(PhotoController::devicePrintLogStore).count(), 0);
    const QStringList files = QDir(home.dataFolder() + QStringLiteral("/WED"))
                                  .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(files.size(), kPhotos) << files.join(' ').toStdString();
    EXPECT_TRUE(files.filter(QStringLiteral(".part")).isEmpty());
}

} // namespace
