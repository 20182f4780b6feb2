// The printer configuration screen's backend and the printers list's flows over a started
// app scope: real SQLite, the host's printing channel against a private cupsd with two
// queues, the remote configuration on a loopback content server, and the dialogs answered
// as an operator would.
#include "printer_station.h"

#include "ui/file_choosers.h"
#include "ui/page_service.h"
#include "ui/printers/printer_config_backend.h"
#include "ui/printers/printer_dialogs.h"
#include "ui/printers/printers_list_backend.h"
#include "ui/printers/printers_section_backend.h"
#include "ui/printers/visual_margin_adjust_backend.h"
#include "utils.h"

#include "native_print_log.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace printers_test;
using printer_config::OptionMap;
using testing_support::await;
using testing_support::waitUntil;
using namespace std::chrono_literals;
using nlohmann::ordered_json;

namespace {

// Two lengths count as equal when they differ by less than 0.6 mm. For example, 152.4 matches any
// value from just above 151.8 to just below 153.0.
bool near(double a, double b) { return std::abs(a - b) < 0.6; }

// The size of the page's list with these millimetres (either way round), or nullptr.
const PrintSize *sizeOf(const PrinterConfigBackend &page, double w, double h) {
    // Returns the first size whose width and height match in either orientation, so 101.6 × 152.4
    // also finds a size listed as 152.4 × 101.6.
    for (const PrintSize &size : page.sizes())
        if ((near(size.widthMm(), w) && near(size.heightMm(), h)) || (near(size.widthMm(), h) && near(size.heightMm(), w)))
            return &size;
    return nullptr;
}

// The size list's row of a size and mode.
SizeListEntry rowOf(PrinterConfigBackend &page, const PrintSize &size, PrintMode mode) {
    // Looks through the size list model's rows for the size's code and the given mode. When none
    // matches, it records a non-fatal failure and returns a default row, so the calling
    // expectation still runs.
    for (const SizeListEntry &row : static_cast<SizeListModel *>(page.sizeList())->rows())
        if (row.code == size.code() && row.mode == mode)
            return row;
    ADD_FAILURE() << "no row for " << size.code().toStdString();
    return {};
}

class PrinterConfig : public ::testing::Test {
protected:
    // lab() is first called here, before any test of the suite runs. Each SetUp then stops its
    // test with lab's error text if there is one, and builds a fresh PrinterStation.
    static void SetUpTestSuite() { lab(); }
    void SetUp() override {
        ASSERT_TRUE(lab().error().isEmpty()) << lab().error().toStdString();
        station = std::make_unique<PrinterStation>();
    }
    // The station is dropped after every test, so no test sees another's scope or dialogs.
    void TearDown() override { station.reset(); }

    // Starts from a Printer that holds only the queue name, and takes the listed entry of that
    // name when the print controller has one. A queue that is not listed can therefore still be
    // opened.
    std::unique_ptr<PrinterConfigBackend> open(const QString &queue) {
        Printer printer;
        printer.name = queue;
        for (const Printer &listed : station->print().printers.value())
            if (listed.name == queue)
                printer = listed;
        // Scope and printer are set before componentComplete. The wait for loading to end only
        // marks a failed expectation, so the page is returned even on a timeout.
        auto page = std::make_unique<PrinterConfigBackend>();
        page->setScope(station->scope.get());
        page->setPrinter(printer_config::printerToVariant(printer));
        page->componentComplete();
        EXPECT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        return page;
    }
    Store store(const QString &name) { return station->database().store(name); }
    std::optional<ordered_json> record(const QString &storeName, const QString &key) { return store(storeName).get(key); }
    // Keys of "printer-options" that belong to the printer.
    QStringList optionKeys(const QString &printer) {
        QStringList keys;
        for (const DbRecord &r : store(printerOptionsStore).find())
            if (r.key.toText().startsWith(printer + u'/'))
                keys << r.key.toText();
        return keys;
    }
    // Returns only the message field of the snack bar shown now, or an empty string when none is
    // shown.
    QString snackBar() { return station->scope->notices()->snackBar().value(QStringLiteral("message")).toString(); }
    void clearSnackBars() {
        // Hides snack bars until none is left, so that a later snackBar() reads only what the next
        // step posts.
        while (!station->scope->notices()->snackBar().isEmpty())
            station->scope->notices()->hideSnackBar();
    }
    // Returns the newest message-dialog text. With no messages, the index is -1 and value()
    // returns an empty string.
    QString lastMessage() { return station->answers->messages().value(station->answers->messages().size() - 1); }

    std::unique_ptr<PrinterStation> station;
};

QString writeTemp(QTemporaryDir &dir, const QString &name, const QByteArray &text) {
    // WriteOnly truncates the file, so reusing one name across cases leaves only the newest text
    // in it.
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return file.fileName();
}

} // namespace

TEST_F(PrinterConfig, EachQueueListsItsOwnSizesAndAQueueThatIsGoneOffersRetry) {
    // Each queue offers only its own sizes. The file queue has 5x7 and Letter but no 2x6, while
    // the strip queue has exactly three sizes.
    auto file = open(kFileQueue);
    EXPECT_EQ(file->loadError(), QString());
    EXPECT_TRUE(sizeOf(*file, 127, 177.8)) << "5x7";
    EXPECT_TRUE(sizeOf(*file, 215.9, 279.4)) << "Letter";
    EXPECT_FALSE(sizeOf(*file, 50.8, 152.4));

    auto strip = open(kStripQueue);
    ASSERT_EQ(strip->sizes().size(), 3u);
    EXPECT_TRUE(sizeOf(*strip, 50.8, 152.4)) << "2x6";
    EXPECT_TRUE(sizeOf(*strip, 152.4, 203.2)) << "6x8";
    EXPECT_FALSE(sizeOf(*strip, 215.9, 279.4));
    // A printer without records: both modes of every size on, nothing to save.
    auto *rows = static_cast<SizeListModel *>(strip->sizeList());
    // Three sizes give six rows: each size appears as a normal row, followed by its strip row with
    // the same code.
    ASSERT_EQ(rows->rowCount(), 6);
    EXPECT_EQ(rows->rows()[0].mode, PrintMode::normal);
    EXPECT_EQ(rows->rows()[1].mode, PrintMode::strip);
    EXPECT_EQ(rows->rows()[1].code, rows->rows()[0].code);
    EXPECT_EQ(strip->enabledCount(), 6);
    EXPECT_TRUE(rows->rows()[0].selected);
    EXPECT_FALSE(strip->rotateLandscape() || strip->rotatePortrait());
    EXPECT_FALSE(strip->hasUnsavedChanges());
    // With nothing stored, every option map starts empty.
    for (const auto &[key, map] : strip->options())
        EXPECT_TRUE(map.values.empty()) << key.toStdString();

    // The selected printer got its default list from the print controller: strips off.
    EXPECT_EQ(file->enabledCount(), int(file->sizes().size()));

    auto gone = open(QStringLiteral("velloway-gone"));
    // The cupsd has no queue of this name, so loading ends with kNoSizesMessage.
    EXPECT_EQ(gone->loadError(), PrinterConfigBackend::kNoSizesMessage);
    // The queue is then created on the strip PPD, and retry() loads its sizes. It is removed again
    // at the end, so the later tests see only the usual queues.
    ASSERT_TRUE(lab().cupsCommand(QStringLiteral("lpadmin"),
                                  {QStringLiteral("-p"), QStringLiteral("velloway-gone"), QStringLiteral("-E"),
                                   QStringLiteral("-v"), QStringLiteral("file:///dev/null"), QStringLiteral("-P"),
                                   lab().cupsDir() + QStringLiteral("/velloway-strip.ppd")}));
    gone->retry();
    ASSERT_TRUE(waitUntil([&] { return !gone->isLoading() && !gone->sizes().empty(); }));
    EXPECT_EQ(gone->loadError(), QString());
    lab().cupsCommand(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QStringLiteral("velloway-gone")});
}

TEST_F(PrinterConfig, WhatCountsAsAnUnsavedChange) {
    host::QueueInfo queue;
    ASSERT_EQ(host::queryQueue(kFileQueue, &queue), host::QueueLookup::Found);
    // The queue's default device mode is stored as a list of byte values. Each char goes through
    // quint8, so 0xff becomes 255, not -1.
    const QByteArray defaults = queue.defaultDeviceMode().toBytes();
    QString code4x6;
    {
        // The probe page only serves to look up the 4x6 size code, and it is dropped at the end of
        // the block.
        auto probe = open(kFileQueue);
        ASSERT_TRUE(sizeOf(*probe, 101.6, 152.4));
        code4x6 = sizeOf(*probe, 101.6, 152.4)->code();
    }
    ordered_json bytes = ordered_json::array();
    for (char b : defaults)
        bytes.push_back(int(quint8(b)));
    const QString key = recordKey(kFileQueue, code4x6, PrintMode::normal);
    store(printerOptionsStore).put(key, ordered_json{{"page-top", 3}, {"configuration", bytes}});
    // The presenter returns the settings it was started with, as an operator who confirms without
    // changing anything.
    station->presenter = [](const host::QueueInfo &, const host::DeviceMode &start) { return start; };

    struct Case {
        const char *name;
        std::function<void(PrinterConfigBackend &, const PrintSize &)> act;
        bool unsaved;
        QStringList modified; // besides the count
    };
    // The enable entry for 4x6 in normal mode takes the form "<code>/normal". It is listed as
    // modified when its on/off state differs from the stored one.
    const QString entry = code4x6 + QStringLiteral("/normal");
    // Cases in order. A rotation switch alone is unsaved but names no size. Edits to both the
    // options and the switch name both keys. Off and on again returns to what is stored.
    const Case cases[] = {
        {"only a rotation switch", [](PrinterConfigBackend &page, const PrintSize &) { page.setRotatePortrait(true); },
         true, {}},
        {"a changed map and a flipped switch on one size",
         [](PrinterConfigBackend &page, const PrintSize &size) {
             OptionMap map = page.optionsFor(size, PrintMode::normal);
             map.values["page-top"] = 5;
             page._onOptionsChanged(size, PrintMode::normal, map);
             page._onSizeToggled(size, PrintMode::normal, false);
         },
         true, {key, entry}},
        {"off and on again",
         [](PrinterConfigBackend &page, const PrintSize &size) {
             page._onSizeToggled(size, PrintMode::normal, false);
             page._onSizeToggled(size, PrintMode::normal, true);
         },
         false, {}},
        {"a margin edit ending on the stored values",
         [this](PrinterConfigBackend &page, const PrintSize &size) {
             station->answers->answer(printer_dialogs::visualMarginAdjust, QVariantMap{{QStringLiteral("topMm"), 3.2}});
             await(page._openVisualMarginDialog(size, PrintMode::normal));
         },
         false, {}},
        {"a printer dialog confirmed on the stored settings",
         [](PrinterConfigBackend &page, const PrintSize &size) { await(page._openWindowsConfigureDialog(size, PrintMode::normal)); },
         true, {key}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a fresh page, so no case starts with another case's edits.
        auto page = open(kFileQueue);
        c.act(*page, *sizeOf(*page, 101.6, 152.4));
        EXPECT_EQ(page->hasUnsavedChanges(), c.unsaved);
        EXPECT_EQ(page->modifiedSizeKeys(), c.modified);
        EXPECT_EQ(page->changeCount(), c.modified.size());
        EXPECT_EQ(rowOf(*page, *sizeOf(*page, 101.6, 152.4), PrintMode::normal).isModified, !c.modified.isEmpty());
    }

    // The editor was opened on the stored margins, at the queue's resolution, for the size.
    const auto *editor = station->answers->last(printer_dialogs::visualMarginAdjust);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->arguments.value(QStringLiteral("config")).toMap().value(QStringLiteral("topMm")).toDouble(), 3.0);
    const std::pair<int, int> queueDpi = await(Printers::instance().getDpi(kFileQueue));
    ASSERT_GT(queueDpi.first, 0);
    EXPECT_EQ(editor->arguments.value(QStringLiteral("dpi")).toList(), (QVariantList{queueDpi.first, queueDpi.second}));
    EXPECT_FALSE(editor->arguments.value(QStringLiteral("defaultsMode")).toBool());
    EXPECT_EQ(editor->arguments.value(QStringLiteral("size")).toMap().value(QStringLiteral("code")).toString(), code4x6);
    EXPECT_EQ(editor->arguments.value(QStringLiteral("printer")).toMap().value(QStringLiteral("name")).toString(), kFileQueue);
    // The printer dialog started from the stored settings.
    ASSERT_TRUE(station->presented.has_value());
    EXPECT_EQ(station->presented->toBytes(), defaults);
}

TEST_F(PrinterConfig, SaveWritesWhatChangedInOneTransaction) {
    auto page = open(kStripQueue);
    const PrintSize size = *sizeOf(*page, 50.8, 152.4);
    // The strip-mode 2x6 entry gets page-top 2, and the landscape switch is turned on. These are
    // the two edits the failing save must not write.
    OptionMap map = page->optionsFor(size, PrintMode::strip);
    map.values["page-top"] = 2;
    page->_onOptionsChanged(size, PrintMode::strip, map);
    page->setRotateLandscape(true);

    // A database that refuses the last write keeps everything out, and the edits stay.
    store(printerOptionsModifiedStore).put(QStringLiteral("probe"), true);
    // Putting and removing a probe value first makes the store's table exist, so the trigger below
    // has a table to attach to.
    store(printerOptionsModifiedStore).remove(QStringLiteral("probe"));
    // Opens a second SQLite connection to the station's database file, runs one statement, and
    // prints any error text SQLite returns.
    auto exec = [&](const char *sql) {
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(station->database().path().toUtf8().constData(), &raw), SQLITE_OK);
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(raw);
    };
    // The trigger aborts every insert into the modified-flag table, so the save fails at that
    // write. The checks below show that the other stores got nothing and the page keeps its edits.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON \"s:printer-options-modified\" "
         "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");
    testing_support::LogCapture log;
    EXPECT_FALSE(page->_saveChanges());
    EXPECT_TRUE(optionKeys(kStripQueue).isEmpty());
    EXPECT_FALSE(record(printerRotateLandscapeStore, kStripQueue));
    EXPECT_TRUE(page->hasUnsavedChanges());
    // The count is 1, for the strip size's options only; the rotation switch is not a size key.
    EXPECT_EQ(page->changeCount(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("printer_config_screen@_saveChanges")));
    EXPECT_NE(snackBar(), QStringLiteral("Settings saved"));
    exec("DROP TRIGGER refuse;");

    // Once the trigger is dropped, only what changed is written: one options key, the landscape
    // flag and the modified flag. Portrait and the disabled list get no record.
    ASSERT_TRUE(page->_saveChanges());
    EXPECT_EQ(optionKeys(kStripQueue), QStringList{recordKey(kStripQueue, size.code(), PrintMode::strip)});
    EXPECT_EQ(record(printerOptionsStore, recordKey(kStripQueue, size.code(), PrintMode::strip)),
              (ordered_json{{"page-top", 2}}));
    EXPECT_EQ(record(printerRotateLandscapeStore, kStripQueue), ordered_json(true));
    EXPECT_FALSE(record(printerRotatePortraitStore, kStripQueue)) << "unchanged flags are not written";
    EXPECT_FALSE(record(printerDisabledSizesStore, kStripQueue)) << "an unchanged list is not written";
    EXPECT_EQ(record(printerOptionsModifiedStore, kStripQueue), ordered_json(true));
    EXPECT_FALSE(page->hasUnsavedChanges());
    EXPECT_FALSE(rowOf(*page, size, PrintMode::strip).isModified);
    EXPECT_EQ(snackBar(), QStringLiteral("Settings saved"));

    // Every entry switched on stores an empty list; the selected printer's size refresh
    // then puts its default list back.
    auto file = open(kFileQueue);
    // On the file queue, the strip entries start disabled. Switching each one on leaves an empty
    // disabled list, and the save stores it as an empty array.
    const QStringList disabled = file->disabledSizes();
    ASSERT_FALSE(disabled.isEmpty());
    for (const PrintSize &s : file->sizes())
        if (disabled.contains(printer_config::enableEntry(s, PrintMode::strip)))
            file->_onSizeToggled(s, PrintMode::strip, true);
    ASSERT_TRUE(file->_saveChanges());
    EXPECT_EQ(record(printerDisabledSizesStore, kFileQueue), ordered_json::array());
    // The print controller's refresh for the selected printer then replaces that array, which this
    // wait observes.
    EXPECT_TRUE(waitUntil([&] { return record(printerDisabledSizesStore, kFileQueue) != ordered_json::array(); }));
}

TEST_F(PrinterConfig, DiscardAndTheLeaveGuard) {
    auto page = open(kStripQueue);
    const PrintSize second = page->sizes()[1];
    // The second size's strip row is selected, and the edits are then discarded. The selection
    // survives the discard.
    page->_onSizeSelected(second, PrintMode::strip);
    page->_onSizeToggled(second, PrintMode::strip, false);
    page->setRotatePortrait(true);
    page->_discardChanges();
    EXPECT_FALSE(page->hasUnsavedChanges());
    EXPECT_EQ(page->selectedSize()->code(), second.code());
    EXPECT_EQ(page->selectedMode(), PrintMode::strip);

    struct Case {
        const char *name;
        bool edited;
        QVariant answer; // of "Unsaved Changes"
        bool leaves;
        bool asked;
    };
    // With no edits, the page closes without asking. Cancel, or a dialog closed without a reply,
    // keeps the page open, while Discard lets it close.
    const Case cases[] = {{"no changes", false, {}, true, false},
                          {"Cancel", true, QStringLiteral("Cancel"), false, true},
                          {"Discard", true, QStringLiteral("Discard"), true, true},
                          {"closed another way", true, {}, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The number of dialogs shown so far. A larger count afterwards means "Unsaved Changes"
        // was asked.
        const size_t before = station->answers->shown.size();
        if (c.edited)
            page->setRotateLandscape(true);
        if (!c.answer.isNull())
            station->answers->answer(printer_dialogs::unsavedChanges, c.answer);
        int closes = 0;
        QObject::connect(page.get(), &PrinterConfigBackend::closeRequested, [&] { ++closes; });
        page->requestClose();
        // The first wait ends on either a close or a shown dialog. The second allows up to 200 ms
        // for a close that follows the dialog's reply, so a page that stays open is not mistaken
        // for a slow one.
        ASSERT_TRUE(waitUntil([&] { return closes > 0 || station->answers->shown.size() > before; }));
        waitUntil([&] { return closes > 0; }, 200ms);
        EXPECT_EQ(closes, c.leaves ? 1 : 0);
        EXPECT_EQ(station->answers->shown.size() > before, c.asked);
        EXPECT_EQ(page->hasUnsavedChanges(), c.edited) << "leaving never saves or drops edits by itself";
        // The connection is dropped so later cases' closes do not reach this lambda and its local
        // counter.
        QObject::disconnect(page.get(), &PrinterConfigBackend::closeRequested, nullptr, nullptr);
        page->_discardChanges();
    }
    // No case saved, so the landscape flag was never stored.
    EXPECT_FALSE(record(printerRotateLandscapeStore, kStripQueue));
}

TEST_F(PrinterConfig, ExportWritesTheStoredSetupAsAWholeFile) {
    // Stored before opening: landscape on, and options for the entry "7/normal". The two edits
    // after opening are unsaved, and the exported file must not contain them.
    store(printerRotateLandscapeStore).put(kStripQueue, true);
    store(printerOptionsStore).put(kStripQueue + QStringLiteral("/7/normal"), ordered_json{{"page-top", 1}});
    auto page = open(kStripQueue);
    // Unsaved edits are not exported.
    page->setRotateLandscape(false);
    page->_onSizeToggled(page->sizes()[0], PrintMode::normal, false);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chosen.pcfg"));
    station->answers->answer(file_choosers::saveFile, path);
    await(page->_exportConfig());
    const QVariantMap asked = station->answers->last(file_choosers::saveFile)->arguments;
    // The suggested name is built from the queue name and the platform.
    EXPECT_EQ(asked.value(QStringLiteral("suggestedName")).toString(), QStringLiteral("velloway-strip-linux.pcfg"));
    // The chooser names the kind of file it writes, as the import's does.
    EXPECT_EQ(asked.value(QStringLiteral("nameFilters")).toStringList(), QStringList{"Printer configuration (*.pcfg)"});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const ordered_json exported = ordered_json::parse(file.readAll().toStdString());
    EXPECT_EQ(exported["printer"], "velloway-strip");
    EXPECT_EQ(exported["platform"], "linux");
    EXPECT_EQ(exported["rotateLandscapeImages"], true);
    EXPECT_FALSE(exported.contains("disabledSizes"));
    // Option keys lose their printer prefix, so "<queue>/7/normal" is exported as "7/normal".
    // Because no disabled list is stored, the "disabledSizes" key is absent.
    EXPECT_EQ(exported["options"], (ordered_json{{"7/normal", {{"page-top", 1}}}}));
    EXPECT_EQ(snackBar(), QStringLiteral("Configuration exported"));

    // Cancelled: nothing written, nothing said.
    const size_t shown = station->answers->messages().size();
    await(page->_exportConfig());
    EXPECT_EQ(station->answers->messages().size(), shown);

    // A folder that does not exist: the failure is told and no file is left.
    const QString nowhere = dir.filePath(QStringLiteral("missing/out.pcfg"));
    station->answers->answer(file_choosers::saveFile, nowhere);
    await(page->_exportConfig());
    EXPECT_TRUE(lastMessage().startsWith(
        QStringLiteral("Export Failed: Failed to export configuration: Exception: Cannot write ")))
        << lastMessage().toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"chosen.pcfg"});
}

TEST_F(PrinterConfig, ImportTellsWhatWasWrongOrReloadsWhatItStored) {
    auto page = open(kStripQueue);
    // "CODE" in the texts below is replaced with the first size's code, so the option keys name a
    // size this queue has.
    const QString code = page->sizes()[0].code();
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QByteArray text;
        QString message; // "title: text"; a trailing "*" matches any rest
    };
    // Every case here is rejected, and each shows a message of the form "title: text". Text made
    // only of blanks counts as empty. A single bad margin rejects the whole file, even when the
    // strip entry beside it is valid.
    const Case cases[] = {
        {"white space only", "  \n\t\n", QStringLiteral("Invalid File: The file is empty.")},
        {"bad JSON", "{\"platform\": ", QStringLiteral("Invalid File: The file is not valid JSON: parse error*")},
        {"not an object", "[1, 2]", QStringLiteral("Error: Failed to read file: The file does not hold a JSON object")},
        {"another platform", R"({"platform": "windows", "options": {}})",
         QStringLiteral("Error: Configuration is not for on this platform")},
        {"a page margin that is no number",
         QByteArray(R"({"platform": "linux", "options": {"CODE/normal": {"page-top": "abc"}, "CODE/strip": {"page-top": 1}}})")
             .replace("CODE", code.toUtf8()),
         QStringLiteral("Error: Failed to read file: Exception: Option \"%1/normal\": *").arg(code)},
        // 120 KB whose value nests 60,000 deep: storing it would walk it recursively.
        {"a value nested 60,000 deep",
         QByteArray(R"({"platform": "linux", "rotatePortraitImages": true, "options": {"CODE/normal": {"page-top": 1, "x": )")
                 .replace("CODE", code.toUtf8()) +
             QByteArray(60000, '[') + QByteArray(60000, ']') + "}}}",
         QStringLiteral("Error: Failed to read file: Exception: The file's values are nested deeper than 32 levels")},
        {"a margin no number holds",
         QByteArray(R"({"platform": "linux", "options": {"CODE/normal": {"page-top": 1e400}}})").replace("CODE", code.toUtf8()),
         QStringLiteral("Error: Failed to read file: Exception: The number 1e400 at \"options > %1/normal > page-top\" is out of "
                        "range")
             .arg(code)},
        {"larger than 1 MiB",
         QByteArray(R"({"platform": "linux", "options": {"CODE/normal": {"page-top": 1}}})").replace("CODE", code.toUtf8()) +
             QByteArray(1024 * 1024, ' '),
         QStringLiteral("Error: Failed to read file: cannot read *")},
        {"disabled sizes that are no list",
         QByteArray(R"({"platform": "linux", "options": {"CODE/normal": {"page-top": 1}}, "disabledSizes": "CODE/strip"})")
             .replace("CODE", code.toUtf8()),
         QStringLiteral("Error: Failed to read file: Exception: \"disabledSizes\" is not a list")},
        {"printer settings that are no byte list",
         QByteArray(R"({"platform": "linux", "rotateLandscapeImages": true, "options": {"CODE/normal": {"configuration": [1, "two"]}}})")
             .replace("CODE", code.toUtf8()),
         QStringLiteral("Error: Failed to read file: Exception: Option \"%1/normal\": \"configuration\" is not a list "
                        "of byte values")
             .arg(code)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same "in.pcfg", which writeTemp truncates each time.
        station->answers->answer(file_choosers::openFile, writeTemp(dir, QStringLiteral("in.pcfg"), c.text));
        await(page->_importConfig());
        const QString shown = lastMessage();
        // A message ending in "*" is compared as a prefix without the star. Any other message must
        // match in full.
        if (c.message.endsWith(u'*'))
            EXPECT_TRUE(shown.startsWith(c.message.chopped(1))) << shown.toStdString();
        else
            EXPECT_EQ(shown, c.message);
        EXPECT_TRUE(optionKeys(kStripQueue).isEmpty()) << "nothing is written";
        // None of the three other stores may have a record for the queue after a rejected file.
        for (const QString &other : {printerDisabledSizesStore, printerRotateLandscapeStore, printerRotatePortraitStore})
            EXPECT_FALSE(record(other, kStripQueue)) << other.toStdString();
    }
    EXPECT_EQ(station->answers->last(file_choosers::openFile)->arguments.value(QStringLiteral("nameFilters")).toStringList(),
              QStringList{"Printer configuration (*.pcfg)"});

    // The station goes on: a good file goes to this printer whatever it names, and replaces
    // unsaved edits.
    page->setRotateLandscape(true);
    const QByteArray good = QByteArray(R"({"printer": "someone else", "platform": "linux", "rotatePortraitImages": true,
                                          "options": {"CODE/strip": {"page-top": 2}}})")
                                .replace("CODE", code.toUtf8());
    station->answers->answer(file_choosers::openFile, writeTemp(dir, QStringLiteral("good.pcfg"), good));
    await(page->_importConfig());
    EXPECT_EQ(lastMessage(), QStringLiteral("Success: Printer configuration successfully imported!"));
    // The file replaces the unsaved landscape switch. It has no landscape value, so the switch
    // reads false, while portrait is true and no edit is pending.
    EXPECT_FALSE(page->rotateLandscape());
    EXPECT_TRUE(page->rotatePortrait());
    EXPECT_FALSE(page->hasUnsavedChanges());
    EXPECT_EQ(page->optionsFor(page->sizes()[0], PrintMode::strip).values, (ordered_json{{"page-top", 2}}));
    EXPECT_FALSE(record(printerOptionsModifiedStore, kStripQueue)) << "an import is not the operator's own set-up";
}

TEST_F(PrinterConfig, ResetToTheRemoteDefaults) {
    auto page = open(kStripQueue);
    const QString code = page->sizes()[0].code();
    const QString other = kStripQueue + QStringLiteral("-2/") + code + QStringLiteral("/normal");
    // seed stores every kind of record for this queue. It also stores one for a printer whose name
    // begins with this queue's name followed by "-2".
    auto seed = [&] {
        store(printerOptionsModifiedStore).put(kStripQueue, true);
        store(printerRotateLandscapeStore).put(kStripQueue, true);
        store(printerDisabledSizesStore).put(kStripQueue, ordered_json::array({code.toStdString() + "/normal"}));
        store(printerOptionsStore).put(recordKey(kStripQueue, code, PrintMode::normal), ordered_json{{"page-top", 9}});
        store(printerOptionsStore).put(other, ordered_json{{"page-top", 9}});
    };
    // The file names this queue and sets portrait and one normal margin. The cases below alter it
    // to name another printer or platform, or to nest too deep.
    const QByteArray ours = QByteArray(R"({"printer": "velloway-strip", "platform": "linux", "rotatePortraitImages": true,
                                          "options": {"CODE/normal": {"page-top": 4}}})")
                                .replace("CODE", code.toUtf8());
    struct Case {
        const char *name;
        QByteArray file; // "ours.pcfg"; "gone.pcfg" is never there
        QString notice;  // snack bar, or
        QString message; // "Reset Failed: ..."
        bool imported;
    };
    const Case cases[] = {
        {"found and imported", ours, QStringLiteral("Settings reset and loaded from CDN."), {}, true},
        {"no file for this printer", QByteArray(ours).replace("velloway-strip", "another"),
         QStringLiteral("Settings reset. No CDN config found for this printer."), {}, false},
        {"a text that is not an object", "[1]", {},
         QStringLiteral("Reset Failed: Failed to reset settings: Exception: ours.pcfg is not a JSON object"), false},
        {"a file for another platform", QByteArray(ours).replace("\"linux\"", "\"windows\""), {},
         QStringLiteral("Reset Failed: Failed to reset settings: Exception: Configuration is not for on this platform"),
         false},
        {"a file nested too deep", QByteArray(ours).replace("{\"page-top\": 4}", QByteArray(40, '[') + QByteArray(40, ']')), {},
         QStringLiteral("Reset Failed: Failed to reset settings: Exception: ours.pcfg: The file's values are nested deeper "
                        "than 32 levels"),
         false},
    };
    // For each case, the test reseeds, serves the case's text as "ours.pcfg", reloads the page,
    // makes an unsaved edit, and clears notices. It then replies "Reset" to the confirmation.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seed();
        station->content.setFile("ours.pcfg", c.file.toStdString());
        await(page->_loadData());
        page->_onSizeToggled(page->sizes()[1], PrintMode::normal, false); // an unsaved edit
        clearSnackBars();
        const size_t messages = station->answers->messages().size();
        station->answers->answer(printer_dialogs::resetPrinterConfig, QStringLiteral("Reset"));
        await(page->_resetToCdnDefaults());
        ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));

        EXPECT_EQ(snackBar(), c.notice);
        const QStringList all = station->answers->messages();
        // Of the messages shown during this case only, takes the first one containing "Reset
        // Failed", or an empty string when there is none.
        EXPECT_EQ(all.mid(int(messages)).filter(QStringLiteral("Reset Failed")).value(0), c.message);
        // Deleted in every case, and the screen shows what is stored now.
        EXPECT_FALSE(record(printerOptionsModifiedStore, kStripQueue));
        EXPECT_FALSE(record(printerRotateLandscapeStore, kStripQueue));
        EXPECT_FALSE(record(printerDisabledSizesStore, kStripQueue));
        // The reset deletes by this printer's prefix, so the "-2" printer's record stays.
        EXPECT_TRUE(record(printerOptionsStore, other)) << "another printer's records stay";
        EXPECT_FALSE(page->hasUnsavedChanges());
        // Portrait is on only when the file was imported, since seed never stores it. It is
        // removed at the end of the case so the next case starts without it.
        EXPECT_EQ(page->rotatePortrait(), c.imported);
        EXPECT_EQ(record(printerOptionsStore, recordKey(kStripQueue, code, PrintMode::normal)),
                  c.imported ? std::optional(ordered_json{{"page-top", 4}}) : std::nullopt);
        store(printerRotatePortraitStore).remove(kStripQueue);
    }
    EXPECT_GT(station->content.requestsFor("gone.pcfg"), 1) << "a file that is not there is passed over";
    const auto *asked = station->answers->last(printer_dialogs::resetPrinterConfig);
    EXPECT_EQ(asked->arguments.value(QStringLiteral("text")).toString(),
              QStringLiteral("This will clear all local settings for \"velloway-strip\" and reload from CDN."));

    // "Cancel" changes nothing.
    seed();
    await(page->_resetToCdnDefaults());
    EXPECT_TRUE(record(printerOptionsModifiedStore, kStripQueue));
}

TEST_F(PrinterConfig, PrinterDialogSettingsReachTheCupsJob) {
    host::QueueInfo queue;
    ASSERT_EQ(host::queryQueue(kFileQueue, &queue), host::QueueLookup::Found);
    const host::PaperEntry *other = nullptr;
    // Picks a paper about 127 mm wide (the last one found) as the operator's choice, so it differs
    // from the printed 4x6.
    for (const host::PaperEntry &paper : queue.papers)
        if (near(paper.widthMm, 127))
            other = &paper;
    ASSERT_TRUE(other);
    // The operator picks another paper and grey in the printer's own dialog.
    station->presenter = [other](const host::QueueInfo &, const host::DeviceMode &start) {
        host::DeviceMode chosen = start;
        chosen.fields |= host::DeviceMode::kPaperSizeField;
        chosen.paperSize = std::uint16_t(other->code);
        chosen.setOption("media", other->media);
        chosen.setOption("print-color-mode", "monochrome");
        return std::optional(chosen);
    };
    auto page = open(kFileQueue);
    const PrintSize size = *sizeOf(*page, 101.6, 152.4);
    OptionMap margins = page->optionsFor(size, PrintMode::normal);
    // page-left is edited before the dialog opens. After it, page-left is still 1 and a
    // "configuration" byte list has been added.
    margins.values["page-left"] = 1;
    page->_onOptionsChanged(size, PrintMode::normal, margins);
    await(page->_openWindowsConfigureDialog(size, PrintMode::normal));
    ASSERT_TRUE(station->presented.has_value());
    EXPECT_EQ(station->presented->option("media"), queue.defaultMedia) << "no stored settings: the queue's defaults";
    const ordered_json edited = page->optionsFor(size, PrintMode::normal).values;
    EXPECT_EQ(edited["page-left"], 1) << "only the settings are replaced";
    ASSERT_TRUE(edited["configuration"].is_array());
    ASSERT_TRUE(page->_saveChanges());

    // A photo of that size printed through the print road carries the chosen colour mode;
    // the paper is always the printed size's.
    const QString folder = station->home.dataFolder() + QStringLiteral("/GALA");
    QDir().mkpath(folder);
    QImage image(1200, 1800, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(folder + QStringLiteral("/one.jpg"), "JPG", 90));
    Photo photo;
    photo.id = photo.fileId = QStringLiteral("one");
    photo.eventcode = QStringLiteral("GALA");
    photo.path = folder + QStringLiteral("/one.jpg");
    photo.width = 1200;
    photo.height = 1800;
    photo.source = PhotoSource::cloud;
    station->database().store(QStringLiteral("photos")).put(photo.fileId, photo.toMap());
    await(station->print().refreshPrintSizes());
    const QList<int> before = jobsOf(kFileQueue);
    PrintRoadOptions options;
    options.manual = true;
    const std::vector<Photo> photos{photo};
    const PrintRoadResult result = await(station->print().print(photos, 1, options));
    ASSERT_EQ(result.sent, 1);
    // The printing channel is left to finish before the queue's jobs are listed again. Exactly one
    // new job must have been added.
    station->printing.waitForIdle();
    const QList<int> after = jobsOf(kFileQueue);
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(jobAttribute(after.last(), "print-color-mode"), "monochrome");
    const host::PaperEntry *paper4x6 = queue.paperByCode(size.code().toInt());
    ASSERT_TRUE(paper4x6);
    // The paper in the job is 4x6's media, looked up by the size code, not the 127 mm paper chosen
    // in the dialog.
    EXPECT_EQ(jobAttribute(after.last(), "media"), paper4x6->media);

    // A cancelled dialog, an empty reply: nothing changes.
    const OptionMap saved = page->optionsFor(size, PrintMode::normal);
    // A null presenter is a cancelled dialog. Next, a "configure" reply of empty bytes also
    // changes nothing, and the settings' configuration mark stays the same. Every other method is
    // passed to the station's printing handler.
    station->presenter = nullptr;
    await(page->_openWindowsConfigureDialog(size, PrintMode::normal));
    EXPECT_FALSE(page->hasUnsavedChanges());
    MethodChannelRegistry::instance().setHandler(
        kPrintingChannelName, [this](const QString &method, const QVariant &args, MethodResult result) {
            if (method == QLatin1String("configure"))
                result.success(QByteArray());
            else
                station->printing.handle(method, args, result);
        });
    await(page->_openWindowsConfigureDialog(size, PrintMode::normal));
    EXPECT_FALSE(page->hasUnsavedChanges());
    EXPECT_EQ(page->optionsFor(size, PrintMode::normal).configurationMark, saved.configurationMark);

    // A channel error is told, and nothing changes.
    clearSnackBars();
    // Every channel call now fails, and the error text appears in the snack bar. The host channels
    // are registered again afterwards, so later steps use the real handler.
    MethodChannelRegistry::instance().setHandler(
        kPrintingChannelName, [](const QString &, const QVariant &, MethodResult result) {
            result.error(QStringLiteral("CONFIGURE_ERROR"), QStringLiteral("the printer is busy"));
        });
    await(page->_openWindowsConfigureDialog(size, PrintMode::normal));
    EXPECT_EQ(snackBar().toStdString(), "Failed to open printer dialog: the printer is busy");
    EXPECT_FALSE(page->hasUnsavedChanges());
    host::registerHostChannels(MethodChannelRegistry::instance(), station->printing);
}

TEST_F(PrinterConfig, AnUnreadableStoredMarginIsToldInsteadOfOpeningTheEditor) {
    // The probe page only yields the first size's code. A second page is opened after the
    // unreadable page-top is stored, so it loads that record.
    auto probe = open(kStripQueue);
    const QString key = recordKey(kStripQueue, probe->sizes()[0].code(), PrintMode::normal);
    store(printerOptionsStore).put(key, ordered_json{{"page-top", "three"}});
    auto page = open(kStripQueue);
    await(page->_openVisualMarginDialog(page->sizes()[0], PrintMode::normal));
    EXPECT_FALSE(station->answers->last(printer_dialogs::visualMarginAdjust));
    EXPECT_TRUE(snackBar().startsWith(QStringLiteral("Failed to open visual editor: "))) << snackBar().toStdString();
    EXPECT_FALSE(page->hasUnsavedChanges());
}

TEST_F(PrinterConfig, TheGearPagesSizesAndTheSettingsStrip) {
    PrintersListBackend list;
    list.setScope(station->scope.get());
    list.componentComplete();
    PageService &pages = *station->scope->pages();
    int request = 0;
    // Keeps the id of the pushed page, which pages.closed(request) then needs.
    QObject::connect(&pages, &PageService::pushRequested, [&](int id, const QString &, const QVariantMap &) { request = id; });

    // The gear opens the row's printer; the selected printer's sizes are read again once the
    // page has closed, whatever it saved (here: only the store changed meanwhile).
    bool done = false;
    // The flow is started without awaiting it: openConfiguration stays suspended until the page is
    // closed, and done shows whether it has returned.
    auto flow = [&]() -> QCoro::Task<void> {
        co_await list.openConfiguration(kStripQueue);
        done = true;
    };
    flow();
    ASSERT_TRUE(waitUntil([&] { return request != 0; }));
    EXPECT_EQ(pages.pushed(), QStringList{PageService::printerConfig});
    EXPECT_EQ(pages.lastProperties().value(QStringLiteral("printer")).toMap().value(QStringLiteral("name")).toString(),
              kStripQueue);
    ASSERT_TRUE(waitUntil([&] { return station->print().currentPrintSizes().has_value(); }));
    const auto sizes = station->print().currentPrintSizes();
    ASSERT_TRUE(sizes->count(PrintMode::normal));
    const QString first = sizes->at(PrintMode::normal).front().code();
    // While the page is open, the first normal size is added to the stored disabled list of the
    // file queue. After the close, the reread list must no longer offer it.
    ordered_json disabled = *record(printerDisabledSizesStore, kFileQueue);
    disabled.push_back(first.toStdString() + "/normal");
    store(printerDisabledSizesStore).put(kFileQueue, disabled);
    EXPECT_FALSE(done);
    pages.closed(request);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The flow waited for the new lists (a poll may start another read meanwhile).
    ASSERT_TRUE(waitUntil([&] { return station->print().currentPrintSizes().has_value(); }));
    const auto reread = station->print().currentPrintSizes(); // a copy: the loop reads into it
    for (const PrintSize &size : reread->at(PrintMode::normal))
        EXPECT_NE(size.code(), first);
    // A name that is not listed opens nothing.
    await(list.openConfiguration(QStringLiteral("nobody")));
    EXPECT_EQ(pages.pushed().size(), 1);

    // Default margins: the editor on the fixed sample, with no printer selected; what it
    // returns becomes the default margins, a close without applying changes nothing.
    PrintersSectionBackend section;
    section.setScope(station->scope.get());
    section.componentComplete();
    // No printer is selected, so the editor must not be given one.
    station->print().selectedPrinter.set(std::nullopt);
    const MarginConfig before = station->print().defaultMargins.value();
    station->answers->answer(printer_dialogs::visualMarginAdjust,
                             QVariantMap{{QStringLiteral("topMm"), 2.5}, {QStringLiteral("offsetXPixels"), 4}});
    await(section._editDefaultMargins());
    const auto *editor = station->answers->last(printer_dialogs::visualMarginAdjust);
    ASSERT_TRUE(editor);
    // The editor receives a fixed 152×102 sample with code "default", 300×300 dpi and defaultsMode
    // on. Its config has as many keys as the current defaults' JSON.
    EXPECT_EQ(editor->arguments.value(QStringLiteral("size")).toMap(),
              (QVariantMap{{"name", "4x6"}, {"code", "default"}, {"widthMm", 152.0}, {"heightMm", 102.0}}));
    EXPECT_EQ(editor->arguments.value(QStringLiteral("dpi")).toList(), (QVariantList{300, 300}));
    EXPECT_TRUE(editor->arguments.value(QStringLiteral("defaultsMode")).toBool());
    EXPECT_TRUE(editor->arguments.value(QStringLiteral("printer")).isNull());
    EXPECT_EQ(editor->arguments.value(QStringLiteral("config")).toMap().size(), before.toJson().size());
    // The reply sets topMm 2.5 and offsetXPixels 4, and every other field takes a default
    // MarginConfig's value. A second call without a reply leaves these values, which are also
    // stored under "defaultMargins".
    MarginConfig expected;
    expected.topMm = 2.5;
    expected.offsetXPixels = 4;
    EXPECT_EQ(station->print().defaultMargins.value(), expected);
    await(section._editDefaultMargins());
    EXPECT_EQ(station->print().defaultMargins.value(), expected);
    EXPECT_EQ(record(PrintController::settingsStoreName, QStringLiteral("defaultMargins")), expected.toJson());

    // The strip's two other settings write through to the print controller.
    section.setTestPrintIndex(1);
    EXPECT_EQ(station->print().confirmationPrintMode.value(), ConfirmationPrintMode::firstOnly);
    section.setTestPrintIndex(-1);
    EXPECT_EQ(station->print().confirmationPrintMode.value(), ConfirmationPrintMode::firstOnly);
    section.setAutoprint(false);
    EXPECT_FALSE(station->print().autoprint.value());

    // A refresh that fails leaves the list as it was.
    const std::vector<Printer> listed = station->print().printers.value();
    // Every channel call fails from here on. The list keeps its size, the failure is logged under
    // "printers_section@refresh", and the real channels are restored at the end.
    MethodChannelRegistry::instance().setHandler(kPrintingChannelName,
                                                 [](const QString &, const QVariant &, MethodResult result) {
                                                     result.error(QStringLiteral("LIST_ERROR"), QStringLiteral("no scheduler"));
                                                 });
    testing_support::LogCapture log;
    // Not while the poll's own refresh runs (that one would make this return at once).
    ASSERT_TRUE(waitUntil([&] { return !station->print().isRefreshing(); }));
    await(section.refreshPrinters());
    EXPECT_EQ(station->print().printers.value().size(), listed.size());
    EXPECT_TRUE(log.contains(QStringLiteral("printers_section@refresh")));
    host::registerHostChannels(MethodChannelRegistry::instance(), station->printing);
}

// ---- rules without a station ----

TEST(PrinterConfigRules, MarginEditorResultsMergeIntoTheSizesOptions) {
    // "configuration" and "from-a-file" are not margin keys, and every case keeps them.
    const ordered_json stored = {{"page-top", 5},        {"page-left", 4},   {"bleed-horizontal", 2},
                                 {"offset-x", 1.5},      {"scale", 3},       {"configuration", {1, 2, 3}},
                                 {"from-a-file", "kept"}};
    struct Case {
        const char *name;
        MarginConfig result;
        ordered_json expected; // the keys that change: a value, or null for removed
    };
    auto with = [](std::function<void(MarginConfig &)> set) {
        MarginConfig c;
        set(c);
        return c;
    };
    // Millimetre margins are rounded half away from zero (1.7 to 2, -2.5 to -3). A value kept as 0
    // (0.3) differs from one that is removed (0.04).
    const Case cases[] = {
        {"0.3 mm is stored as 0 and kept", with([](MarginConfig &c) { c.topMm = 0.3; }),
         {{"page-top", 0}, {"page-left", nullptr}, {"bleed-horizontal", nullptr}}},
        {"0.04 mm is removed", with([](MarginConfig &c) { c.topMm = 0.04; c.leftMm = 4; }),
         {{"page-top", nullptr}, {"bleed-horizontal", nullptr}}},
        {"1.7 mm becomes 2, -2.5 becomes -3", with([](MarginConfig &c) { c.topMm = 1.7; c.leftMm = 4; c.bleedHorizontalMm = -2.5; }),
         {{"page-top", 2}, {"bleed-horizontal", -3}}},
        {"a bleed of 0 is removed", with([](MarginConfig &c) { c.topMm = 5; c.leftMm = 4; c.bleedHorizontalMm = 0; }),
         {{"bleed-horizontal", nullptr}}},
        {"offsets and pixels left unset keep their values",
         with([](MarginConfig &c) { c.topMm = 5; c.leftMm = 4; c.bleedHorizontalMm = 2; }), ordered_json::object()},
        {"set ones replace them", with([](MarginConfig &c) {
             // offsetXMm -0.6 is stored as offset-x -1, and scalePixels -20 becomes scale -20
             // unchanged.
             c.topMm = 5; c.leftMm = 4; c.bleedHorizontalMm = 2; c.offsetXMm = -0.6; c.scalePixels = -20;
         }),
         {{"offset-x", -1}, {"scale", -20}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ordered_json expected = stored;
        // Builds the expected map from the stored one: a null value erases its key, and any other
        // value replaces it.
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
            if (it.value().is_null())
                expected.erase(it.key());
            else
                expected[it.key()] = it.value();
        }
        EXPECT_EQ(printer_config::mergeMarginResult(stored, c.result), expected);
    }
}

TEST(PrinterConfigRules, PrinterSettingsCompareByWhereTheyCameFrom) {
    // The second field is the mark of the reply the settings came from. A "configuration" list
    // compares by that mark, so equal bytes with marks 7 and 8 differ. A string compares by value
    // whatever its mark.
    const OptionMap loaded{{{"page-top", 3}, {"configuration", {1, 2}}}, 7};
    OptionMap sameReply = loaded;
    OptionMap newReply = loaded;
    newReply.configurationMark = 8;
    OptionMap textSettings{{{"page-top", 3}, {"configuration", "abc"}}, 1};
    OptionMap textSettingsAgain{{{"page-top", 3}, {"configuration", "abc"}}, 2};
    OptionMap wholeNumber{{{"page-top", 3.0}, {"configuration", {1, 2}}}, 7};
    EXPECT_TRUE(printer_config::mapEquals(loaded, sameReply));
    EXPECT_FALSE(printer_config::mapEquals(loaded, newReply)) << "equal bytes from another reply";
    EXPECT_TRUE(printer_config::mapEquals(textSettings, textSettingsAgain)) << "only lists go by their origin";
    EXPECT_TRUE(printer_config::mapEquals(loaded, wholeNumber)) << "3 and 3.0 are the same margin";
    EXPECT_TRUE(printer_config::mapEquals(std::nullopt, std::nullopt));
    EXPECT_FALSE(printer_config::mapEquals(loaded, std::nullopt));

    // Each integer from 0 to 255 in the list becomes one byte, in order. A fraction, a number over
    // 255, a string element, a string value or a missing key gives nullopt.
    EXPECT_EQ(printer_config::startingDeviceMode({{"configuration", {0, 255, 86}}}), QByteArray("\x00\xff\x56", 3));
    for (const ordered_json &bad : {ordered_json{{"configuration", {1, 2.5}}}, ordered_json{{"configuration", {1, 256}}},
                                    ordered_json{{"configuration", {1, "2"}}}, ordered_json{{"configuration", "AQI="}},
                                    ordered_json::object()})
        EXPECT_EQ(printer_config::startingDeviceMode(bad), std::nullopt) << bad.dump();
}

namespace {

// The margin editor as the size panel opens it for the file queue's 4x6.
printer_dialogs::MarginEditRequest editRequest(const Printer &printer, const PrintSize &size) {
    // Normal mode, the size's name, code and millimetres, the given printer, and a fixed 300×300
    // dpi.
    printer_dialogs::MarginEditRequest request;
    request.mode = PrintMode::normal;
    request.sizeName = size.name();
    request.sizeCode = size.code();
    request.widthMm = size.widthMm();
    request.heightMm = size.heightMm();
    request.printer = printer;
    request.dpi = std::pair<int, int>(300, 300);
    return request;
}

// Calibration sheets left in the temporary folder.
QStringList sheetsLeft() {
    // Lists the calibration PNGs in the temporary folder. The test compares this list before and
    // after, so every sheet a print writes must be gone again.
    return QDir(QDir::tempPath()).entryList({QStringLiteral("calibration-*.png")}, QDir::Files);
}

} // namespace

TEST_F(PrinterConfig, CalibrationSheetsPrintWithThePageMarginsAsTheyStand) {
    auto page = open(kFileQueue);
    const PrintSize size = *sizeOf(*page, 101.6, 152.4);
    Printer printer;
    printer.name = kFileQueue;
    printer.status = PrinterStatus::connected;
    const QStringList sheetsBefore = sheetsLeft();

    auto editor = std::make_unique<VisualMarginAdjustBackend>();
    // A 200 ms status time, so the final wait for the status to clear stays short.
    editor->setTiming({std::chrono::milliseconds(200)});
    editor->setArguments(printer_dialogs::marginEditArguments(editRequest(printer, size)));
    QStringList statuses;
    // Records each distinct status text as testPrintChanged fires, skipping repeats of the last
    // one.
    QObject::connect(editor.get(), &VisualMarginAdjustBackend::testPrintChanged, editor.get(), [&] {
        if (statuses.value(statuses.size() - 1) != editor->statusText())
            statuses << editor->statusText();
    });
    // Typed, not yet drawn: the print takes the values as they stand.
    editor->type(VisualMarginAdjustBackend::Top, QStringLiteral("5"));
    editor->submit(VisualMarginAdjustBackend::Left, QStringLiteral("3"));
    ASSERT_TRUE(editor->canTestPrint());

    std::mutex mutex;
    QStringList log;
    // Log lines are collected under a mutex, and they are read under the same mutex.
    const int sink = host::addLogSink([&](const QString &line) {
        std::lock_guard lock(mutex);
        log << line;
    });
    const QList<int> before = jobsOf(kFileQueue);
    // The first print is started but not awaited. The second call, made while it runs, returns
    // without printing, so only one job is added.
    QCoro::Task<void> running = editor->_printCalibration(1240, 1844);
    // While it runs the buttons are off and a second sheet does not start.
    EXPECT_TRUE(editor->testPrintRunning());
    EXPECT_FALSE(editor->canTestPrint());
    await(editor->_printCalibration(1200, 1800));
    await(std::move(running));
    host::removeLogSink(sink);

    EXPECT_EQ(jobsOf(kFileQueue).size(), before.size() + 1);
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(log.contains(QStringLiteral("[NATIVE PRINT] Margins (mm): T=5 B=5 L=3 R=3"))) << log.join('\n').toStdString();
    }
    EXPECT_EQ(statuses, (QStringList{"Printing 1240x1844...", "Sent to printer"}));
    EXPECT_FALSE(editor->testPrintRunning());
    EXPECT_TRUE(editor->canTestPrint());
    EXPECT_EQ(sheetsLeft(), sheetsBefore);
    // The status goes after its time.
    EXPECT_TRUE(waitUntil([&] { return editor->statusText().isEmpty(); }));

    // A queue that refuses jobs: the host's failure in the status line.
    ASSERT_TRUE(lab().cupsCommand(QStringLiteral("cupsreject"), {kFileQueue}));
    await(editor->_printCalibration(1280, 1920));
    lab().cupsCommand(QStringLiteral("cupsaccept"), {kFileQueue});
    EXPECT_TRUE(editor->statusText().startsWith(QStringLiteral("Print failed: Exception: "))) << editor->statusText().toStdString();
    EXPECT_GT(editor->statusText().size(), QStringLiteral("Print failed: Exception: ").size());
    EXPECT_EQ(sheetsLeft(), sheetsBefore);

    // The dialog closes while the sheet prints: no status, the sheet still goes.
    const QList<int> beforeClosed = jobsOf(kFileQueue);
    // The editor is destroyed while its print runs. The job is still added, and its temporary
    // sheet is still removed.
    QCoro::Task<void> orphan = editor->_printCalibration(1200, 1800);
    editor.reset();
    await(std::move(orphan));
    EXPECT_EQ(jobsOf(kFileQueue).size(), beforeClosed.size() + 1);
    EXPECT_EQ(sheetsLeft(), sheetsBefore);

    // Without a printer (default margins, none selected) nothing starts.
    VisualMarginAdjustBackend defaults;
    // With no printer in the request, test printing is off, and a call to print leaves the status
    // empty.
    printer_dialogs::MarginEditRequest none = editRequest(printer, size);
    none.printer.reset();
    defaults.setArguments(printer_dialogs::marginEditArguments(none));
    EXPECT_FALSE(defaults.canTestPrint());
    await(defaults._printCalibration(1200, 1800));
    EXPECT_EQ(defaults.statusText(), QString());
}

TEST_F(PrinterConfig, TheEditorsResolutionAndItsRoundTripThroughTheStoredOptions) {
    auto page = open(kFileQueue);
    const PrintSize size = *sizeOf(*page, 101.6, 152.4);
    Printer printer;
    printer.name = kFileQueue;

    // Given, asked of the printer, unknown: a lookup that fails or answers 0 is 300 x 300.
    struct Case {
        const char *name;
        std::optional<QString> printer;
        std::optional<std::pair<int, int>> given;
        std::optional<std::pair<int, int>> expected; // none: the queue's own
    };
    // A given pair is used as is. (0, 300) falls back to 300×300. With no dpi given, the queue's
    // own resolution is used. A queue that does not exist, or no printer at all, also gives
    // 300×300.
    const Case cases[] = {
        {"given", kFileQueue, std::pair(600, 300), std::pair(600, 300)},
        {"given as 0 across", kFileQueue, std::pair(0, 300), std::pair(300, 300)},
        {"asked of the queue", kFileQueue, std::nullopt, std::nullopt},
        {"a queue that is not there", QStringLiteral("velloway-nowhere"), std::nullopt, std::pair(300, 300)},
        {"no printer", std::nullopt, std::nullopt, std::pair(300, 300)},
    };
    const std::pair<int, int> queueDpi = await(Printers::instance().getDpi(kFileQueue));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        printer_dialogs::MarginEditRequest request = editRequest(printer, size);
        request.dpi = c.given;
        if (c.printer)
            request.printer->name = *c.printer;
        else
            request.printer.reset();
        EXPECT_EQ(await(printer_dialogs::editorResolution(request)), c.expected.value_or(queueDpi));
    }

    // The page that asked is gone by the time the printer answers: nothing is shown.
    {
        // With no dpi given, the dialog must first ask the printer for its resolution. Destroying
        // the caller before then yields no result and shows no dialog.
        printer_dialogs::MarginEditRequest request = editRequest(printer, size);
        request.dpi.reset();
        auto caller = std::make_unique<QObject>();
        const size_t shown = station->answers->shown.size();
        QCoro::Task<std::optional<MarginConfig>> asking =
            printer_dialogs::showVisualMarginAdjustDialog(station->dialogs(), request, caller.get());
        caller.reset();
        EXPECT_FALSE(await(std::move(asking)).has_value());
        EXPECT_EQ(station->answers->shown.size(), shown);
    }

    // Stored in whole millimetres from the size panel: 1.7 comes back as 2.0.
    station->answers->answer(printer_dialogs::visualMarginAdjust,
                             QVariantMap{{QStringLiteral("bleedHorizontalMm"), 2.0}, {QStringLiteral("bleedVerticalMm"), 1.7}});
    await(page->_openVisualMarginDialog(size, PrintMode::normal));
    await(page->_openVisualMarginDialog(size, PrintMode::normal));
    VisualMarginAdjustBackend reopened;
    reopened.setArguments(station->answers->last(printer_dialogs::visualMarginAdjust)->arguments);
    EXPECT_EQ(reopened.fieldTexts().value(VisualMarginAdjustBackend::BleedVertical), QStringLiteral("2.0"));

    // The default margins keep tenths.
    PrintersSectionBackend section;
    section.setScope(station->scope.get());
    section.componentComplete();
    // The default margins go through the same two openings, but their values are stored in tenths,
    // so the field reads "1.7". The defaults editor is titled "Adjust Print Area".
    station->answers->answer(printer_dialogs::visualMarginAdjust, QVariantMap{{QStringLiteral("bleedVerticalMm"), 1.7}});
    await(section._editDefaultMargins());
    await(section._editDefaultMargins());
    VisualMarginAdjustBackend defaults;
    defaults.setArguments(station->answers->last(printer_dialogs::visualMarginAdjust)->arguments);
    EXPECT_EQ(defaults.fieldTexts().value(VisualMarginAdjustBackend::BleedVertical), QStringLiteral("1.7"));
    EXPECT_EQ(defaults.title(), QStringLiteral("Adjust Print Area"));
}
