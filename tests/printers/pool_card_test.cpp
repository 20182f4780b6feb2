// The "Print Pools" card and the pool editor: their rules as plain functions, the create,
// edit, enable and delete flows over a started station with scripted dialogs, and the rows
// over the real pool controller reading the private cupsd of the cups fixture.

#include "screens/station.h"

#include "controllers/print_pool_controller.h"
#include "support/cups_queues.h"
#include "ui/printers/pool_config_backend.h"
#include "ui/printers/pool_rules.h"
#include "ui/printers/pool_status_backend.h"
#include "ui/printer_list_model.h"
#include "ui/printers/printer_dialogs.h"

#include <gtest/gtest.h>

using testing_support::await;
using testing_support::CupsQueues;

namespace {

// Only the name, priority and enabled flag are set; every other field keeps the value a default
// PoolPrinter holds. The defaults of priority 0 and enabled true are what each new entry in these
// tests starts with.
PoolPrinter poolPrinter(const QString &name, int priority = 0, bool enabled = true) {
    PoolPrinter printer;
    printer.printerName = name;
    printer.priority = priority;
    printer.enabled = enabled;
    return printer;
}

// Every pool made here has the id "p" and the name "Pool", with one default entry per listed
// printer in the given order. An empty size list is what the rules show as "All sizes".
PrintPool pool(const QStringList &printers, const QStringList &sizes) {
    PrintPool made;
    made.id = QStringLiteral("p");
    made.name = QStringLiteral("Pool");
    for (const QString &name : printers)
        made.printers.push_back(poolPrinter(name));
    made.sizes = sizes;
    return made;
}

// Both counts read only the maps handed in. A pool printer missing from a map adds nothing, and
// entries for printers outside the pool are ignored.
TEST(PoolRules, OnlineAndQueuedCountOnlyPrintersTheRefreshSaw) {
    using S = PrinterStatus;
    const PrintPool three = pool({"a", "b", "c"}, {});
    // In the second row, a (connected) and b (printing) count as online but c (error) does not,
    // giving 2, and the jobs give 2 + 3 = 5. In the third row, x is not in the pool and a is
    // disconnected, so 0 are online, and only c's 1 job counts.
    const struct {
        QMap<QString, S> statuses;
        QMap<QString, int> jobs;
        int online, queued;
    } cases[] = {
        {{}, {}, 0, 0}, // never refreshed
        {{{"a", S::connected}, {"b", S::printing}, {"c", S::error}}, {{"a", 2}, {"b", 3}}, 2, 5},
        {{{"a", S::disconnected}, {"x", S::connected}}, {{"x", 9}, {"c", 1}}, 0, 1}, // other printers' values
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pool_rules::onlineCount(three, c.statuses), c.online);
        EXPECT_EQ(pool_rules::queuedCount(three, c.jobs), c.queued);
    }
}

TEST(PoolRules, BadgesTextsAndTheSaveRule) {
    using L = pool_rules::QueueLoad;
    // The thresholds as the table pins them: 0 queued is idle, 1 to 5 is busy, and 6 or more is
    // overloaded.
    const std::pair<int, L> loads[] = {{0, L::idle}, {1, L::busy}, {5, L::busy}, {6, L::overloaded}, {40, L::overloaded}};
    for (const auto &[queued, load] : loads)
        EXPECT_EQ(pool_rules::queueLoad(queued), load) << queued;
    // Each load maps to the style name a badge uses.
    EXPECT_EQ(pool_rules::queueLoadName(L::idle), "neutral");
    EXPECT_EQ(pool_rules::queueLoadName(L::busy), "accent");
    EXPECT_EQ(pool_rules::queueLoadName(L::overloaded), "error");

    // Up to three sizes are joined with ", ". A fourth or later size is cut off, and "..." is put
    // right after the third.
    const std::pair<QStringList, QString> summaries[] = {
        {{}, "All sizes"},
        {{"6x4"}, "6x4"},
        {{"6x4", "4x6 strip", "5x7"}, "6x4, 4x6 strip, 5x7"},
        {{"6x4", "4x6 strip", "5x7", "8x10"}, "6x4, 4x6 strip, 5x7..."},
    };
    for (const auto &[sizes, text] : summaries)
        EXPECT_EQ(pool_rules::formatSizesList(sizes), text);

    EXPECT_EQ(pool_rules::poolCountText(1), "1 pool");
    EXPECT_EQ(pool_rules::poolCountText(2), "2 pools");
    // The line is the printer count, then the online count taken from the statuses, a middle dot,
    // and the size summary. With an empty status map, every printer counts as offline.
    EXPECT_EQ(pool_rules::printerLine(pool({"a"}, {"6x4"}), {{"a", PrinterStatus::connected}}),
              QStringLiteral("1 printer (1 online) \u00B7 6x4"));
    EXPECT_EQ(pool_rules::printerLine(pool({"a", "b"}, {}), {}), QStringLiteral("2 printers (0 online) \u00B7 All sizes"));

    // canSave needs a name that is not only blanks, at least one printer and at least one size.
    // Each of the last three rows breaks exactly one of these.
    const struct {
        const char *name;
        QStringList printers, sizes;
        bool canSave;
    } saves[] = {{"Main", {"a"}, {"6x4"}, true},  {"   ", {"a"}, {"6x4"}, false},
                 {"Main", {}, {"6x4"}, false},     {"Main", {"a"}, {}, false}};
    for (const auto &c : saves)
        EXPECT_EQ(pool_rules::canSave(QString::fromLatin1(c.name), c.printers, c.sizes), c.canSave) << c.name;
}

// The result follows the order of the new name list. A name from the old list keeps its whole
// entry: priority 3, disabled, 4 jobs, printing. A new name gets a fresh entry: priority 0,
// enabled, connected. "b", which the new list no longer names, is dropped.
TEST(PoolRules, AnEditKeepsTheEntriesOfPrintersItStillNames) {
    PoolPrinter kept = poolPrinter("a", 3, false);
    kept.jobCount = 4;
    kept.status = PrinterStatus::printing;
    const std::vector<PoolPrinter> before{kept, poolPrinter("b", 1)};
    // Unticking "a" and ticking it again in one opening leaves it named: the merge is by name.
    const std::vector<PoolPrinter> after = pool_rules::mergePrinters(before, {"c", "a"});
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].printerName, "c");
    EXPECT_EQ(after[0].priority, 0);
    EXPECT_TRUE(after[0].enabled);
    EXPECT_EQ(after[0].status, PrinterStatus::connected);
    EXPECT_EQ(after[1].printerName, "a");
    EXPECT_EQ(after[1].priority, 3);
    EXPECT_FALSE(after[1].enabled);
    EXPECT_EQ(after[1].jobCount, 4);
    EXPECT_EQ(after[1].status, PrinterStatus::printing);
}

// Over a started station whose pool controller reads the fixture's cupsd.
class PoolCard : public ::testing::Test {
protected:
    // CUPS_SERVER is copied from the fixture into the process environment before the Station is
    // built. The card gets its scope before componentComplete is called.
    void SetUp() override {
        ASSERT_TRUE(cups.ready()) << "the cups fixture did not run";
        qputenv("CUPS_SERVER", cups.env.value(QStringLiteral("CUPS_SERVER")).toUtf8());
        station = std::make_unique<screens_test::Station>();
        card.setScope(station->scope.get());
        card.componentComplete();
    }
    // Pool mode is switched back off only when a station exists, since SetUp can stop at its first
    // assertion before one is built.
    void TearDown() override {
        if (station)
            controller().setPoolModeEnabled(false);
    }
    PrintPoolController &controller() { return *station->scope->printPoolController(); }
    DialogService &dialogs() { return station->dialogs(); }
    // Builds the pool editor's reply in the variant form a dialog returns.
    QVariantMap edit(const QString &name, const QStringList &printers, const QStringList &sizes, bool isDefault = false) {
        return pool_rules::PoolEdit{name, printers, sizes, isDefault}.toVariant();
    }
    QVariant role(int row, PoolListModel::Role which) { return card.pools()->data(card.pools()->index(row), which); }
    // One text per row: printer line, " | ", queued count, then load style name. For example: "2
    // printers (1 online) · 6x4 | 1 accent".
    QStringList lines() {
        QStringList texts;
        for (int row = 0; row < card.pools()->rowCount(); ++row)
            texts << role(row, PoolListModel::PrinterLineRole).toString() + QStringLiteral(" | ") +
                         role(row, PoolListModel::QueuedRole).toString() + QLatin1Char(' ') +
                         role(row, PoolListModel::LoadRole).toString();
        return texts;
    }

    CupsQueues cups;
    std::unique_ptr<screens_test::Station> station;
    PoolStatusBackend card;
};

TEST_F(PoolCard, CreateEditAndEnableGoThroughThePoolController) {
    // With no pools the count text is empty, not "0 pools".
    EXPECT_FALSE(card.hasPools());
    EXPECT_EQ(card.poolCountText(), QString());

    // "Save" trims the name; nothing is stored before the editor answers.
    dialogs().script(printer_dialogs::poolConfig, edit("  Main  ", {"b", "a"}, {"6x4", "4x6 strip"}, true));
    // _createPool waits for the scripted editor reply, then creates one pool. Its name is trimmed,
    // its isDefault comes from the reply, and it is enabled.
    await(card._createPool());
    ASSERT_EQ(controller().pools.value().size(), 1u);
    const PrintPool created = controller().pools.value()[0];
    EXPECT_EQ(created.name, "Main");
    EXPECT_TRUE(created.isDefault);
    EXPECT_TRUE(created.enabled);
    EXPECT_EQ(created.sizes, (QStringList{"6x4", "4x6 strip"}));
    EXPECT_EQ(card.poolCountText(), "1 pool");
    EXPECT_EQ(role(0, PoolListModel::IsDefaultRole).toBool(), true);

    // Stored priorities and flags survive an edit that keeps the printer.
    PrintPool tuned = created;
    // Stored through the controller first, so the edit below can be seen keeping b's priority 2
    // and disabled flag and a's priority 1.
    tuned.printers = {poolPrinter("b", 2, false), poolPrinter("a", 1)};
    await(controller().updatePool(tuned));
    dialogs().script(printer_dialogs::poolConfig, edit("Main 2", {"a", "c", "b"}, {"5x7"}));
    // The edit names a, c, b, and the stored order follows it. Existing entries keep their stored
    // fields, c arrives fresh with priority 0, the id is unchanged, and isDefault takes the
    // reply's false.
    await(card._editPool(tuned));
    const PrintPool edited = controller().pools.value()[0];
    EXPECT_EQ(edited.id, created.id);
    EXPECT_EQ(edited.name, "Main 2");
    EXPECT_FALSE(edited.isDefault);
    EXPECT_EQ(edited.sizes, QStringList{"5x7"});
    ASSERT_EQ(edited.printers.size(), 3u);
    EXPECT_EQ(edited.printers[0].printerName, "a");
    EXPECT_EQ(edited.printers[0].priority, 1);
    EXPECT_EQ(edited.printers[1].printerName, "c");
    EXPECT_EQ(edited.printers[1].priority, 0);
    EXPECT_EQ(edited.printers[2].printerName, "b");
    EXPECT_EQ(edited.printers[2].priority, 2);
    EXPECT_FALSE(edited.printers[2].enabled);

    // Cancel (no answer) changes nothing; the switch changes the enabled flag only.
    dialogs().script(printer_dialogs::poolConfig, QVariant());
    await(card._editPool(edited));
    // The switch addresses the pool by row and writes asynchronously. The test therefore waits for
    // the flag, then checks that the name and printers are untouched.
    card.setPoolEnabled(0, false);
    ASSERT_TRUE(testing_support::waitUntil([&] { return !controller().pools.value()[0].enabled; }));
    EXPECT_EQ(controller().pools.value()[0].name, "Main 2");
    EXPECT_EQ(controller().pools.value()[0].printers.size(), 3u);
    EXPECT_FALSE(role(0, PoolListModel::EnabledRole).toBool());
}

TEST_F(PoolCard, OnlyDeleteInTheConfirmationRemovesThePool) {
    // The pool is made straight through the controller, so only the delete confirmation needs a
    // scripted reply.
    const PrintPool made = await(controller().createPool(QStringLiteral("Photo"), {QStringLiteral("a")},
                                                         {QStringLiteral("6x4")}, false));
    const struct {
        const char *name;
        QVariant answer;
        bool removed;
    } answers[] = {{"Cancel", QStringLiteral("Cancel"), false}, {"outside", QVariant(), false},
                   {"Delete", QStringLiteral("Delete"), true}};
    // "Delete" is the last case, so the pool is still there for the Cancel case and for the null
    // reply (a dialog closed outside its buttons). Each case opens the confirmation once, which
    // gives the three recorded openings.
    for (const auto &c : answers) {
        SCOPED_TRACE(c.name);
        dialogs().script(printer_dialogs::deletePool, c.answer);
        await(card._deletePool(made));
        EXPECT_EQ(controller().pools.value().empty(), c.removed);
        EXPECT_EQ(card.hasPools(), !c.removed);
    }
    EXPECT_EQ(dialogs().opened(), (QStringList{"deletePool", "deletePool", "deletePool"}));
}

TEST_F(PoolCard, TheEditorKeepsSelectionsItDoesNotShow) {
    PoolConfigBackend editor;
    editor.setScope(station->scope.get());
    editor.componentComplete();
    // "Gone Printer" is not in the station's printer list; "9x9" is not a chip.
    editor.setArguments({{"pool", edit("Photo", {"Gone Printer", screens_test::kPrinter}, {"9x9"}, true)}});
    EXPECT_EQ(editor.title(), "Edit Print Pool");
    ASSERT_NE(editor.printers(), nullptr);
    for (int row = 0; row < editor.printers()->rowCount(); ++row)
        EXPECT_NE(editor.printers()->data(editor.printers()->index(row), PrinterListModel::NameRole).toString(),
                  QStringLiteral("Gone Printer"));
    // Unticking kPrinter leaves only the hidden printer selected, which is still enough for
    // canSave. "6x4" is toggled on and appended after the kept "9x9".
    editor.setPrinterSelected(screens_test::kPrinter, false);
    editor.toggleSize(QStringLiteral("6x4"));
    EXPECT_TRUE(editor.canSave());
    const auto saved = pool_rules::PoolEdit::fromVariant(editor.save());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->printers, QStringList{"Gone Printer"});
    EXPECT_EQ(saved->sizes, (QStringList{"9x9", "6x4"}));
    EXPECT_TRUE(saved->isDefault);

    // A name of spaces: "Save" stays disabled, and pressing it anyway keeps the dialog.
    editor.setName(QStringLiteral("   "));
    EXPECT_FALSE(editor.canSave());
    EXPECT_TRUE(editor.save().isNull());
    EXPECT_EQ(screens_test::drainSnackBars(*station->scope->notices()), QStringList{"Please enter a pool name"});

    PoolConfigBackend creating;
    // With no pool argument the editor is in create mode, and nothing is selected yet, so canSave
    // is false.
    creating.setArguments({});
    EXPECT_EQ(creating.title(), "Create Print Pool");
    EXPECT_FALSE(creating.canSave());
}

TEST_F(PoolCard, RowsFollowTheQueuesOfThePrivateCupsd) {
    // Two queues are added to the fixture's cupsd. b is then stopped with cupsdisable, and one
    // held job is put on a.
    cups.addQueue(QStringLiteral("vw-card-a"));
    cups.addQueue(QStringLiteral("vw-card-b"));
    await(controller().createPool(QStringLiteral("Sixes"), {QStringLiteral("vw-card-a"), QStringLiteral("vw-card-b")},
                                  {QStringLiteral("6x4")}, true));
    ASSERT_EQ(CupsQueues::run(QStringLiteral("cupsdisable"), {QStringLiteral("vw-card-b")}), 0);
    cups.holdJobs(QStringLiteral("vw-card-a"), 1);

    // Pool mode off: the refresh reads nothing.
    await(card.refreshQueueStatus());
    // With pool mode off, the refresh gathers no statuses or jobs, so the row shows 0 online and 0
    // queued, with the neutral style.
    EXPECT_EQ(lines(), QStringList{QStringLiteral("2 printers (0 online) \u00B7 6x4 | 0 neutral")});

    controller().setPoolModeEnabled(true);
    EXPECT_TRUE(card.poolModeEnabled());
    await(card.refreshQueueStatus());
    // Once pool mode is on, only a counts as online, since b is disabled. Its single held job
    // makes the load busy ("accent").
    EXPECT_EQ(lines(), QStringList{QStringLiteral("2 printers (1 online) \u00B7 6x4 | 1 accent")});

    // Holding five more jobs brings a's queue to 6, which crosses into overloaded ("error").
    cups.holdJobs(QStringLiteral("vw-card-a"), 5);
    await(card.refreshQueueStatus());
    EXPECT_EQ(lines(), QStringList{QStringLiteral("2 printers (1 online) \u00B7 6x4 | 6 error")});
}

} // namespace
