// The room the station keeps on its data disk: promises never count the same free bytes
// twice (also from many threads at once), refusals are logged once a minute and told to the
// operator once, and a file is written whole or not at all, with the system's own reason.
#include "platform/clock.h"
#include "platform/disk_room.h"
#include "platform/paths.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kBound = DiskRoom::kMinFreeBytes;

} // namespace

TEST(DiskRoom, PromisesCountAgainstTheFreeBytesUntilTheyAreGivenBack) {
    std::atomic<qint64> free{kBound + 10 * kMiB};
    DiskRoom room([&] { return free.load(); });

    auto first = room.reserve(6 * kMiB);
    ASSERT_TRUE(first);
    EXPECT_EQ(room.promisedBytes(), 6 * kMiB);
    EXPECT_FALSE(room.reserve(5 * kMiB)) << "only 4 MiB are left beside the first promise";
    auto second = room.reserve(4 * kMiB);
    ASSERT_TRUE(second);
    EXPECT_EQ(room.roomLeft(), 0);

    // A promise that turns out larger grows only into what is left.
    EXPECT_FALSE(second->growTo(5 * kMiB));
    EXPECT_EQ(second->bytes(), 4 * kMiB);
    EXPECT_TRUE(second->growTo(3 * kMiB)) << "a smaller write needs no more room";
    EXPECT_EQ(room.promisedBytes(), 9 * kMiB);
    EXPECT_TRUE(second->growTo(4 * kMiB));

    // Given back, the room is there again; written, the disk itself tells.
    first.reset();
    free = kBound + 4 * kMiB;
    EXPECT_EQ(room.promisedBytes(), 4 * kMiB);
    EXPECT_FALSE(room.reserve(1));
    second.reset();
    EXPECT_TRUE(room.reserve(4 * kMiB));

    // A download of unknown size grows its promise as its bytes come, while they fit.
    free = kBound + 3 * kMiB;
    auto download = room.reserve(0);
    ASSERT_TRUE(download);
    EXPECT_TRUE(download->growTo(2 * kMiB));
    EXPECT_TRUE(download->growTo(3 * kMiB));
    EXPECT_FALSE(download->growTo(3 * kMiB + 1));
    download.reset();

    // Below the bound nothing is taken at all.
    free = kBound - 1;
    EXPECT_FALSE(room.reserve(1));
    EXPECT_FALSE(room.reserve(0));

    // A disk whose free space cannot be read is not held against the writes.
    free = -1;
    EXPECT_TRUE(room.reserve(100LL * 1024 * kMiB));
}

TEST(DiskRoom, ManyWritersAtOnceNeverPromiseMoreThanThereIs) {
    DiskRoom room([] { return kBound + 100 * kMiB; });
    std::atomic<qint64> granted{0};
    std::vector<std::shared_ptr<DiskRoom::Hold>> held(64);
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([&, i] {
            for (int k = 0; k < 8; ++k) {
                // Half of them promised whole, half grown a megabyte at a time.
                auto hold = room.reserve((k % 2) ? 0 : 3 * kMiB);
                for (int grow = 1; hold && (k % 2) && grow <= 4 && hold->growTo(grow * kMiB); ++grow) {
                }
                if (hold)
                    granted += hold->bytes();
                held[size_t(i * 8 + k)] = std::move(hold);
            }
        });
    for (std::thread &writer : writers)
        writer.join();
    // Far more was asked for than there is: every byte given is counted once, none twice.
    EXPECT_EQ(granted.load(), room.promisedBytes());
    EXPECT_LE(room.promisedBytes(), 100 * kMiB);
    EXPECT_GT(room.promisedBytes(), 90 * kMiB);
    held.clear();
    EXPECT_EQ(room.promisedBytes(), 0);
}

TEST(DiskRoom, RefusalsAreLoggedOnceAMinuteAndToldOnceForAShortage) {
    testing_support::LogCapture log;
    ManualClock clock;
    DiskRoom room([] { return kBound - 1; });
    QSignalSpy told(&room, &DiskRoom::lowSpace);

    for (int i = 0; i < 3; ++i) {
        room.refused(QStringLiteral("phone"), QStringLiteral("phones wait"));
        room.refused(QStringLiteral("downloads"), QStringLiteral("photos wait"));
    }
    EXPECT_EQ(log.lines().filter(QStringLiteral("phones wait")).size(), 1);
    EXPECT_EQ(log.lines().filter(QStringLiteral("photos wait")).size(), 1);
    EXPECT_EQ(told.count(), 1);
    // Refusals that keep coming, however long: still the one shortage, logged each minute.
    for (int i = 0; i < 4; ++i) {
        clock.advanceMs(DiskRoom::kLogIntervalMs / 2);
        room.refused(QStringLiteral("phone"), QStringLiteral("phones wait"));
    }
    EXPECT_EQ(log.lines().filter(QStringLiteral("phones wait")).size(), 3);
    EXPECT_EQ(told.count(), 1);

    // A minute without a refusal ends it: the next shortage is told anew.
    clock.advanceMs(DiskRoom::kLogIntervalMs);
    room.refused(QStringLiteral("downloads"), QStringLiteral("photos wait"));
    EXPECT_EQ(told.count(), 2);
}

TEST(WholeFile, WrittenWholeOrNotAtAllWithTheSystemsReason) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    writeWholeFile(path, QByteArray("first"));
    writeWholeFile(path, QByteArray("second, longer"));
    EXPECT_EQ(testing_support::readFile(path), QByteArray("second, longer"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("photo.jpg")})
        << "no part file is left";

    const QString missing = dir.filePath(QStringLiteral("gone/photo.jpg"));
    try {
        writeWholeFile(missing, QByteArray("x"));
        FAIL() << "a folder that is not there takes no file";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("cannot write %1: No such file or directory").arg(missing));
    }
}
