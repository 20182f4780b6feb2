// Print pools: the stored model, size matching, pool and printer choice, the state
// refresh against a scripted facility.
#include "controllers/print_pool_controller.h"
#include "models/print_pool.h"

#include "platform/app_error.h"
#include "platform/database.h"
#include "print_test_util.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>

#include <cups/ipp.h>

#include <gtest/gtest.h>

using namespace testing_support;
using print_test::run;
using nlohmann::ordered_json;

namespace {

class ScriptedFacility : public PrintJobFacility {
public:
    QCoro::Task<std::vector<SystemPrinter>> printers() override {
        // The controller's refresh has to catch this and log it, keeping the job counts it already
        // had (see the "scheduler gone" step below).
        if (failPrinters)
            throw AppError(QStringLiteral("scheduler gone"));
        co_return system;
    }
    // The name is copied into a local before the first co_await because the caller's string may be
    // gone when the coroutine resumes after the sleep.
    QCoro::Task<int> openJobCount(const QString &printerNameArg) override {
        const QString printerName = printerNameArg;
        if (slow)
            co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        // Names in failing throw even when jobs has an entry for them, so a test can make one
        // printer fail while the others still answer.
        if (failing.contains(printerName))
            throw AppError(QStringLiteral("no access"));
        // A name missing from jobs reports 0 open jobs, so "Gone" and "Locked" in the refresh test
        // both end with 0.
        co_return jobs.value(printerName, 0);
    }
    // Printers the scheduler reports, each with its own status; pool printers missing here count
    // as not found during a refresh.
    std::vector<SystemPrinter> system;
    QMap<QString, int> jobs;
    QStringList failing;
    bool failPrinters = false;
    bool slow = false;
};

// Fixture that builds controllers over a database in the test's home data folder and the scripted
// facility, with small builders for pools and pool printers.
class PoolTest : public TempHomeTest {
protected:
    Database db{home.dataFolder() + QStringLiteral("/.velloway.db")};
    // Shared with every controller that makeController builds, so a test can change the scripted
    // answers after the controller exists, and the same script serves a reloaded controller.
    std::shared_ptr<ScriptedFacility> facility = std::make_shared<ScriptedFacility>();

    // Loading from the stored pools and settings happens inside create, so a test that writes
    // records first must call this afterwards.
    std::unique_ptr<PrintPoolController> makeController() { return run(PrintPoolController::create(db, facility)); }

    // The display name is derived from the id, e.g. id "a" gives "Pool a", which the configuration
    // log test expects to see.
    static PrintPool pool(const QString &id, QStringList sizes, std::vector<PoolPrinter> printers = {},
                          bool isDefault = false, bool enabled = true) {
        PrintPool p;
        p.id = id;
        p.name = QStringLiteral("Pool ") + id;
        p.sizes = std::move(sizes);
        p.printers = std::move(printers);
        p.isDefault = isDefault;
        p.enabled = enabled;
        return p;
    }
    // Defaults give a connected, enabled printer with no queued jobs and priority 0, which routing
    // can always choose.
    static PoolPrinter printer(const QString &name, int jobs = 0, int priority = 0,
                               PrinterStatus status = PrinterStatus::connected, bool enabled = true) {
        PoolPrinter p;
        p.printerName = name;
        p.jobCount = jobs;
        p.priority = priority;
        p.status = status;
        p.enabled = enabled;
        return p;
    }
};

// Missing optional fields fall back to defaults (enabled true, is_default false, priority 0,
// printer enabled and connected), and toMap writes every field in a fixed key order.
TEST(PoolModelTest, MapsKeepOrderDefaultsAndRefuseWrongKinds) {
    const PrintPool loaded = PrintPool::fromMap(ordered_json::parse(
        R"({"id": "a", "name": "Main", "printers": [{"printer_name": "P1"}, {"printer_name": "P2", "priority": 2, "enabled": false}]})"));
    EXPECT_TRUE(loaded.enabled);
    EXPECT_FALSE(loaded.isDefault);
    ASSERT_EQ(loaded.printers.size(), 2u);
    EXPECT_EQ(loaded.printers[0].priority, 0);
    EXPECT_TRUE(loaded.printers[0].enabled);
    EXPECT_EQ(loaded.printers[0].status, PrinterStatus::connected);
    // Only P1 counts, because P2 was stored with enabled false.
    EXPECT_EQ(loaded.enabledPrinters().size(), 1u);
    EXPECT_EQ(loaded.toMap().dump(),
              R"({"id":"a","name":"Main","printers":[{"printer_name":"P1","priority":0,"enabled":true},)"
              R"({"printer_name":"P2","priority":2,"enabled":false}],"sizes":[],"enabled":true,"is_default":false})");

    // Each record has exactly one fault: no id, a numeric id, sizes as a string, a numeric size, a
    // string for enabled, a printer without printer_name, or a string priority.
    for (const char *bad : {R"({"name": "x"})", R"({"id": 1, "name": "x"})", R"({"id": "a", "name": "x", "sizes": "4x6"})",
                            R"({"id": "a", "name": "x", "sizes": [4]})", R"({"id": "a", "name": "x", "enabled": "yes"})",
                            R"({"id": "a", "name": "x", "printers": [{"priority": 1}]})",
                            R"({"id": "a", "name": "x", "printers": [{"printer_name": "p", "priority": "1"}]})"}) {
        EXPECT_THROW(PrintPool::fromMap(ordered_json::parse(bad)), ModelError) << bad;
    }
    // copyWith changes only the fields it is given; id and the printer list carry over from the
    // loaded pool.
    const PrintPool copy = loaded.copyWith({.isDefault = true, .name = QStringLiteral("Renamed")});
    EXPECT_EQ(copy.id, QStringLiteral("a"));
    EXPECT_TRUE(copy.isDefault);
    EXPECT_EQ(copy.name, QStringLiteral("Renamed"));
    EXPECT_EQ(copy.printers.size(), 2u);
}

// Each pixel size is checked against a table of print sizes with a tolerance: 1259 x 1889 still
// counts as 4x6 at 300 dpi, while 1260 x 1800 goes to 5x7 at 254 dpi (1270 x 1778).
TEST(PoolSizeMatchTest, PixelSizesMatchTheTableByResolutionThenTableOrder) {
    const struct {
        int w, h;
        const char *size;
        int dpi;
    } cases[] = {
        {1200, 1800, "4x6", 300}, {1800, 1200, "6x4", 300}, {2400, 3600, "4x6", 600},
        {1259, 1889, "4x6", 300}, // 59 and 89 are under 60 and 90
        {1260, 1800, "5x7", 254}, // 60 is not under 60; 1270 x 1778 at 254 dpi
        {1200, 1200, "4x4", 300}, {2400, 3000, "8x10", 300}, {812, 1218, "4x6", 203},
        {100, 100, nullptr, 0},   {1200, 5000, nullptr, 0},
    };
    // A case with no size expects no match: 100 x 100 is too small for the table, and 1200 x 5000
    // has no size with that shape.
    for (const auto &c : cases) {
        const auto match = PrintPoolController::matchSize(c.w, c.h);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        if (!c.size) {
            EXPECT_FALSE(match.has_value());
            continue;
        }
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(match->first, QString::fromLatin1(c.size));
        EXPECT_EQ(match->second, c.dpi);
    }
}

// A strip first looks for a pool that lists the size with " strip" added, then for the plain size,
// then for the enabled default pool; the earliest matching enabled pool wins.
TEST_F(PoolTest, PoolChoiceByWantedSizeThenPlainSizeThenDefault) {
    auto controller = makeController();
    const PoolPrinter p = printer(QStringLiteral("P"));
    const struct {
        const char *what;
        std::vector<PrintPool> pools;
        int w, h;
        bool strip;
        const char *expectedPool; // nullptr: no printer
    } cases[] = {
        {"strip pool wins for a strip",
         {pool("plain", {"4x6"}, {p}), pool("strip", {"4x6 strip"}, {p}), pool("def", {}, {p}, true)}, 1200, 1800, true, "strip"},
        {"plain size takes a strip without a strip pool",
         {pool("plain", {"4x6"}, {p}), pool("def", {}, {p}, true)}, 1200, 1800, true, "plain"},
        {"default takes a matched size nobody lists",
         {pool("other", {"5x7"}, {p}), pool("def", {}, {p}, true)}, 1200, 1800, false, "def"},
        {"no table size goes to the default pool", {pool("any", {"4x6"}, {p}), pool("def", {}, {p}, true)}, 10, 10,
         false, "def"},
        {"no table size and no default", {pool("any", {"4x6"}, {p})}, 10, 10, false, nullptr},
        {"earlier of two pools wins", {pool("first", {"6x4"}, {p}), pool("second", {"6x4"}, {p})}, 1800, 1200, false, "first"},
        {"disabled pool is skipped", {pool("off", {"6x4"}, {p}, false, false), pool("on", {"6x4"}, {p})}, 1800, 1200, false, "on"},
        {"disabled default is no default", {pool("def", {}, {p}, true, false)}, 10, 10, false, nullptr},
        {"no pool handles the size", {pool("other", {"5x7"}, {p})}, 1200, 1800, false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Pools are replaced wholesale for every case, so a pool from one case cannot affect the
        // next.
        controller->pools.set(c.pools);
        controller->poolModeEnabled.set(true);
        if (c.expectedPool) {
            const auto matched = PrintPoolController::matchSize(c.w, c.h);
            // This repeats the lookup that routing does, so the test can tell which pool was
            // chosen: every pool here holds the same printer "P", so the printer name alone would
            // not show it.
            const auto chosen = matched ? controller->findPoolForSize(matched->first, c.strip) : controller->defaultPool();
            ASSERT_TRUE(chosen.has_value());
            EXPECT_EQ(chosen->id, QString::fromLatin1(c.expectedPool));
            EXPECT_EQ(controller->getTargetPrinterName(c.w, c.h, c.strip), std::optional<QString>(QStringLiteral("P")));
        } else {
            EXPECT_EQ(controller->getTargetPrinterName(c.w, c.h, c.strip), std::nullopt);
        }
    }
    // With pool mode off, routing returns no printer whatever the pools hold, and logs why.
    controller->poolModeEnabled.set(false);
    LogCapture log;
    EXPECT_EQ(controller->getTargetPrinterName(1200, 1800, false), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[PrintPoolController] Pool mode is disabled")));
}

// Printers that can take jobs are ranked by fewer queued jobs, then by lower priority number, then
// by their order in the pool; printing counts as able, while disconnected, error or disabled
// printers never qualify.
TEST_F(PoolTest, PrinterChoiceByLoadThenPriorityThenPoolOrder) {
    auto controller = makeController();
    const struct {
        const char *what;
        std::vector<PoolPrinter> printers;
        const char *expected;
    } cases[] = {
        {"fewer jobs win over priority", {printer("A", 2, 0), printer("B", 0, 9)}, "B"},
        {"equal jobs: lower priority number", {printer("A", 1, 5), printer("B", 1, 1)}, "B"},
        {"all equal: listed first", {printer("A", 1, 1), printer("B", 1, 1)}, "A"},
        {"busy printing counts as available", {printer("A", 3, 0, PrinterStatus::printing)}, "A"},
        {"disconnected never chosen", {printer("A", 0, 0, PrinterStatus::disconnected), printer("B", 5)}, "B"},
        {"disabled never chosen", {printer("A", 0, 0, PrinterStatus::connected, false)}, nullptr},
        {"error status never chosen", {printer("A", 0, 0, PrinterStatus::error)}, nullptr},
        {"empty pool", {}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto best = controller->findBestPrinter(pool("x", {}, c.printers));
        if (c.expected) {
            ASSERT_TRUE(best.has_value());
            EXPECT_EQ(best->printerName, QString::fromLatin1(c.expected));
        } else {
            EXPECT_FALSE(best.has_value());
        }
    }
}

// Three raw records go into the store before the controller loads: "c" has a numeric name, so it
// is skipped with a warning and deleted from the store, and a is expected to load before b
// although b was stored first.
TEST_F(PoolTest, StoresLoadDropCorruptRecordsAndKeepOneDefault) {
    Store store = db.store(PrintPoolController::poolsStoreName);
    store.put("b", ordered_json::parse(R"({"id": "b", "name": "Second", "printers": [{"printer_name": "P"}]})"));
    store.put("a", ordered_json::parse(R"({"id": "a", "name": "First", "is_default": true})"));
    store.put("c", ordered_json::parse(R"({"id": "c", "name": 7})"));
    LogCapture log;
    auto controller = makeController();
    ASSERT_EQ(controller->pools.value().size(), 2u);
    EXPECT_EQ(controller->pools.value()[0].id, QStringLiteral("a"));
    EXPECT_EQ(controller->pools.value()[1].id, QStringLiteral("b"));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrintPoolController] Warning: Skipping corrupted pool data (id: c): ")));
    EXPECT_FALSE(store.contains("c"));
    // With no stored mode setting, pool mode starts off.
    EXPECT_FALSE(controller->poolModeEnabled.value());

    // Creating the pool as the default clears the flag on "a", both in memory and in the store, so
    // only one default remains; the new pool gets a generated id of 36 characters and goes to the
    // end of the list.
    const PrintPool created =
        run(controller->createPool(QStringLiteral("New"), {QStringLiteral("P1"), QStringLiteral("P2")}, {"4x6"}, true));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrintPoolController] Created pool: New with 2 printers")));
    EXPECT_EQ(created.id.size(), 36);
    int defaults = 0;
    for (const PrintPool &p : controller->pools.value())
        defaults += p.isDefault;
    EXPECT_EQ(defaults, 1);
    EXPECT_EQ(controller->pools.value().back().id, created.id);
    EXPECT_EQ(store.get("a")->value("is_default", true), false);
    EXPECT_TRUE(store.contains(created.id));

    // Updating another pool into the default moves the flag again.
    run(controller->updatePool(controller->pools.value()[1].copyWith({.isDefault = true})));
    // updatePool moves the default flag as well: b now holds it and the pool created above loses
    // it in the store.
    EXPECT_TRUE(store.get("b")->value("is_default", false));
    EXPECT_FALSE(store.get(created.id)->value("is_default", true));

    run(controller->deletePool(QStringLiteral("a")));
    EXPECT_FALSE(store.contains("a"));
    // Turning pool mode on and then off again must leave no refresh timer running.
    controller->setPoolModeEnabled(true);
    controller->setPoolModeEnabled(false);
    EXPECT_FALSE(controller->isRefreshTimerActive());
    controller.reset();

    // A fresh controller over the same database sees the two remaining pools (b and the created
    // one) and the stored mode setting false.
    auto reloaded = makeController();
    EXPECT_EQ(reloaded->pools.value().size(), 2u);
    EXPECT_EQ(*db.store(PrintPoolController::settingsStoreName).get(PrintPoolController::poolModeKey), false);
}

// The configuration dump appears only when routing runs with pool mode on, and only once for two
// routing calls.
TEST_F(PoolTest, PoolConfigurationIsLoggedOnceWhenRoutingStarts) {
    auto controller = makeController();
    controller->pools.set({pool("a", {"4x6", "5x7"}, {printer("P1"), printer("P2")})});
    LogCapture log;
    controller->getTargetPrinterName(1200, 1800, false);
    EXPECT_FALSE(log.contains(QStringLiteral("=== Pool Configuration ===")));
    controller->poolModeEnabled.set(true);
    controller->getTargetPrinterName(1200, 1800, false);
    controller->getTargetPrinterName(1200, 1800, false);
    EXPECT_EQ(log.lines().filter(QStringLiteral("=== Pool Configuration ===")).size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[PrintPoolController] Pool \"Pool a\" (enabled: true, default: false)")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrintPoolController]   Sizes: 4x6, 5x7")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrintPoolController]   Printers: P1, P2")));
    // Both printers have 0 jobs and equal priority, so P1 wins by being listed first.
    EXPECT_TRUE(log.contains(QStringLiteral("[PrintPoolController] Routing to printer P1 (0 jobs queued)")));
}

// Busy is printing with 4 jobs, Idle has 1, Gone is missing from the scheduler, and Locked throws
// on its job count; Offline is reported but belongs to no pool.
TEST_F(PoolTest, RefreshReadsStatusesAndJobsAndToleratesFailures) {
    auto controller = makeController();
    controller->pools.set({pool("a", {"4x6"}, {printer("Busy"), printer("Idle"), printer("Gone"), printer("Locked")})});
    facility->system = {{"Busy", PrinterStatus::printing},
                        {"Idle", PrinterStatus::connected},
                        {"Locked", PrinterStatus::connected},
                        {"Offline", PrinterStatus::disconnected}};
    facility->jobs = {{"Busy", 4}, {"Idle", 1}};
    facility->failing = {QStringLiteral("Locked")};

    // While pool mode is off, a refresh reads nothing and leaves the job counts empty.
    run(controller->refreshPrinterStates()); // pool mode off: nothing
    EXPECT_TRUE(controller->jobCounts.value().isEmpty());

    controller->poolModeEnabled.set(true);
    LogCapture log;
    run(controller->refreshPrinterStates());
    EXPECT_EQ(controller->printerStatuses.value().value("Offline"), PrinterStatus::disconnected);
    // Printing is folded into connected in printerStatuses, because a busy printer still takes
    // pool prints.
    EXPECT_EQ(controller->printerStatuses.value().value("Busy"), PrinterStatus::connected);
    // Gone and Locked both get 0, Gone because it was not found and Locked because its job count
    // failed.
    EXPECT_EQ(controller->jobCounts.value(), (QMap<QString, int>{{"Busy", 4}, {"Idle", 1}, {"Gone", 0}, {"Locked", 0}}));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrintPoolController] Warning: Pool printer \"Gone\" not found in system printers")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrintPoolController] Error getting jobs for Locked: no access")));
    const auto &printers = controller->pools.value()[0].printers;
    EXPECT_EQ(printers[0].jobCount, 4);
    // The refresh also writes into the pool's printer entries: Busy gets its job count and Gone
    // becomes disconnected.
    EXPECT_EQ(printers[2].status, PrinterStatus::disconnected);
    // Locked counts as idle for this refresh; Gone is not available.
    EXPECT_EQ(controller->getTargetPrinterName(1200, 1800, false), std::optional<QString>(QStringLiteral("Locked")));

    // When printers() itself throws, the whole refresh is abandoned, the error is logged, and the
    // counts stay as the last refresh left them.
    facility->failPrinters = true;
    run(controller->refreshPrinterStates());
    EXPECT_TRUE(log.contains(QStringLiteral("[PrintPoolController] Error refreshing printer states: scheduler gone")));
    EXPECT_EQ(controller->jobCounts.value().value("Busy"), 4); // left as it was
}

// A queue takes pool prints only while the printer list would show it ready or busy: a
// paused queue (needs attention), an offline one or one refusing jobs is routed around
// however empty it is.
TEST_F(PoolTest, QueueStatesDecideWhetherAPrinterTakesPrints) {
    // Fallback always has 5 jobs and Queue none, so Queue gets the print whenever it counts as
    // available, and routedTo shows directly whether it did.
    auto controller = makeController();
    controller->pools.set({pool("a", {"4x6"}, {printer("Queue"), printer("Fallback")})});
    controller->poolModeEnabled.set(true);
    facility->jobs = {{"Fallback", 5}};
    const struct {
        const char *what;
        int state;
        const char *reasons;
        bool accepting;
        PrinterStatus listed; // as the printer list shows the queue
        const char *routedTo;
    } cases[] = {
        {"idle", IPP_PSTATE_IDLE, "none", true, PrinterStatus::connected, "Queue"},
        {"printing", IPP_PSTATE_PROCESSING, "none", true, PrinterStatus::printing, "Queue"},
        {"paused", IPP_PSTATE_STOPPED, "paused", true, PrinterStatus::error, "Fallback"},
        {"stopped with a warning", IPP_PSTATE_STOPPED, "media-empty-warning", true, PrinterStatus::error, "Fallback"},
        {"offline", IPP_PSTATE_IDLE, "media-low-report,offline-report", true, PrinterStatus::disconnected, "Fallback"},
        {"refusing jobs", IPP_PSTATE_IDLE, "none", false, PrinterStatus::disconnected, "Fallback"},
        {"paused and refusing jobs", IPP_PSTATE_STOPPED, "paused", false, PrinterStatus::disconnected, "Fallback"},
        {"no state", 0, "", true, PrinterStatus::disconnected, "Fallback"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // queueStatus combines the IPP printer state, the reason keywords and the accepting flag:
        // a stopped queue is error, an offline reason or refusing jobs gives disconnected, and
        // state 0 with no reasons gives disconnected.
        const PrinterStatus status = CupsJobFacility::queueStatus(c.state, QByteArray(c.reasons), c.accepting);
        EXPECT_EQ(status, c.listed);
        facility->system = {{"Queue", status}, {"Fallback", PrinterStatus::connected}};
        run(controller->refreshPrinterStates());
        // printerStatuses holds only connected or disconnected, so listed statuses of printing and
        // error are expected there as connected and disconnected.
        const bool available = QByteArray(c.routedTo) == "Queue";
        EXPECT_EQ(controller->printerStatuses.value().value("Queue"),
                  available ? PrinterStatus::connected : PrinterStatus::disconnected);
        EXPECT_EQ(controller->getTargetPrinterName(1200, 1800, false),
                  std::optional<QString>(QString::fromLatin1(c.routedTo)));
    }
}

// A slow facility suspends the refresh inside the job counts while a delete and an edit run; once
// it resumes, the refresh must not write back the old pool list, yet the job count it read must
// still reach the kept pool.
TEST_F(PoolTest, RefreshNeverRevivesADeletedPoolOrUndoesAnEdit) {
    auto controller = makeController();
    controller->pools.set({pool("keep", {"4x6"}, {printer("P1")}), pool("drop", {"5x7"}, {printer("P2")})});
    controller->poolModeEnabled.set(true);
    facility->system = {{"P1", PrinterStatus::connected}, {"P2", PrinterStatus::connected}};
    facility->jobs = {{"P1", 3}};
    facility->slow = true;

    // The task is held, not awaited, so the delete and the update below run while it waits in
    // openJobCount.
    QCoro::Task<void> refresh = controller->refreshPrinterStates(); // now waiting for job lists
    run(controller->deletePool(QStringLiteral("drop")));
    PrintPool edited = controller->pools.value()[0].copyWith({.name = QStringLiteral("Edited"), .sizes = QStringList{"6x4"}});
    run(controller->updatePool(edited));
    // Only now does the refresh finish, after both edits are already in memory and in the store.
    run(std::move(refresh));

    ASSERT_EQ(controller->pools.value().size(), 1u);
    const PrintPool &kept = controller->pools.value()[0];
    EXPECT_EQ(kept.name, QStringLiteral("Edited"));
    EXPECT_EQ(kept.sizes, QStringList{"6x4"});
    // The 3 jobs read for P1 reach the edited pool, so the refresh merged its counts into the
    // current pools and did not replace them.
    EXPECT_EQ(kept.printers[0].jobCount, 3);
    Store store = db.store(PrintPoolController::poolsStoreName);
    EXPECT_FALSE(store.contains("drop"));
    EXPECT_EQ(store.get("keep")->value("name", ""), "Edited");
}

// setPoolModeEnabled(true) starts the refresh timer, stores the mode, and refreshes at once rather
// than waiting for the first tick, which the waitUntil below relies on.
TEST_F(PoolTest, SwitchingPoolModeOnRefreshesAtOnce) {
    facility->system = {{"P", PrinterStatus::connected}};
    facility->jobs = {{"P", 2}};
    auto controller = makeController();
    controller->pools.set({pool("a", {"4x6"}, {printer("P")})});
    controller->setPoolModeEnabled(true);
    EXPECT_TRUE(controller->isRefreshTimerActive());
    waitUntil([&] { return !controller->jobCounts.value().isEmpty(); });
    EXPECT_EQ(controller->jobCounts.value().value("P"), 2);
    EXPECT_EQ(*db.store(PrintPoolController::settingsStoreName).get(PrintPoolController::poolModeKey), true);
    controller.reset();
    // Stored mode on: the next start refreshes by itself.
    auto again = makeController();
    // Here the controller read the stored mode while it was being created and started the timer
    // itself.
    EXPECT_TRUE(again->isRefreshTimerActive());
}

} // namespace
