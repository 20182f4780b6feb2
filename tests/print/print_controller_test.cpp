// The print controller against a scripted printing channel, a real SQLite database and a
// manual clock: start choice, printer changes between polls, settings and migrations, size
// lists and the confirmation print with its modes and cooldown.
#include "../support/event_wait.h"
#include "controllers/print_controller.h"
#include "fake_printing_channel.h"
#include "printers/printers.h"
#include "utils.h"

#include "platform/clock.h"
#include "platform/database.h"
#include "print_test_util.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

using namespace testing_support;
using namespace std::chrono_literals;
using print_test::run;
using nlohmann::ordered_json;

namespace {

// The size codes 1, 2 and 3 reappear in the disabled-size keys "code/mode" below. The default
// stored list disables 1 and 2 for strips and 3 for normal prints. That leaves 4x6 and 6x8 for
// normal prints and 2x6 for strips.
const QList<FakeSize> kSizes = {{QStringLiteral("4x6"), 1, 101.6, 152.4},
                                {QStringLiteral("6x8"), 2, 152.4, 203.2},
                                {QStringLiteral("2x6"), 3, 50.8, 152.4}};

class PrintControllerTest : public TempHomeTest {
protected:
    // Printers is initialized per test with the fake channel's registry. The one-hour poll
    // interval keeps the timer out of the way so each refresh happens only where a test calls it.
    // The 5 ms size wait keeps each size load short.
    void SetUp() override {
        run(Printers::initialize(db, &channel.registry));
        timing.pollInterval = std::chrono::hours(1); // tests call refresh() themselves
        timing.sizeWait = std::chrono::milliseconds(5);
    }
    // waitIdle runs before reset so that no size load or confirmation print is still in flight
    // when the controller goes. Printers::reset undoes the initialize from SetUp.
    void TearDown() override {
        if (controller)
            waitIdle();
        controller.reset();
        Printers::reset();
    }

    Store settings() { return db.store(PrintController::settingsStoreName); }

    // All printers get the same sizes.
    void list(const QList<FakePrinter> &printers) {
        channel.setPrinters(printers);
        for (const FakePrinter &p : printers)
            channel.sizes[p.name] = sizes;
    }

    // Creates the controller with a null substitution map and collects every onMessage notice into
    // notices, appending "!" for errors. A scenario can then compare notices as plain strings. It
    // waits until the controller settles before returning.
    void create() {
        controller = run(PrintController::create(nullptr, QStringLiteral("2.1.0.57"), ordered_json(), db, timing));
        QObject::connect(controller.get(), &PrintController::onMessage,
                         [this](const QString &message, bool isError) { notices << message + (isError ? "!" : ""); });
        waitIdle();
    }

    void refresh() {
        run(controller->refresh());
        waitIdle();
    }

    // Until the size list settled and no confirmation print is running.
    void waitIdle() {
        // Fails the test with a message if the controller never settles, instead of letting later
        // checks read half-loaded state.
        ASSERT_TRUE(waitUntil([&] {
            return !controller->printSizes.isLoading() && controller->confirmationPrintsRunning() == 0;
        })) << "controller did not settle";
    }

    // Counts the "print" calls on the fake; in these tests those are the confirmation prints.
    int prints() const { return channel.callsOf(QStringLiteral("print")).size(); }
    QString selected() const {
        // "-" stands for no selected printer, matching stored()'s "-" for an absent key.
        return controller->selectedPrinter.value() ? controller->selectedPrinter.value()->name : QStringLiteral("-");
    }
    QString stored(const QString &key) {
        const auto value = settings().get(key);
        // Values are compared as their JSON dump, so a string shows with quotes, as in "\"A\"",
        // and a number or bool without.
        return value ? QString::fromStdString(value->dump()) : QStringLiteral("-");
    }

    // The database file lives in the temporary home's data folder, so each test starts with an
    // empty one.
    Database db{home.dataFolder() + QStringLiteral("/.velloway.db")};
    FakePrintingChannel channel;
    // Time moves only when a test calls advanceMs, which is how the cooldown cases step past 60 s.
    ManualClock clock;
    PrintControllerTiming timing;
    QList<FakeSize> sizes = kSizes;
    std::unique_ptr<PrintController> controller;
    QStringList notices;
};

// Status numbers as the fake reports them: 1 is ready, and any number other than 1, 2 or 3 counts
// as disconnected, so 0 stands for offline.
constexpr int kOffline = 0;
constexpr int kReady = 1;

struct Scenario {
    const char *what;
    std::optional<QString> saved;
    QList<QList<FakePrinter>> listings; // the first is the start listing, then one per poll
    const char *selected;               // at the end
    QStringList notices;
    int confirmationPrints;
    const char *storedSelection; // "-" when the key is absent
};

// Each scenario starts from a fresh controller and settings, and optionally saves a selected
// printer name. It creates the controller on the first listing, then refreshes once per further
// listing. At the end it checks the selection, the notices, the number of confirmation prints and
// the stored selection. For example, in "offline then online" P is selected at start, the second
// poll shows it offline and the third ready again. That gives one "reconnected" notice and one
// confirmation print.
TEST_F(PrintControllerTest, ListingSequencesDriveSelectionNoticesAndConfirmationPrints) {
    const Scenario scenarios[] = {
        {"fuzzy start match", QStringLiteral("DS-RX1 (Copy 1)"),
         {{{"DS-RX1", kReady}, {"QW410", kReady}}},
         "DS-RX1", {}, 0, "\"DS-RX1\""},
        {"exact saved name wins even when not connected", QStringLiteral("QW410"),
         {{{"DS-RX1", kReady}, {"QW410", kOffline}}},
         "QW410", {}, 0, "\"QW410\""},
        {"none saved, two connected, then one leaves", std::nullopt,
         {{{"A", kReady}, {"B", kReady}}, {{"A", kReady}, {"B", kOffline}}},
         "A", {"Printer \"A\" auto-selected"}, 1, "\"A\""},
        {"none saved, one connected at start", std::nullopt, {{{"Solo", kReady}}}, "Solo", {}, 0, "\"Solo\""},
        {"rename between polls", QStringLiteral("DNP"),
         {{{"DNP", kReady}}, {{"DNP (Copy 1)", kReady}}},
         "DNP (Copy 1)", {"Printer reconnected as \"DNP (Copy 1)\""}, 1, "\"DNP (Copy 1)\""},
        {"offline then online", QStringLiteral("P"),
         {{{"P", kReady}}, {{"P", kOffline}}, {{"P", kReady}}},
         "P", {"Printer \"P\" reconnected"}, 1, "\"P\""},
        {"saved printer missing at start is found when it comes back", QStringLiteral("Q #2"),
         {{{"Other", kReady}}, {{"Other", kReady}, {"Q", kReady}}},
         "Q", {"Printer \"Q\" auto-selected"}, 1, "\"Q\""},
        {"a selected printer stays when others appear", std::nullopt,
         {{{"A", kReady}}, {{"A", kReady}, {"B", kReady}, {"C", kReady}}},
         "A", {}, 0, "\"A\""},
        {"several appear, none saved and none before", std::nullopt,
         {{}, {{"A", kReady}, {"B", kReady}}},
         "-", {}, 0, "-"},
        {"same listing twice: nothing happens", QStringLiteral("P"),
         {{{"P", kReady}}, {{"P", kReady}}, {{"P", kReady}}},
         "P", {}, 0, "\"P\""},
    };
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.what);
        // The previous scenario's controller, settings, recorded calls and notices are all
        // dropped, so no scenario sees another's state.
        controller.reset();
        settings().clear();
        channel.calls.clear();
        notices.clear();
        if (s.saved)
            settings().put("selectedPrinter", s.saved->toStdString());
        list(s.listings[0]);
        create();
        for (int i = 1; i < s.listings.size(); ++i) {
            list(s.listings[i]);
            refresh();
            // Each refresh must publish every printer of its listing, disconnected ones included.
            EXPECT_EQ(controller->printers.value().size(), size_t(s.listings[i].size()));
        }
        EXPECT_EQ(selected(), QString::fromLatin1(s.selected));
        EXPECT_EQ(notices, s.notices);
        EXPECT_EQ(prints(), s.confirmationPrints);
        EXPECT_EQ(stored("selectedPrinter"), QString::fromLatin1(s.storedSelection));
    }
}

// The saved name "DS-RX1 (Copy 1)" is fuzzy-matched at start to "DS-RX1", and its per-printer
// records are copied to the new name. Option records keyed "name/code/mode" are copied unless the
// new name already has one; code 2 therefore keeps scale 9. The rotate-portrait flag and the
// disabled sizes follow the same way.
TEST_F(PrintControllerTest, RenamedAndFuzzyMatchedPrintersTakeTheirSettingsAlong) {
    Store options = db.store(printerOptionsStore);
    options.put("DS-RX1 (Copy 1)/1/normal", ordered_json{{"scale", 4}});
    options.put("DS-RX1 (Copy 1)/2/normal", ordered_json{{"scale", 5}});
    options.put("DS-RX1/2/normal", ordered_json{{"scale", 9}}); // the new name's own record wins
    options.put("DS-RX1 (Copy 1)X/1/normal", ordered_json{{"scale", 7}}); // another printer
    db.store(printerRotatePortraitStore).put("DS-RX1 (Copy 1)", true);
    db.store(printerRotatePortraitStore).put("DS-RX1", false);
    db.store(printerDisabledSizesStore).put("DS-RX1 (Copy 1)", ordered_json{"1/strip"});
    settings().put("selectedPrinter", "DS-RX1 (Copy 1)");
    list({{"DS-RX1", kReady}, {"QW410", kReady}});
    LogCapture log;
    create();

    EXPECT_EQ(selected(), QStringLiteral("DS-RX1"));
    EXPECT_EQ(options.get("DS-RX1/1/normal")->dump(), R"({"scale":4})");
    EXPECT_EQ(options.get("DS-RX1/2/normal")->dump(), R"({"scale":9})");
    // A key that merely starts with the old name, "DS-RX1 (Copy 1)X/...", belongs to another
    // printer. It must not be rewritten by plain prefix replacement.
    EXPECT_FALSE(options.contains("DS-RX1/X/1/normal"));
    EXPECT_TRUE(options.contains("DS-RX1 (Copy 1)/1/normal")); // the old records stay
    EXPECT_EQ(*db.store(printerRotatePortraitStore).get("DS-RX1"), true);
    EXPECT_EQ(*db.store(printerDisabledSizesStore).get("DS-RX1"), ordered_json{"1/strip"});
    EXPECT_TRUE(log.contains(QStringLiteral("[AutoSelect] Startup fuzzy match: DS-RX1 (Copy 1) -> DS-RX1")));
    EXPECT_TRUE(log.contains(QStringLiteral("[SettingsMigration] Migrating: DS-RX1 (Copy 1) -> DS-RX1")));
}

// The diff reports only changes in connected state between the old and new lists. A going from
// connected to printing is not reported, and "B #2" becoming "B #3" counts as a rename. D going
// from disconnected to connected, and the new E, both appear. C going into error disappears. In
// the result, the rename comes first, then the appearances, then the disappearance.
TEST_F(PrintControllerTest, DiffComparesConnectedPrintersOnly) {
    auto p = [](const char *name, PrinterStatus status = PrinterStatus::connected) {
        Printer printer;
        printer.name = QString::fromLatin1(name);
        printer.status = status;
        return printer;
    };
    const auto changes = PrintController::_diffPrinters(
        {p("A"), p("B #2"), p("C"), p("D", PrinterStatus::disconnected)},
        {p("A", PrinterStatus::printing), p("B #3"), p("C", PrinterStatus::error), p("D"), p("E")});
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].type, PrinterChangeType::renamed);
    EXPECT_EQ(changes[0].printer.name, QStringLiteral("B #3"));
    EXPECT_EQ(changes[0].oldName, std::optional<QString>(QStringLiteral("B #2")));
    EXPECT_EQ(changes[1].type, PrinterChangeType::appeared);
    EXPECT_EQ(changes[1].printer.name, QStringLiteral("D"));
    EXPECT_EQ(changes[2].type, PrinterChangeType::appeared);
    EXPECT_EQ(changes[2].printer.name, QStringLiteral("E"));
    EXPECT_EQ(changes[3].type, PrinterChangeType::disappeared);
    EXPECT_EQ(changes[3].printer.name, QStringLiteral("C"));
}

// With nothing stored for P, the size list is built from the driver's sizes and the default
// disabled keys are stored. Normal prints get 4x6 and 6x8, and strips get 2x6.
TEST_F(PrintControllerTest, SizeListsAreBuiltFromTheDriverAndStored) {
    settings().put("selectedPrinter", "P");
    list({{"P", kReady}});
    create();
    ASSERT_TRUE(controller->printSizes.isReady());
    const PrintSizesByMode &bySize = *controller->printSizes.value();
    auto names = [&](PrintMode mode) {
        QStringList out;
        if (bySize.count(mode))
            for (const PrintSize &size : bySize.at(mode))
                out << size.name();
        return out;
    };
    EXPECT_EQ(names(PrintMode::normal), (QStringList{"4x6", "6x8"}));
    EXPECT_EQ(names(PrintMode::strip), (QStringList{"2x6"}));
    EXPECT_EQ(db.store(printerDisabledSizesStore).get("P")->dump(), R"(["1/strip","2/strip","3/normal"])");

    // Operator's choice: strip only for 2x6 and nothing for normal prints.
    db.store(printerDisabledSizesStore).put("P", ordered_json{"1/normal", "2/normal", "3/normal", "1/strip", "2/strip"});
    // After the stored list disables both normal sizes, normal mode is missing from the map
    // entirely rather than present with no sizes.
    run(controller->refreshPrintSizes());
    EXPECT_FALSE(controller->printSizes.value()->count(PrintMode::normal));
    EXPECT_EQ(controller->printSizes.value()->at(PrintMode::strip).size(), 1u);

    // No printer selected: an empty map.
    controller->selectedPrinter.set(std::nullopt);
    // Clearing the selection starts a new size load, so waitIdle lets it finish before the map is
    // read.
    waitIdle();
    EXPECT_TRUE(controller->printSizes.value()->empty());
    EXPECT_EQ(stored("selectedPrinter"), QStringLiteral("-")); // deselecting forgets it
}

// Each case makes P reconnect once per entry of reconnectAfterMs, advancing the clock by that many
// ms first, then counts "print" calls. In "every reconnect" the reconnects fall at 0, 30 s and 91
// s. Prints happen at 0 and 91 s, because 30 s is still inside the 60 s cooldown. sizeCode is the
// size sent with the last print.
TEST_F(PrintControllerTest, ConfirmationPageSizeAndCooldownFollowTheMode) {
    const struct {
        const char *what;
        ConfirmationPrintMode mode;
        QList<FakeSize> sizes;
        QList<qint64> reconnectAfterMs; // one reconnect per entry, after this long
        std::optional<int> failFirstWith;
        int prints;
        const char *sizeCode; // of the printed page
    } cases[] = {
        {"every reconnect, cooldown of 60 s", ConfirmationPrintMode::everyReconnect,
         {{"5x7", 11, 127, 177.8}, {"6x4", 12, 152.4, 101.6}}, {0, 30'000, 61'000}, {}, 2, "12"},
        {"first connect only", ConfirmationPrintMode::firstOnly,
         {{"A", 21, 152, 102}, {"B", 22, 102, 152}, {"C", 23, 200, 300}}, {0, 61'000, 61'000}, {}, 1, "22"},
        {"first connect only retries after a failure and the cooldown", ConfirmationPrintMode::firstOnly,
         {{"4 x 6", 31, 101.6, 152.4}}, {0, 30'000, 61'000, 61'000}, 9, 1, "31"},
        {"off", ConfirmationPrintMode::off, kSizes, {0}, {}, 0, nullptr},
        {"no normal sizes", ConfirmationPrintMode::everyReconnect, {{"2x6", 3, 50.8, 152.4}}, {0}, {}, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        controller.reset();
        settings().clear();
        channel.calls.clear();
        settings().put("selectedPrinter", "P");
        db.store(printerDisabledSizesStore).clear();
        settings().put("confirmationPrintMode", confirmationPrintModeName(c.mode).toStdString());
        sizes = c.sizes;
        list({{"P", kReady}});
        create();
        int attempt = 0;
        for (qint64 after : c.reconnectAfterMs) {
            clock.advanceMs(after);
            // The print error applies only to the case's first reconnect; later reconnects print
            // normally.
            channel.printErrorCode = (attempt++ == 0 && c.failFirstWith) ? c.failFirstWith : std::nullopt;
            list({{"P", kOffline}});
            refresh();
            list({{"P", kReady}});
            refresh();
        }
        const auto printCalls = channel.callsOf(QStringLiteral("print"));
        // A failed first print is still a "print" call, so it is subtracted before comparing. In
        // the retry case: the print at 0 fails and 30 s is within the cooldown. At 91 s it prints,
        // and at 152 s first-only mode prints no more. That gives 2 calls minus 1, which is 1.
        EXPECT_EQ(printCalls.size() - (c.failFirstWith ? 1 : 0), c.prints);
        if (c.sizeCode && !printCalls.isEmpty()) {
            EXPECT_EQ(printCalls.last().args.value("size").toString(), QString::fromLatin1(c.sizeCode));
            // The confirmation page is sent as one copy with no orientation.
            EXPECT_EQ(printCalls.last().args.value("copies").toInt(), 1);
            EXPECT_TRUE(printCalls.last().args.value("orientation").isNull());
            EXPECT_FALSE(QFile::exists(printCalls.last().args.value("imagePath").toString())) << "page not deleted";
        }
    }
}

// The confirmation page is a temporary file: it goes when the controller is disposed or
// destroyed while the host still prints it, whether or not the host answers afterwards.
TEST_F(PrintControllerTest, ConfirmationPageIsDeletedWhenTheControllerGoesMidPrint) {
    // Runs once with dispose() and once with destruction, each while the host holds the print
    // reply.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "disposed");
        controller.reset();
        settings().clear();
        channel.calls.clear();
        channel.holdPrints = true;
        settings().put("selectedPrinter", "P");
        // P starts offline, so the later ready listing counts as a reconnect and sends a
        // confirmation page.
        list({{"P", kOffline}});
        create();
        list({{"P", kReady}});
        run(controller->refresh()); // reconnected: the confirmation page goes to the host
        waitUntil([&] { return !channel.heldPrints.isEmpty(); });
        ASSERT_EQ(channel.heldPrints.size(), 1);
        const QString page = channel.callsOf(QStringLiteral("print")).last().args.value("imagePath").toString();
        ASSERT_TRUE(QFile::exists(page)) << page.toStdString();

        if (destroy)
            controller.reset();
        else
            controller->dispose();
        // The page must be gone right after dispose or destruction, before the host has answered.
        EXPECT_FALSE(QFile::exists(page)) << "left behind: " << page.toStdString();

        // The held print is answered only now, to check that a late reply does not bring the page
        // back.
        channel.answerHeldPrints();
        // A disposed controller still sees its print end; a destroyed one leaves nothing to
        // wait for but a moment in which the page must not come back.
        if (controller)
            waitUntil([&] { return controller->confirmationPrintsRunning() == 0; });
        else
            keepTurning(100ms);
        EXPECT_FALSE(QFile::exists(page));
        if (controller) {
            EXPECT_EQ(controller->confirmationPrintsRunning(), 0);
        }
    }
    channel.holdPrints = false;
}

// With a resolution of [0, 0] the confirmation print fails, is logged, and nothing goes into
// dpiCache. The fake then reports [300, 300] and the clock passes the cooldown. The next reconnect
// asks for the resolution again, prints and caches it, making two getDpi calls in all.
TEST_F(PrintControllerTest, UnreadableResolutionIsNeverCached) {
    settings().put("selectedPrinter", "P");
    channel.dpi["P"] = QVariantList{0, 0};
    list({{"P", kReady}});
    create();
    LogCapture log;
    list({{"P", kOffline}});
    refresh();
    list({{"P", kReady}});
    refresh();
    EXPECT_EQ(prints(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[ConfirmPrint] Failed: ")));
    EXPECT_FALSE(controller->dpiCache.contains("P"));

    channel.dpi["P"] = QVariantList{300, 300};
    clock.advanceMs(61'000);
    list({{"P", kOffline}});
    refresh();
    list({{"P", kReady}});
    refresh();
    EXPECT_EQ(prints(), 1);
    EXPECT_EQ(controller->dpiCache.value("P"), std::make_pair(300, 300));
    EXPECT_EQ(channel.callsOf(QStringLiteral("getDpi")).size(), 2);
}

// On first start every setting is written with its default; the PIN reads back as "8062" but is
// stored sealed. Each later set is written through at once, and setting nullopt removes the key. A
// new controller reads the stored values back.
TEST_F(PrintControllerTest, DefaultsReachTheStoreAndChangesAreWrittenThrough) {
    list({});
    create();
    EXPECT_EQ(stored("autoprint"), "true");
    EXPECT_EQ(stored("debugMode"), "false");
    EXPECT_EQ(stored("defaultMargins"), R"({"topMm":0.0,"bottomMm":0.0,"leftMm":0.0,"rightMm":0.0})");
    EXPECT_EQ(stored("defaultMarginsVersion"), "1");
    EXPECT_EQ(stored("confirmationPrintMode"), "\"everyReconnect\"");
    EXPECT_EQ(stored("kioskPhotoSource"), "\"allEvents\"");
    EXPECT_EQ(stored("kioskSlideshowInterval"), "5");
    EXPECT_EQ(stored("kioskInactivityTimeout"), "30");
    EXPECT_EQ(stored("kioskSlideshowEnabled"), "true");
    EXPECT_EQ(stored("kioskSelectedEventcode"), "-");
    EXPECT_EQ(controller->kioskPin.value(), QStringLiteral("8062"));
    // The PIN is stored sealed, never in the clear.
    const QString pin = stored("kioskPin");
    EXPECT_TRUE(pin.startsWith("\"enc:v1:")) << pin.toStdString();
    EXPECT_FALSE(pin.contains("8062"));

    controller->autoprint.set(false);
    controller->kioskSelectedEventcode.set(QStringLiteral("EV1"));
    controller->kioskPin.set(QStringLiteral("1234"));
    EXPECT_EQ(stored("autoprint"), "false");
    EXPECT_EQ(stored("kioskSelectedEventcode"), "\"EV1\"");
    controller->kioskSelectedEventcode.set(std::nullopt);
    EXPECT_EQ(stored("kioskSelectedEventcode"), "-");

    EXPECT_TRUE(controller->isKioskPin(QStringLiteral("1234")));
    // Only the exact current PIN is accepted. Empty, shorter, longer, the old default and a
    // one-digit change are all refused.
    for (const char *wrong : {"", "123", "12345", "8062", "1235"})
        EXPECT_FALSE(controller->isKioskPin(QString::fromLatin1(wrong))) << wrong;

    controller.reset();
    create();
    EXPECT_FALSE(controller->autoprint.value());
    EXPECT_EQ(controller->kioskPin.value(), QStringLiteral("1234"));
}

// A setting stored with a type the controller cannot use, such as "yes" for the bool autoprint,
// falls back to its default. For the keys listed below, a log line names the key. The bad
// selectedPrinter 12 leaves no selection even though two printers are ready. A kioskPin in the
// clear is read as it is, stored again sealed, and never logged.
TEST_F(PrintControllerTest, WronglyTypedSettingsFallBackToTheirDefaults) {
    settings().put("autoprint", "yes");
    settings().put("kioskSlideshowInterval", "7");
    settings().put("selectedPrinter", 12);
    settings().put("confirmationPrintMode", "sometimes");
    settings().put("kioskPhotoSource", "selectedEvent");
    settings().put("defaultMarginsVersion", 1);
    settings().put("defaultMargins", ordered_json{{"topMm", "wide"}});
    settings().put("photoPassConfig", "not a map");
    settings().put("qrConfig", ordered_json{{"enabled", "maybe"}});
    settings().put("kioskPin", "4321"); // written in the clear by an older version
    list({{"Solo", kReady}, {"Duo", kReady}});
    LogCapture log;
    create();

    EXPECT_TRUE(controller->autoprint.value());
    EXPECT_EQ(controller->kioskSlideshowInterval.value(), 5);
    EXPECT_EQ(selected(), QStringLiteral("-"));
    EXPECT_EQ(controller->confirmationPrintMode.value(), ConfirmationPrintMode::everyReconnect);
    EXPECT_EQ(controller->kioskPhotoSource.value(), KioskPhotoSource::selectedEvent);
    EXPECT_EQ(controller->defaultMargins.value().topMm, std::optional<double>(0.0));
    EXPECT_EQ(controller->kioskPin.value(), QStringLiteral("4321"));
    for (const char *key : {"autoprint", "kioskSlideshowInterval", "selectedPrinter", "defaultMargins"})
        EXPECT_TRUE(log.contains(QStringLiteral("[PrintController] Setting \"%1\" has the wrong type, using its default")
                                     .arg(QLatin1String(key))))
            << key;
    EXPECT_TRUE(log.contains(QStringLiteral("[PrintController] Failed to load Photo Pass config, using defaults: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrintController] Failed to load QR config, using defaults: ")));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("4321")) << line.toStdString();
    EXPECT_TRUE(stored("kioskPin").startsWith("\"enc:v1:")); // re-stored sealed
}

// Non-zero stored margins, with no margins version stored, are reset to zero once with a log line.
// A value set afterwards survives the next start, so the reset does not repeat.
TEST_F(PrintControllerTest, OldDefaultMarginsAreResetOnce) {
    settings().put("defaultMargins", ordered_json{{"topMm", 3.0}});
    list({});
    LogCapture log;
    create();
    EXPECT_TRUE(log.contains(QStringLiteral("[Migration] Reset default margins from old non-zero values to zero")));
    EXPECT_EQ(controller->defaultMargins.value().topMm, std::optional<double>(0.0));

    // copyWith changes only topMm, keeping the other margins as they are.
    controller->defaultMargins.set(controller->defaultMargins.value().copyWith({.topMm = 2.0}));
    controller.reset();
    create();
    EXPECT_EQ(controller->defaultMargins.value().topMm, std::optional<double>(2.0));
}

// A refresh called while one is running returns without listing, so only one "list" call is made.
// A failing listing throws PrintingChannelError and still clears the refreshing flag.
TEST_F(PrintControllerTest, RefreshSkipsWhileOneRunsAndReportsFailures) {
    list({{"P", kReady}});
    create();
    channel.calls.clear();
    // first is kept unawaited so that it is still running when the second refresh is called.
    QCoro::Task<void> first = controller->refresh();
    EXPECT_TRUE(controller->isRefreshing());
    run(controller->refresh()); // returns at once
    run(std::move(first));
    EXPECT_EQ(channel.callsOf(QStringLiteral("list")).size(), 1);
    EXPECT_FALSE(controller->isRefreshing());

    channel.failList = true;
    EXPECT_THROW(run(controller->refresh()), PrintingChannelError);
    EXPECT_FALSE(controller->isRefreshing());
}

// Creation fails with the channel's error when the listing fails, and with AppError after
// Printers::reset().
TEST_F(PrintControllerTest, CreationNeedsThePrinterListing) {
    channel.failList = true;
    EXPECT_THROW(run(PrintController::create(nullptr, QStringLiteral("1"), ordered_json(), db, timing)),
                 PrintingChannelError);
    Printers::reset();
    EXPECT_THROW(run(PrintController::create(nullptr, QStringLiteral("1"), ordered_json(), db, timing)), AppError);
}

TEST_F(PrintControllerTest, SizeSubstitutionsAreReadAsTexts) {
    list({});
    // Substitution values are read as text, so the number 9 becomes "9".
    controller = run(PrintController::create(nullptr, QStringLiteral("1"), ordered_json{{"5x7", "4x6"}, {"8", 9}}, db, timing));
    EXPECT_EQ(controller->autoSpoofSizes.value("5x7"), QStringLiteral("4x6"));
    EXPECT_EQ(controller->autoSpoofSizes.value("8"), QStringLiteral("9"));
    // create() is bypassed in this test, so the wait for the controller to settle is done here by
    // hand.
    waitIdle();
}

} // namespace

namespace {

// With a 20 ms poll interval the controller lists printers on its own and sees Q without any
// refresh call. After dispose, the count of "list" calls must stay the same over 100 ms.
TEST_F(PrintControllerTest, ThePollTimerRefreshesOnItsOwn) {
    timing.pollInterval = std::chrono::milliseconds(20);
    list({{"P", kReady}});
    create();
    list({{"P", kReady}, {"Q", kReady}});
    // The result of the wait is not asserted; the EXPECT_EQ that follows reports the case where Q
    // never showed up.
    waitUntil([&] { return controller->printers.value().size() >= 2; });
    EXPECT_EQ(controller->printers.value().size(), 2u);
    controller->dispose();
    const int listings = channel.callsOf(QStringLiteral("list")).size();
    keepTurning(100ms);
    EXPECT_EQ(channel.callsOf(QStringLiteral("list")).size(), listings); // disposed: no more polls
}

} // namespace
