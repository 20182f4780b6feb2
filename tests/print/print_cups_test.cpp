// Pools, and the print controller with the host's real printing channel, against the
// private cupsd of the cups fixture.
#include "controllers/print_pool_controller.h"

#include "platform/app_error.h"
#include "platform/database.h"
#include "print_test_util.h"
#include "support/test_support.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <gtest/gtest.h>

using namespace testing_support;
using print_test::run;

namespace {

// Against the private cupsd: two queues, one with more held jobs; routing picks the other.
class PoolCupsTest : public TempHomeTest {
protected:
    void SetUp() override {
        env = serviceEnv(QStringLiteral("cups"));
        ASSERT_FALSE(env.value(QStringLiteral("CUPS_SERVER")).isEmpty()) << "the cups fixture did not run";
    }
    void TearDown() override {
        for (const QString &queue : queues)
            lp(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
    }
    static int lp(const QString &program, const QStringList &args) {
        const QString path = QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        QProcess process;
        process.start(path, args);
        if (!process.waitForFinished(15000))
            return -1;
        return process.exitCode();
    }
    void addQueue(const QString &queue) {
        const QString output = env.value(QStringLiteral("CUPS_DIR")) + QStringLiteral("/output/") + queue + QStringLiteral(".out");
        ASSERT_EQ(lp(QStringLiteral("lpadmin"), {QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"),
                                                QStringLiteral("file://") + output, QStringLiteral("-P"),
                                                env.value(QStringLiteral("FILE_QUEUE_PPD"))}),
                  0);
        queues << queue;
    }
    void holdJobs(const QString &queue, int count) {
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        file.write("held job\n");
        file.flush();
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(lp(QStringLiteral("lp"), {QStringLiteral("-d"), queue, QStringLiteral("-H"), QStringLiteral("hold"),
                                               file.fileName()}),
                      0);
    }
    QMap<QString, QString> env;
    QStringList queues;
};

TEST_F(PoolCupsTest, RoutingPicksTheQueueWithFewerOpenJobs) {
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
    run(controller->refreshPrinterStates());

    EXPECT_EQ(controller->jobCounts.value().value("vw-pool-a"), 3);
    EXPECT_EQ(controller->jobCounts.value().value("vw-pool-b"), 1);
    EXPECT_EQ(controller->printerStatuses.value().value("vw-pool-a"), PrinterStatus::connected);
    EXPECT_EQ(controller->getTargetPrinterName(1200, 1800, false), std::optional<QString>(QStringLiteral("vw-pool-b")));

    holdJobs(QStringLiteral("vw-pool-b"), 3);
    run(controller->refreshPrinterStates());
    EXPECT_EQ(controller->getTargetPrinterName(1200, 1800, false), std::optional<QString>(QStringLiteral("vw-pool-a")));

    // A queue that refuses jobs is not available.
    ASSERT_EQ(lp(QStringLiteral("cupsreject"), {QStringLiteral("vw-pool-a")}), 0);
    run(controller->refreshPrinterStates());
    EXPECT_EQ(controller->printerStatuses.value().value("vw-pool-a"), PrinterStatus::disconnected);
    EXPECT_EQ(controller->getTargetPrinterName(1200, 1800, false), std::optional<QString>(QStringLiteral("vw-pool-b")));
}

} // namespace
