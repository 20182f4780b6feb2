// The received-job road's own checks on documents (gzip within its bound, images cut
// short told from whole ones, trailing data after a JPEG's end allowed), and the queue the
// documents wait in: one road at a time, in arrival order, bounded by what it holds.
#include "server/received_ipp_job.h"

#include "phone_test_util.h"
#include "support/sample_photo.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QTimer>

#include <QCoro/QCoroSignal>

#include <cstring>
#include <map>

#include <gtest/gtest.h>

using phone_test::encoded;
using phone_test::gzipOf;
using testing_support::LogCapture;
using testing_support::waitUntil;

TEST(ReceivedDocument, ImagesCutShortAreToldFromWholeOnes) {
    const QImage photo = sample_photo::wavyPhoto(320, 240, 4);
    const QByteArray jpeg = encoded(photo, "JPEG");
    const QByteArray withThumbnail = sample_photo::withExifOrientation(jpeg, 6);
    const QByteArray png = encoded(photo, "PNG");
    const struct {
        const char *what;
        QByteArray bytes;
        bool complete;
    } cases[] = {
        {"JPEG", jpeg, true},
        {"JPEG with an EXIF block", withThumbnail, true},
        {"JPEG with a clip after its end", jpeg + QByteArray("\xFF\xDA\x00\x10 motion clip \xFF\xD8", 20), true},
        {"JPEG cut in its scan", jpeg.left(jpeg.size() * 2 / 3), false},
        {"JPEG cut in its header", jpeg.left(20), false},
        {"JPEG without its last byte", jpeg.chopped(1), false},
        {"PNG", png, true},
        {"PNG cut short", png.left(png.size() / 2), false},
        {"something else", QByteArray("GIF89a"), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReceivedIppJob::looksComplete(c.bytes), c.complete) << c.what;
}

TEST(ReceivedDocument, ThePictureEndsWhereItsDecoderStops) {
    const QImage photo = sample_photo::wavyPhoto(320, 240, 5);
    const QByteArray jpeg = encoded(photo, "JPEG");
    const QByteArray withThumbnail = sample_photo::withExifOrientation(jpeg, 6); // a JPEG inside its EXIF block
    const QByteArray png = encoded(photo, "PNG");
    const QByteArray withoutEnd = png.chopped(12);
    // A text chunk that says "IEND" is no end.
    const QByteArray text = QByteArray("\0\0\0\x0ctEXtComment\0IEND", 20) + QByteArray(4, '\x11');
    QByteArray overlong = png;
    overlong[8] = '\x7f'; // the header chunk claims two gigabytes
    const struct {
        const char *what;
        QByteArray bytes;
        std::optional<qsizetype> end;
    } cases[] = {
        {"JPEG", jpeg, jpeg.size()},
        {"JPEG and zeros", jpeg + QByteArray(4096, '\0'), jpeg.size()},
        {"JPEG with a thumbnail, and a tail", withThumbnail + "tail", withThumbnail.size()},
        {"PNG", png, png.size()},
        {"PNG and another PNG", png + png, png.size()},
        {"PNG without IEND", withoutEnd, std::nullopt},
        {"PNG whose only IEND is a text", withoutEnd + text, std::nullopt},
        {"PNG with a chunk longer than the file", overlong, std::nullopt},
        {"GIF: its end is the reader's to find", QByteArray("GIF89a....tail"), 14},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReceivedIppJob::pictureEnd(c.bytes), c.end) << c.what;
}

TEST(ReceivedDocument, GzipWithinItsBound) {
    const QByteArray text = QByteArray("phone photo ").repeated(5000);
    EXPECT_EQ(ReceivedIppJob::gunzip(gzipOf(text)), text);
    // Members one after another make one document.
    EXPECT_EQ(ReceivedIppJob::gunzip(gzipOf(text) + gzipOf(QByteArray("tail"))), text + "tail");
    EXPECT_EQ(ReceivedIppJob::gunzip(gzipOf(text), text.size()), text) << "exactly at the bound";

    QByteArray corrupt = gzipOf(text);
    corrupt[corrupt.size() / 2] = char(corrupt[corrupt.size() / 2] ^ 0x5A);
    const struct {
        const char *what;
        QByteArray bytes;
        qint64 bound;
    } refused[] = {
        {"over the bound", gzipOf(text), text.size() - 1},
        {"cut short", gzipOf(text).left(100), ReceivedIppJob::kMaxDecompressedBytes},
        {"corrupt", corrupt, ReceivedIppJob::kMaxDecompressedBytes},
    };
    for (const auto &r : refused)
        EXPECT_THROW(ReceivedIppJob::gunzip(r.bytes, r.bound), std::runtime_error) << r.what;
}

TEST(ReceivedDocument, RoomIsPromisedForTheUnpackedSizeAndAPictureKeepsAtMostFourBytesAPixel) {
    const QByteArray text = QByteArray("phone photo ").repeated(5000);
    QByteArray lying = gzipOf(text);
    std::memset(lying.data() + lying.size() - 4, 0, 4); // says it unpacks to nothing
    QByteArray huge = gzipOf(text);
    std::memset(huge.data() + huge.size() - 4, 0xFF, 4); // says 4 GiB
    const struct {
        const char *what;
        QByteArray document;
        qint64 unpacked;
    } documents[] = {
        {"plain", text, text.size()},
        {"gzip, as it says", gzipOf(text), text.size()},
        {"gzip saying less than it holds: at least what came", lying, lying.size()},
        {"gzip saying more than may be unpacked", huge, ReceivedIppJob::kMaxDecompressedBytes},
        {"too short to say", QByteArray("\x1F\x8B\x08", 3), 3},
    };
    for (const auto &d : documents)
        EXPECT_EQ(ReceivedIppJob::unpackedSize(d.document), d.unpacked) << d.what;

    const qint64 slack = ReceivedIppJob::kStoredSlackBytes;
    const struct {
        qint64 bytes;
        QSize pixels;
        bool fits;
    } stored[] = {
        {4 * 300 * 200 + slack, {300, 200}, true},
        {4 * 300 * 200 + slack + 1, {300, 200}, false},
        {slack, {0, 0}, true},
        {slack + 1, {}, false},
        {4LL * 10'000 * 10'000 + slack, {10'000, 10'000}, true},
    };
    for (const auto &c : stored)
        EXPECT_EQ(ReceivedIppJob::storedSizeFits(c.bytes, c.pixels), c.fits) << c.bytes << " " << c.pixels.width();
}

TEST(ReceivedDocument, ExtensionByFormat) {
    EXPECT_EQ(ReceivedIppJob::extensionForFormat(QStringLiteral("image/jpeg")), QStringLiteral(".jpg"));
    EXPECT_EQ(ReceivedIppJob::extensionForFormat(QStringLiteral("image/png")), QStringLiteral(".png"));
    EXPECT_EQ(ReceivedIppJob::extensionForFormat(QStringLiteral("application/octet-stream")), QStringLiteral(".bin"));
    EXPECT_EQ(ReceivedIppJob::extensionForFormat(QString()), QStringLiteral(".bin"));
}

// ---------------------------------------------------------------- the queue

namespace {

// A road that runs until the test lets it end, recording which documents started.
struct HeldRoads {
    std::vector<int> started;
    std::map<int, bool> keptOnly; // by job id: handed over to be kept, not printed
    std::map<int, std::shared_ptr<const bool>> keepFlags; // by job id: as the road reads it later
    int running = 0;
    int mostAtOnce = 0;
    std::map<int, std::shared_ptr<QTimer>> gates; // by job id

    ReceivedJobQueue::Road road() {
        return [this](ReceivedJobQueue::Document document) -> QCoro::Task<void> {
            const int id = document.job->id;
            started.push_back(id);
            keptOnly[id] = document.keepOnly && *document.keepOnly;
            keepFlags[id] = document.keepOnly;
            mostAtOnce = std::max(mostAtOnce, ++running);
            auto gate = std::make_shared<QTimer>();
            gate->setSingleShot(true);
            gates[id] = gate;
            co_await qCoro(gate.get(), &QTimer::timeout);
            --running;
            document.job->markCompleted();
        };
    }
    void finish(int id) { gates.at(id)->start(0); }
};

ReceivedJobQueue::Document document(int id, qsizetype bytes) {
    auto job = std::make_shared<IppJob>();
    job->id = id;
    job->documentData = QByteArray(bytes, 'x');
    job->markProcessing();
    return {job, job->documentData, nullptr};
}

} // namespace

TEST(ReceivedJobQueue, OneDocumentAtATimeInTheOrderTheyCame) {
    HeldRoads roads;
    ReceivedJobQueue queue(roads.road(), 1000);
    for (int id = 1; id <= 3; ++id)
        ASSERT_TRUE(queue.push(document(id, 100)));
    EXPECT_TRUE(roads.started.empty()) << "the road never runs inside the request";
    ASSERT_TRUE(waitUntil([&] { return roads.started.size() == 1; }));
    for (int id = 1; id <= 3; ++id) {
        ASSERT_TRUE(waitUntil([&] { return roads.started.size() == std::size_t(id); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(roads.started.size(), std::size_t(id)) << "the next waits for this one's road to end";
        roads.finish(id);
    }
    EXPECT_TRUE(waitUntil([&] { return queue.idle(); }));
    EXPECT_EQ(roads.started, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(roads.mostAtOnce, 1);
    EXPECT_EQ(queue.heldBytes(), 0);
}

TEST(ReceivedJobQueue, HoldsAtMostItsBoundAsReceivedAndCanceledJobsGiveRoomBack) {
    LogCapture log;
    HeldRoads roads;
    ReceivedJobQueue queue(roads.road(), 250);
    auto first = document(1, 100), second = document(2, 100), third = document(3, 100);
    ASSERT_TRUE(queue.push(first));
    ASSERT_TRUE(queue.push(second));
    ASSERT_TRUE(waitUntil([&] { return roads.started == std::vector<int>{1}; }));
    // The one on the road still counts: 200 held, no room for 100 more.
    EXPECT_EQ(queue.heldBytes(), 200);
    EXPECT_FALSE(queue.push(third));
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #3: No room beside 2 waiting documents (200 of 250 bytes held)")));
    EXPECT_EQ(queue.heldBytes(), 200);

    // A waiting job the guest cancels never reaches the road and frees its room.
    second.job->cancel();
    EXPECT_TRUE(queue.push(third));
    EXPECT_EQ(queue.heldBytes(), 200);
    EXPECT_TRUE(second.job->documentData.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #2: Canceled, not printed")));

    roads.finish(1);
    ASSERT_TRUE(waitUntil([&] { return roads.started == std::vector<int>{1, 3}; }));
    EXPECT_EQ(queue.heldBytes(), 100);
    EXPECT_TRUE(queue.push(document(4, 150)));
    roads.finish(3);
    ASSERT_TRUE(waitUntil([&] { return roads.started.size() == 3; }));
    roads.finish(4);
    EXPECT_TRUE(waitUntil([&] { return queue.idle(); }));
    EXPECT_EQ(roads.started, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(second.job->state, IppJobState::canceled);
    EXPECT_EQ(queue.heldBytes(), 0);
}

namespace {

// Starts the queue's finish; `done` turns true when it has ended.
void startFinish(ReceivedJobQueue &queue, QDeadlineTimer deadline, bool &done) {
    [](ReceivedJobQueue &queue, QDeadlineTimer deadline, bool &done) -> QCoro::Task<void> {
        // Named values in a co_await (HACKING.md).
        QCoro::Task<void> finishing = queue.finish(deadline);
        co_await std::move(finishing);
        done = true;
    }(queue, deadline, done);
}

} // namespace

TEST(ReceivedJobQueue, FinishingTakesNothingMoreAndKeepsWhatWaitsAtOnceBesideTheRoad) {
    HeldRoads roads;
    ReceivedJobQueue queue(roads.road(), 1000);
    for (int id = 1; id <= 3; ++id)
        ASSERT_TRUE(queue.push(document(id, 100)));
    ASSERT_TRUE(waitUntil([&] { return roads.started == std::vector<int>{1}; }));

    bool finished = false;
    startFinish(queue, QDeadlineTimer(QDeadlineTimer::Forever), finished);
    EXPECT_TRUE(queue.finishing());
    EXPECT_FALSE(queue.push(document(4, 100))) << "a stopping station takes no document";
    // What waits goes to be kept at once, one at a time, while the first is still on its road.
    EXPECT_EQ(roads.started, (std::vector<int>{1, 2}));
    roads.finish(2);
    ASSERT_TRUE(waitUntil([&] { return roads.started.size() == 3; }));
    roads.finish(3);
    ASSERT_TRUE(waitUntil([&] { return queue.waiting() == 0 && queue.heldBytes() == 100; }));
    EXPECT_FALSE(finished) << "the road of the first has not ended";
    roads.finish(1);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(roads.started, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(roads.keptOnly, (std::map<int, bool>{{1, false}, {2, true}, {3, true}}));
    // The first reads "keep" too from the stop on: printed only when its print had begun.
    EXPECT_TRUE(*roads.keepFlags.at(1));
    EXPECT_EQ(roads.mostAtOnce, 2);
    EXPECT_TRUE(queue.idle());
    EXPECT_EQ(queue.heldBytes(), 0);
}

TEST(ReceivedJobQueue, WhatHasNotHadItsTurnByTheDeadlineIsNamedInTheLog) {
    LogCapture log;
    HeldRoads roads;
    ReceivedJobQueue queue(roads.road(), 1000);
    auto first = document(1, 100), second = document(2, 100), third = document(3, 100), fourth = document(4, 100);
    for (const auto &d : {first, second, third, fourth})
        ASSERT_TRUE(queue.push(d));
    ASSERT_TRUE(waitUntil([&] { return roads.started == std::vector<int>{1}; }));
    third.job->cancel();

    // Neither the first's road nor the keeping of the second ends: the deadline comes first.
    bool finished = false;
    startFinish(queue, QDeadlineTimer(0), finished);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #1: Still on its road when the station stopped")));
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #2: Still being kept when the station stopped")));
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #4: Not kept: the station stopped before its turn")));
    EXPECT_EQ(fourth.job->state, IppJobState::aborted);
    EXPECT_TRUE(fourth.job->documentData.isEmpty());
    // One the guest canceled stays canceled.
    EXPECT_EQ(third.job->state, IppJobState::canceled);
    EXPECT_TRUE(log.contains(QStringLiteral("[IPP] Job #3: Canceled, not printed")));
    EXPECT_EQ(queue.waiting(), 0u);
    EXPECT_EQ(queue.heldBytes(), 200);

    roads.finish(1);
    roads.finish(2);
    ASSERT_TRUE(waitUntil([&] { return queue.idle(); }));
    EXPECT_EQ(roads.started, (std::vector<int>{1, 2}));
    EXPECT_EQ(queue.heldBytes(), 0);
}

TEST(ReceivedJobQueue, AWaitingDocumentHoldsItsDiskRoomUntilItIsDone) {
    DiskRoom disk([] { return DiskRoom::kMinFreeBytes + 1000; });
    HeldRoads roads;
    ReceivedJobQueue queue(roads.road(), 1000);
    auto first = document(1, 100), second = document(2, 100);
    first.room = disk.reserve(400);
    second.room = disk.reserve(400);
    ASSERT_TRUE(first.room && second.room);
    const std::shared_ptr<IppJob> waiting = second.job;
    ASSERT_TRUE(queue.push(std::move(first)));
    ASSERT_TRUE(queue.push(std::move(second)));
    EXPECT_FALSE(disk.reserve(400)) << "what waits keeps its room";

    // Canceled while it waits: its room is free for the next phone.
    ASSERT_TRUE(waitUntil([&] { return roads.started == std::vector<int>{1}; }));
    waiting->cancel();
    queue._dropCanceled();
    auto third = document(3, 100);
    third.room = disk.reserve(400);
    ASSERT_TRUE(third.room);
    ASSERT_TRUE(queue.push(std::move(third)));
    EXPECT_EQ(disk.promisedBytes(), 800);

    roads.finish(1);
    ASSERT_TRUE(waitUntil([&] { return roads.started == std::vector<int>{1, 3}; }));
    EXPECT_EQ(disk.promisedBytes(), 400);
    roads.finish(3);
    ASSERT_TRUE(waitUntil([&] { return queue.idle(); }));
    EXPECT_EQ(disk.promisedBytes(), 0);
}
