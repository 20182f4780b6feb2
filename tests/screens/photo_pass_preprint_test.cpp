// The pre-print batch over a started station (real stores, the real pass generator) with
// a recording printing channel, and the Photo Pass page's summary.
#include "pass_fixture.h"

#include "ui/photopass/pass_preprint_backend.h"
#include "ui/photopass/photo_pass_page_backend.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace screens_test;
using testing_support::await;
using testing_support::waitUntil;

namespace {

class Preprint : public PassPrintingTest {
protected:
    // The events list is fetched before the backend is built so that the batch has an event to
    // offer (checked at 295), and the scope is set before componentComplete.
    std::unique_ptr<PassPreprintBackend> openDialog() {
        // The events list holds what its current page shows.
        station.events().get(10);
        auto batch = std::make_unique<PassPreprintBackend>();
        batch->setScope(station.scope.get());
        batch->componentComplete();
        return batch;
    }
};

// Opening defaults: quantity 10, paid taken from the design's defaultPaid, and totalIds equal to
// quantity times codes per pass (10 × 2 = 20).
TEST_F(Preprint, TheFormReadsTheDesignAndTheQuantityRule) {
    PhotoPassConfig design = passDesign(2);
    design.defaultPaid = false;
    station.print().photoPassConfig.set(design);
    auto batch = openDialog();

    EXPECT_EQ(batch->quantity(), 10);
    EXPECT_FALSE(batch->paid());
    EXPECT_EQ(batch->totalIds(), 20);
    // The size as the printer names it, once it has answered (its code until then).
    EXPECT_TRUE(waitUntil([&] { return batch->sizeText() == "4x6 (normal)"; })) << batch->sizeText().toStdString();
    EXPECT_FALSE(batch->canPrint()) << "no event chosen yet";
    ASSERT_EQ(batch->events().size(), 1);
    EXPECT_EQ(batch->events()[0].toMap().value("label"), "GALA (GALA)");

    // Each pair is the typed text and the quantity expected after it. Zero, 501, negative,
    // non-numeric or empty text leaves the last valid quantity, which stays 10 through the first
    // five. " 7 " is trimmed, and the accepted range runs 1 to 500.
    const std::pair<const char *, int> typed[] = {{"0", 10}, {"501", 10}, {"abc", 10}, {"", 10},
                                                  {"-5", 10}, {"250", 250}, {" 7 ", 7}, {"500", 500}};
    for (const auto &[text, quantity] : typed) {
        batch->setQuantityText(QString::fromLatin1(text));
        EXPECT_EQ(batch->quantity(), quantity) << text;
    }
    // Stepping up from 500 stays at 500, the upper bound.
    batch->stepQuantity(1);
    EXPECT_EQ(batch->quantity(), 500);
    batch->setQuantityText("250");
    EXPECT_EQ(batch->printButtonText(), "Print 250 Passes");
    // 250 passes × 2 codes per pass = 500.
    EXPECT_EQ(batch->totalIds(), 500);

    // previouslyPrinted counts the event's recorded codes, three here, whatever number of passes
    // they came from.
    station.photos().addUsedPassIds(kEvent, {"AAAAAA", "BBBBBB", "CCCCCC"});
    batch->chooseEvent(kEvent);
    EXPECT_EQ(batch->previouslyPrinted(), 3) << "codes, not passes";
    EXPECT_TRUE(batch->canPrint());
}

// Two codes per pass and one old code give 1 + 3 × 2 = 7 recorded codes, all distinct.
// previouslyPrinted follows the new total once the run ends.
TEST_F(Preprint, ARunPrintsEachPassWithFreshRecordedCodes) {
    station.print().photoPassConfig.set(passDesign(2));
    station.photos().addUsedPassIds(kEvent, {"AAAAAA"});
    auto batch = openDialog();
    batch->chooseEvent(kEvent);
    batch->setQuantityText("3");
    await(batch->run());

    EXPECT_EQ(station.prints.size(), 3);
    EXPECT_EQ(batch->printed(), 3);
    EXPECT_EQ(batch->failed(), 0);
    EXPECT_EQ(batch->title(), "Printing Complete");
    EXPECT_EQ(batch->countText(), "3 of 3");
    EXPECT_TRUE(batch->showProgress());
    const QStringList codes = recordedCodes();
    EXPECT_EQ(codes.size(), 7);
    EXPECT_EQ(QSet<QString>(codes.begin(), codes.end()).size(), 7);
    EXPECT_EQ(batch->previouslyPrinted(), 7);
    EXPECT_EQ(passFilesLeft(), QStringList());

    // A design without variable codes records nothing.
    station.print().photoPassConfig.set(passDesign(0));
    // A batch opened after the design changes reads the design without codes and reports totalIds
    // 0. Its two passes raise the prints to 5, while the recorded codes stay at 7.
    auto plain = openDialog();
    EXPECT_EQ(plain->totalIds(), 0);
    plain->chooseEvent(kEvent);
    plain->setQuantityText("2");
    await(plain->run());
    EXPECT_EQ(station.prints.size(), 5);
    EXPECT_EQ(recordedCodes().size(), 7);
}

// Once a run has started, canPrint is false and the form is frozen. The second run() ends without
// printing, and the later edits leave the quantity at 2.
TEST_F(Preprint, ASecondStartWhileARunIsBusyPrintsNothingMore) {
    auto batch = openDialog();
    batch->chooseEvent(kEvent);
    batch->setQuantityText("2");
    // Both starts before the printer has answered anything (a double click).
    QCoro::Task<void> first = batch->run();
    EXPECT_FALSE(batch->canPrint());
    QCoro::Task<void> second = batch->run();
    // The form takes no changes the running batch would not follow.
    batch->setQuantityText("5");
    batch->stepQuantity(1);
    EXPECT_EQ(batch->quantity(), 2);
    // The second start is awaited first: it ends on its own while the first run is still working.
    // The totals show one code per pass with the default design.
    await(std::move(second));
    await(std::move(first));
    EXPECT_EQ(station.prints.size(), 2);
    EXPECT_EQ(recordedCodes().size(), 2);
    EXPECT_EQ(batch->countText(), "2 of 2");
    EXPECT_TRUE(batch->canPrint()) << "a new run may start once this one has ended";
}

// The print hook cancels as the third pass reaches the printer. That pass still completes and
// records its code, so the count reads 3 of the default 10.
TEST_F(Preprint, CancelRemainingLetsThePassInHandFinish) {
    auto batch = openDialog();
    batch->chooseEvent(kEvent);
    station.onPrint = [&] {
        if (station.prints.size() == 3)
            batch->cancelRemaining();
    };
    await(batch->run());
    EXPECT_EQ(batch->countText(), "3 of 10");
    EXPECT_EQ(batch->title(), "Printing Cancelled");
    EXPECT_EQ(recordedCodes().size(), 3);
    EXPECT_FALSE(batch->printing());
}

// Failed prints count in failed(), not printed(). The run still reaches its end, so the title says
// Complete. The codes stay recorded because they were stored before printing.
TEST_F(Preprint, ARunWhosePassesAllFailStillShowsItsCounts) {
    auto batch = openDialog();
    batch->chooseEvent(kEvent);
    batch->setQuantityText("2");
    station.failPrints = true;
    await(batch->run());
    EXPECT_EQ(batch->failed(), 2);
    EXPECT_EQ(batch->printed(), 0);
    EXPECT_TRUE(batch->showProgress());
    EXPECT_EQ(batch->title(), "Printing Complete");
    EXPECT_EQ(recordedCodes().size(), 2) << "codes count as used once recorded";
    EXPECT_EQ(passFilesLeft(), QStringList());
}

// Duplicate layer ids must not merge the two code layers into one: the pass still gets two
// distinct codes.
TEST_F(Preprint, TwoCodeLayersOfOneIdInAFileStillPrintTwoCodes) {
    // A design as a file or the stored setting brings it: both layers named "qr".
    ordered_json map = passDesign(2).toMap();
    for (ordered_json &layer : map["layers"])
        if (layer["type"] == "qr-group")
            layer["id"] = "qr";
    station.print().photoPassConfig.set(PhotoPassConfig::fromMap(map));
    auto batch = openDialog();
    batch->chooseEvent(kEvent);
    batch->setQuantityText("1");
    await(batch->run());
    EXPECT_EQ(batch->printed(), 1);
    const QStringList codes = recordedCodes();
    ASSERT_EQ(codes.size(), 2);
    EXPECT_NE(codes[0], codes[1]);
}

// A static QR layer whose address was cleared still lets the pass be drawn and printed.
TEST_F(Preprint, AnEmptiedStaticAddressStillPrints) {
    PhotoPassConfig design = passDesign(0);
    PassLayer fixed = variableQr(QStringLiteral("fixed"), 0.3);
    fixed.qrMode = QStringLiteral("static");
    fixed.staticUrl = QString();
    design.layers.push_back(fixed);
    station.print().photoPassConfig.set(design);
    auto batch = openDialog();
    batch->chooseEvent(kEvent);
    batch->setQuantityText("1");
    await(batch->run());
    EXPECT_EQ(batch->printed(), 1);
    EXPECT_EQ(station.prints.size(), 1);
}

// Settling the printer, size or resolution fails before any pass. The notice here is prefixed
// "Print failed:", unlike the photos view's "Print error:". The progress view never appears and
// nothing is printed or recorded.
TEST_F(Preprint, NothingStartsWhenThePrinterCannotBeSettled) {
    struct Case {
        const char *name;
        std::function<void(Station &, PhotoPassConfig &)> setup;
        QString notice;
    };
    const Case cases[] = {
        {"printer absent", [](Station &, PhotoPassConfig &d) { d.printerName = QStringLiteral("Back Office"); },
         QStringLiteral("Printer \"Back Office\" not found")},
        {"size absent", [](Station &, PhotoPassConfig &d) { d.printSizeName = QStringLiteral("77"); },
         QStringLiteral("Print size \"77\" not available")},
        {"resolution 0 x 0", [](Station &s, PhotoPassConfig &) { s.dpi = QVariantList{0, 0}; },
         QStringLiteral("Print failed: Exception: unable to read DPI from printer (0 x 0)")},
        {"resolution unreadable", [](Station &s, PhotoPassConfig &) { s.failDpi = true; },
         QStringLiteral("Print failed: Exception: The printer did not answer.")},
        {"sizes unreadable", [](Station &s, PhotoPassConfig &) { s.failSizes = true; },
         QStringLiteral("Print failed: Exception: The printer did not answer.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case mutates the shared station, so its flags are reset first. failPrints is not
        // touched because no case sets it.
        station.dpi = QVariantList{300, 300};
        station.failDpi = station.failSizes = false;
        PhotoPassConfig design = passDesign();
        c.setup(station, design);
        station.print().photoPassConfig.set(design);
        auto batch = openDialog();
        batch->chooseEvent(kEvent);
        await(batch->run());
        EXPECT_EQ(drainSnackBars(*station.scope->notices()), QStringList{c.notice});
        EXPECT_FALSE(batch->showProgress());
        EXPECT_TRUE(station.prints.isEmpty());
        EXPECT_TRUE(recordedCodes().isEmpty());
    }
}

// With UPDATE refused, the first pass's codes are recorded and it prints. Recording the second
// pass's codes fails, so that pass never prints. The title becomes "Printing Stopped", distinct
// from Complete and Cancelled.
TEST_F(Preprint, CodesThatCannotBeRecordedStopTheRunBeforeAnyPassPrintsWithThem) {
    auto batch = openDialog();
    batch->chooseEvent(kEvent);
    batch->setQuantityText("3");
    refuseCodeWrites("UPDATE");
    await(batch->run());
    EXPECT_EQ(station.prints.size(), 1);
    EXPECT_EQ(batch->printed(), 1);
    EXPECT_TRUE(batch->showProgress());
    EXPECT_TRUE(batch->errorText().startsWith("Print error: Exception: Database error")) << batch->errorText().toStdString();
    EXPECT_EQ(batch->title(), "Printing Stopped") << "the run did not complete";
    EXPECT_FALSE(batch->printing());
}

// The page summary shows a line only for each part the design has. With no size or no printer,
// preprinting is disabled. "Default" reflects defaultPaid.
TEST_F(Preprint, ThePageSumsUpTheDesign) {
    struct Case {
        const char *name;
        std::function<void(PhotoPassConfig &)> setup;
        QStringList lines;
        bool hasPrinter;
        bool canPreprint;
    };
    // The size by the name its printer gives its code; the code itself where no printer
    // names it.
    const Case cases[] = {
        {"complete", [](PhotoPassConfig &) {},
         {"Printer: Station Printer", "Size: 4x6", "Layers: 2", "Default: Paid"}, true, true},
        {"otherSize", [](PhotoPassConfig &d) { d.printSizeName = QStringLiteral("3"); },
         {"Printer: Station Printer", "Size: 5x5", "Layers: 2", "Default: Paid"}, true, true},
        {"codeThePrinterLacks", [](PhotoPassConfig &d) { d.printSizeName = QStringLiteral("77"); },
         {"Printer: Station Printer", "Size: 77", "Layers: 2", "Default: Paid"}, true, true},
        {"noSize", [](PhotoPassConfig &d) { d.printSizeName.reset(); },
         {"Printer: Station Printer", "Layers: 2", "Default: Paid"}, true, false},
        {"noPrinter", [](PhotoPassConfig &d) { d.printerName.reset(), d.defaultPaid = false; },
         {"Size: 1", "Layers: 2", "Default: Unpaid"}, false, false},
    };
    // One page serves every case; it follows changes to the stored design without being reopened.
    auto page = std::make_unique<PhotoPassPageBackend>();
    page->setScope(station.scope.get());
    page->componentComplete();
    for (const Case &c : cases) {
        PhotoPassConfig design = passDesign();
        c.setup(design);
        station.print().photoPassConfig.set(design);
        // waitUntil is used because the size's printer name arrives only after the printer
        // answers. Codes "1" and "3" show as 4x6 and 5x5, "77" stays as typed, and with no printer
        // the code "1" shows as is.
        EXPECT_TRUE(waitUntil([&] { return page->summaryLines() == c.lines; }))
            << c.name << ": " << page->summaryLines().join(" | ").toStdString();
        EXPECT_EQ(page->hasPrinter(), c.hasPrinter) << c.name;
        EXPECT_EQ(page->canPreprint(), c.canPreprint) << c.name;
    }
}

} // namespace
