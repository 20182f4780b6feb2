// Pools, and the print controller with the host's real printing channel, against the
// private cupsd of the cups fixture.
#include "controllers/print_controller.h"
#include "controllers/print_pool_controller.h"
#include "printers/printers.h"
#include "printers/printers_windows.h"
#include "printing_channel.h"

#include "platform/app_error.h"
#include "platform/database.h"
#include "print_test_util.h"
#include "support/cups_queues.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cups/cups.h>

#include <gtest/gtest.h>

using namespace testing_support;
using print_test::run;

namespace {

// Against the private cupsd: two queues, one with more held jobs; routing picks the other.
class CupsQueuesTest : public TempHomeTest {
protected:
    void SetUp() override {
        env = cups.env;
        ASSERT_TRUE(cups.ready()) << "the cups fixture did not run";
    }
    static int lp(const QString &program, const QStringList &args) { return CupsQueues::run(program, args); }
    void addQueue(const QString &queue) { cups.addQueue(queue); }
    void holdJobs(const QString &queue, int count) { cups.holdJobs(queue, count); }
    CupsQueues cups;
    QMap<QString, QString> env;
};

TEST_F(CupsQueuesTest, RoutingPicksTheQueueWithFewerOpenJobs) {
    addQueue(QStringLiteral("vw-pool-a"));
    addQueue(QStringLiteral("vw-pool-b"));
    holdJobs(QStringLiteral("vw-pool-a"), 3);
    holdJobs(QStringLiteral("vw-pool-b"), 1);

    Database db(home.dataFolder() + QStringLiteral("/.velloway.db"));
    auto controller = run(PrintPoolController::create(db));
    run(controller->createPool(QStringLiteral("Photo"), {QStringLiteral("vw-pool-a"), QStringLiteral("vw-pool-b"),
                                                         QStringLiteral("vw-pool-missing")},
                               {QStringLiteral("4x6")}, false));
    controller->poolModeEnabled.set(true); // no timer: the test drives the refresh

    // The printer list through the host's printing channel: pools must take a queue as
    // available exactly when the list shows it ready or busy.
    MethodChannelRegistry registry;
    host::PrintingChannel printing;
    host::registerHostChannels(registry, printing);
    const PrintersWindows access(db, &registry);
    const auto refreshAndCompare = [&] {
        run(controller->refreshPrinterStates());
        QHash<QString, Printer> listed;
        for (const Printer &printer : run(access.list()))
            listed.insert(printer.name, printer);
        for (const QString &queue : {QStringLiteral("vw-pool-a"), QStringLiteral("vw-pool-b")}) {
            SCOPED_TRACE(queue.toStdString());
            EXPECT_TRUE(listed.contains(queue));
            EXPECT_EQ(listed.value(queue).isConnected(),
                      controller->printerStatuses.value().value(queue) == PrinterStatus::connected);
        }
        return listed;
    };
    refreshAndCompare();

    EXPECT_EQ(controller->jobCounts.value().value("vw-pool-a"), 3);
    EXPECT_EQ(controller->jobCounts.value().value("vw-pool-b"), 1);
    EXPECT_EQ(controller->printerStatuses.value().value("vw-pool-a"), PrinterStatus::connected);
    EXPECT_EQ(controller->getTargetPrinterName(1200, 1800, false), std::optional<QString>(QStringLiteral("vw-pool-b")));

    holdJobs(QStringLiteral("vw-pool-b"), 3);
    refreshAndCompare();
    EXPECT_EQ(controller->getTargetPrinterName(1200, 1800, false), std::optional<QString>(QStringLiteral("vw-pool-a")));

    // A queue that refuses jobs is not available.
    ASSERT_EQ(lp(QStringLiteral("cupsreject"), {QStringLiteral("vw-pool-a")}), 0);
    refreshAndCompare();
    EXPECT_EQ(controller->printerStatuses.value().value("vw-pool-a"), PrinterStatus::disconnected);
    EXPECT_EQ(controller->getTargetPrinterName(1200, 1800, false), std::optional<QString>(QStringLiteral("vw-pool-b")));

    // A paused queue needs attention in the printer list and takes no pool prints, although
    // it still accepts jobs (they would wait there until someone resumes it).
    ASSERT_EQ(lp(QStringLiteral("cupsaccept"), {QStringLiteral("vw-pool-a")}), 0);
    ASSERT_EQ(lp(QStringLiteral("cupsdisable"), {QStringLiteral("vw-pool-b")}), 0);
    const QHash<QString, Printer> listed = refreshAndCompare();
    EXPECT_EQ(listed.value("vw-pool-b").status, PrinterStatus::error);
    EXPECT_EQ(controller->printerStatuses.value().value("vw-pool-b"), PrinterStatus::disconnected);
    EXPECT_EQ(controller->getTargetPrinterName(1200, 1800, false), std::optional<QString>(QStringLiteral("vw-pool-a")));
    ASSERT_EQ(lp(QStringLiteral("cupsdisable"), {QStringLiteral("vw-pool-a")}), 0);
    refreshAndCompare();
    EXPECT_EQ(controller->getTargetPrinterName(1200, 1800, false), std::nullopt);

    printing.waitForIdle();
    host::unregisterHostChannels(registry);
}

// End to end: the controller, the host's printing channel and the private cupsd. A queue
// added while the station runs is the saved printer coming back: one refresh selects it and
// the confirmation page goes through the channel to that queue.
TEST_F(CupsQueuesTest, AddedQueueIsSelectedWithinOneRefreshAndGetsTheConfirmationPage) {
    const QString queue = QStringLiteral("vw-e2e-station");
    Database db(home.dataFolder() + QStringLiteral("/.velloway.db"));
    MethodChannelRegistry registry;
    host::PrintingChannel printing;
    host::registerHostChannels(registry, printing);
    run(Printers::initialize(db, &registry));
    db.store(PrintController::settingsStoreName).put("selectedPrinter", queue.toStdString());

    PrintControllerTiming timing;
    timing.pollInterval = std::chrono::hours(1); // the test refreshes itself
    timing.sizeWait = std::chrono::milliseconds(50);
    auto controller = run(PrintController::create(nullptr, QStringLiteral("2.1.0.57"), nlohmann::ordered_json(), db, timing));
    QStringList notices;
    QObject::connect(controller.get(), &PrintController::onMessage,
                     [&](const QString &message, bool) { notices << message; });
    EXPECT_FALSE(controller->selectedPrinter.value().has_value());

    addQueue(queue);
    run(controller->refresh());
    ASSERT_TRUE(controller->selectedPrinter.value().has_value());
    EXPECT_EQ(controller->selectedPrinter.value()->name, queue);
    EXPECT_EQ(notices, QStringList{QStringLiteral("Printer \"%1\" auto-selected").arg(queue)});

    // The confirmation print runs on its own; wait for it and for the job it sent to go
    // through the queue's filter to its device.
    int jobCount = 0;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    waitUntil([&] {
        if (controller->confirmationPrintsRunning() > 0)
            return false;
        cups_job_t *jobs = nullptr;
        jobCount = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
        if (jobCount > 0)
            state = jobs[0].state;
        cupsFreeJobs(std::max(jobCount, 0), jobs);
        return jobCount > 0 && state >= IPP_JSTATE_STOPPED;
    }, std::chrono::minutes(1));
    EXPECT_EQ(jobCount, 1);
    EXPECT_EQ(state, IPP_JSTATE_COMPLETED);
    const QFileInfo output(env.value(QStringLiteral("CUPS_DIR")) + QStringLiteral("/output/") + queue +
                           QStringLiteral(".out"));
    EXPECT_GT(output.size(), 1000) << "the page never reached the queue's device";
    EXPECT_EQ(controller->dpiCache.value(queue), std::make_pair(300, 300));
    controller.reset();
    printing.waitForIdle();
    host::unregisterHostChannels(registry);
    Printers::reset();
}

} // namespace
