// Printing a collection from its detail dialog through the host's printing channel to file
// queues of a private cupsd: one print call, a CUPS job per photo with the copies asked
// for, and a notice that counts only the photos the queue took.
#include "cloud_station.h"
#include "print_lab.h"
#include "printing_channel.h"

#include "ui/collections/collection_detail_backend.h"
#include "ui/collections/collection_dialogs.h"
#include "ui/events/event_dialogs.h"

#include "support/test_support.h"

#include <cups/cups.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace screens_test;
using testing_support::await;
using testing_support::waitUntil;
using namespace std::chrono_literals;

namespace {

const QString kEvent = QStringLiteral("PARTY");

host_testing::PrintLab *lab = nullptr;

class CollectionPrintToCups : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        lab = new host_testing::PrintLab(false);
        if (!lab->error().isEmpty())
            return;
        qputenv("CUPS_SERVER", lab->socketPath().toUtf8());
    }
    static void TearDownTestSuite() {
        delete lab;
        lab = nullptr;
    }

protected:
    void SetUp() override {
        ASSERT_TRUE(lab->error().isEmpty()) << lab->error().toStdString();
        printing.setOptionsPresenter({});
        host::registerHostChannels(MethodChannelRegistry::instance(), printing);
        StationOptions options;
        options.recordPrints = false;
        options.printer = lab->fileQueue();
        station = std::make_unique<Station>(options);
        snacks = std::make_unique<SnackBarLog>(*station->scope->notices());
        ASSERT_TRUE(station->print().selectedPrinter.value().has_value());
        ASSERT_TRUE(waitUntil([&] { return station->print().currentPrintSizes().has_value(); }, 60s));
        for (const char *id : {"p1", "p2", "p3"}) {
            station->addPhoto(kEvent, QString::fromLatin1(id), 1200, 1800);
            station->photos().syncCollectionMembership(kEvent, QStringLiteral("guest"), {QString::fromLatin1(id)});
        }
    }
    void TearDown() override {
        snacks.reset();
        station.reset();
        printing.waitForIdle();
        host::unregisterHostChannels(MethodChannelRegistry::instance());
    }

    std::unique_ptr<CollectionDetailBackend> openDetail() {
        Collection guest;
        guest.id = QStringLiteral("guest");
        guest.eventcode = kEvent;
        auto detail = std::make_unique<CollectionDetailBackend>();
        detail->setScope(station->scope.get());
        detail->setEvent({{QStringLiteral("eventcode"), kEvent}});
        detail->setCollection(collection_dialogs::toVariant(guest));
        detail->componentComplete();
        EXPECT_TRUE(waitUntil([&] { return !detail->loading(); }));
        return detail;
    }
    // Every job of a queue, with its copies.
    QList<int> jobCopies(const QString &queue) {
        cups_job_t *jobs = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
        QList<int> copies;
        for (int i = 0; i < n; ++i) {
            ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                         QStringLiteral("ipp://localhost/jobs/%1").arg(jobs[i].id).toUtf8().constData());
            ipp_t *answer = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
            ipp_attribute_t *attr = answer ? ippFindAttribute(answer, "copies", IPP_TAG_INTEGER) : nullptr;
            copies << (attr ? ippGetInteger(attr, 0) : 1);
            ippDelete(answer);
        }
        cupsFreeJobs(n, jobs);
        return copies;
    }

    host::PrintingChannel printing;
    std::unique_ptr<Station> station;
    std::unique_ptr<SnackBarLog> snacks;
};

TEST_F(CollectionPrintToCups, PrintAllSendsEveryPhotoWithItsCopies) {
    auto detail = openDetail();
    ASSERT_EQ(detail->photos()->size(), 3u);
    const int before = int(jobCopies(lab->fileQueue()).size());
    QStringList roadNotices;
    QObject::connect(&station->print(), &PrintController::onMessage,
                     [&](const QString &message, bool) { roadNotices << message; });

    station->dialogs().script(event_dialogs::copies, 2);
    await(detail->printFlow(std::nullopt));
    printing.waitForIdle();
    // One call of the print road for the three photos.
    EXPECT_EQ(roadNotices, QStringList{"Sent 3 photos to printer"});
    EXPECT_EQ(jobCopies(lab->fileQueue()).mid(before), (QList<int>{2, 2, 2}));
    ASSERT_TRUE(waitUntil([&] { return !snacks->seen.empty(); }));
    EXPECT_EQ(snacks->messages(), QStringList{"Sent 3 photos to printer"});
}

TEST_F(CollectionPrintToCups, APhotoThatCannotBeSentIsNotCountedAsSent) {
    auto detail = openDetail();
    ASSERT_EQ(detail->photos()->size(), 3u);
    const int before = int(jobCopies(lab->fileQueue()).size());
    // The file of the middle photo (newest first: p3, p2, p1) goes before the print starts;
    // the road stops there, so the queue has p3 alone and only that one is counted.
    const std::optional<Photo> gone = station->photos().getPhoto(QStringLiteral("p2"));
    ASSERT_TRUE(gone && gone->path);
    ASSERT_TRUE(QFile::remove(*gone->path));

    station->dialogs().script(event_dialogs::copies, 1);
    await(detail->printFlow(std::nullopt));
    printing.waitForIdle();
    EXPECT_EQ(jobCopies(lab->fileQueue()).size() - before, 1);
    ASSERT_TRUE(waitUntil([&] { return !snacks->seen.empty(); }));
    EXPECT_TRUE(snacks->messages().contains(QStringLiteral("Sent 1 photo to printer")))
        << snacks->messages().join(" | ").toStdString();
    EXPECT_FALSE(snacks->messages().contains(QStringLiteral("Sent 3 photos to printer")));
    EXPECT_FALSE(detail->printing());
}

} // namespace
