// Issuing photo passes from an event's photos view, over a started station (real stores,
// the real pass generator) with a recording printing channel and scripted dialogs.
#include "pass_fixture.h"
#include "station.h"

#include "ui/events/event_dialogs.h"
#include "ui/events/event_photos_backend.h"
#include "ui/photopass/photo_pass_road.h"

#include "support/test_support.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace screens_test;
using testing_support::await;

namespace {

class PhotoPassIssue : public PassPrintingTest {
protected:
    std::unique_ptr<EventPhotosBackend> openView() {
        auto view = std::make_unique<EventPhotosBackend>();
        view->setScope(station.scope.get());
        view->setEvent({{QStringLiteral("eventcode"), kEvent}, {QStringLiteral("name"), QStringLiteral("Gala")}});
        view->componentComplete();
        return view;
    }
    static QVariantMap choice(int copies, bool isPaid) {
        return {{QStringLiteral("copies"), copies}, {QStringLiteral("isPaid"), isPaid}};
    }
};

TEST_F(PhotoPassIssue, EachWayAnIssueEndsShowsItsNoticesPrintsAndCodes) {
    struct Case {
        const char *name;
        std::function<void(Station &, PhotoPassConfig &)> setup;
        QStringList notices;
        int prints;
        int codes;
    };
    const QString sent2 = QStringLiteral("2 Photo Passes sent to Station Printer");
    const QString printError = QStringLiteral("Print error: Exception: An error occurred while printing.");
    const Case cases[] = {
        {"not configured", [](Station &, PhotoPassConfig &d) { d.printSizeName.reset(); },
         {QStringLiteral("Photo Pass not configured. Go to Settings → Photo Pass → Design Editor first.")}, 0, 0},
        {"printer absent", [](Station &, PhotoPassConfig &d) { d.printerName = QStringLiteral("Back Office"); },
         {QStringLiteral("Printer \"Back Office\" not found")}, 0, 0},
        {"size absent", [](Station &, PhotoPassConfig &d) { d.printSizeName = QStringLiteral("77"); },
         {QStringLiteral("Print size \"77\" not available")}, 0, 0},
        {"resolution 0 x 0", [](Station &s, PhotoPassConfig &) { s.dpi = QVariantList{0, 0}; },
         {QStringLiteral("Print error: Exception: unable to read DPI from printer (0 x 0)")}, 0, 0},
        {"resolution unreadable", [](Station &s, PhotoPassConfig &) { s.failDpi = true; },
         {QStringLiteral("Print error: Exception: The printer did not answer.")}, 0, 0},
        {"sizes unreadable", [](Station &s, PhotoPassConfig &) { s.failSizes = true; },
         {QStringLiteral("Print error: Exception: The printer did not answer.")}, 0, 0},
        // 1 dpi makes a pass of a few pixels, which the generator refuses to draw.
        {"no image", [](Station &s, PhotoPassConfig &) { s.dpi = QVariantList{1, 1}; },
         {QStringLiteral("0 Photo Passes sent to Station Printer")}, 0, 2},
        {"print failing", [](Station &s, PhotoPassConfig &) { s.failPrints = true; },
         {printError, printError, QStringLiteral("0 Photo Passes sent to Station Printer")}, 2, 2},
        {"all good", [](Station &, PhotoPassConfig &) {}, {sent2}, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        station.dpi = QVariantList{300, 300};
        station.failDpi = station.failSizes = station.failPrints = false;
        station.prints.clear();
        station.database().store(PhotoController::usedPassIdsStore).remove(kEvent);
        PhotoPassConfig design = passDesign();
        c.setup(station, design);
        station.print().photoPassConfig.set(design);
        const int dialogs = int(station.dialogs().opened().count(event_dialogs::photoPass));

        auto view = openView();
        const bool asks = QString::fromLatin1(c.name) != QLatin1String("not configured");
        if (asks)
            station.dialogs().script(event_dialogs::photoPass, choice(2, true));
        await(view->photoPassFlow());

        EXPECT_EQ(drainSnackBars(*station.scope->notices()), c.notices);
        EXPECT_EQ(station.prints.size(), c.prints);
        EXPECT_EQ(recordedCodes().size(), c.codes);
        // The pass image goes whatever became of its print.
        EXPECT_EQ(passFilesLeft(), QStringList());
        // Without a design there is nothing to ask.
        EXPECT_EQ(station.dialogs().opened().count(event_dialogs::photoPass) - dialogs, asks ? 1 : 0);
    }

    // What reached the printer: one copy each on the design's size, no turn, no margins.
    ASSERT_EQ(station.prints.size(), 2);
    for (const PrintCall &call : station.prints) {
        EXPECT_EQ(call.copies(), 1);
        EXPECT_EQ(call.size(), QStringLiteral("1"));
        EXPECT_EQ(call.args.value(QStringLiteral("printerName")).toString(), kPrinter);
        EXPECT_TRUE(call.args.value(QStringLiteral("orientation")).isNull());
        EXPECT_FALSE(call.args.contains(QStringLiteral("margins")));
        EXPECT_EQ(call.image.size(), QSize(1200, 1800)); // 4x6 at 300 dpi
    }
    // No photo record or usage event comes of a pass.
    EXPECT_EQ(station.database().store(PhotoController::photoStore).count(), 0);
    EXPECT_EQ(station.database().store(QString::fromLatin1(Analytics::kStoreName)).count(), 0);
}

TEST_F(PhotoPassIssue, EachPassDrawsAgainstTheCodesOfEveryPassBeforeIt) {
    // Two codes per pass; the event already used one.
    station.photos().addUsedPassIds(kEvent, {QStringLiteral("OLD001")});
    const PhotoPassConfig design = passDesign(2);
    PhotoPassRoad::Setup setup = await(PhotoPassRoad::settle(station.print(), design));
    ASSERT_TRUE(setup.road.has_value()) << setup.notice.toStdString();
    PhotoPassRoad road = std::move(*setup.road);
    road.useEvent(station.photos(), kEvent, true);
    std::vector<QSet<QString>> drawnAgainst;
    std::vector<int> storedAtPrint;
    road.drawCodes = [&](const PhotoPassConfig &d, const QSet<QString> &used) {
        drawnAgainst.push_back(used);
        return PhotoPass::generateGroupData(d, used);
    };
    std::vector<QStringList> passCodes;
    std::function<bool()> always;
    std::function<void(const PhotoPassRoad::PassResult &)> onPass = [&](const PhotoPassRoad::PassResult &pass) {
        EXPECT_EQ(pass.end, PhotoPassRoad::PassEnd::sent);
        passCodes.push_back(pass.codes);
        // Recorded before the pass was drawn on paper.
        storedAtPrint.push_back(int(recordedCodes().size()));
    };
    await(road.run(3, always, onPass));

    ASSERT_EQ(passCodes.size(), 3u);
    ASSERT_EQ(drawnAgainst.size(), 3u);
    QSet<QString> before{QStringLiteral("OLD001")};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(drawnAgainst[k], before); // every earlier code, this run's included
        EXPECT_EQ(passCodes[k].size(), 2);
        for (const QString &code : passCodes[k]) {
            EXPECT_FALSE(before.contains(code));
            before.insert(code);
        }
        EXPECT_EQ(storedAtPrint[k], 1 + 2 * int(k + 1));
    }
    EXPECT_EQ(recordedCodes(), (QStringList{QStringLiteral("OLD001")} + passCodes[0] + passCodes[1] + passCodes[2]));
    EXPECT_EQ(road.sent(), 3);
    EXPECT_EQ(station.prints.size(), 3);

    // A run asked to stop finishes the pass in hand and starts no other.
    int passes = 0;
    std::function<bool()> twoOnly = [&] { return passes < 2; };
    std::function<void(const PhotoPassRoad::PassResult &)> counting = [&](const PhotoPassRoad::PassResult &) { ++passes; };
    await(road.run(10, twoOnly, counting));
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(station.prints.size(), 5);
    EXPECT_EQ(passFilesLeft(), QStringList());
}

TEST_F(PhotoPassIssue, TheDialogStartsOnTheEventsOwnChoiceAndCancelPrintsNothing) {
    // The dialog is answered as a window would, to see what it was opened with.
    QVariantMap shownWith;
    QVariant answer;
    QObject::connect(&station.dialogs(), &DialogService::requested,
                     [&](int id, const QString &kind, const QVariantMap &arguments) {
                         if (kind != event_dialogs::photoPass)
                             return;
                         shownWith = arguments;
                         station.dialogs().complete(id, answer);
                     });
    auto view = openView();

    // A new design counts passes as paid; an event without overrides follows it.
    await(view->photoPassFlow());
    EXPECT_EQ(shownWith.value(QStringLiteral("isPaid")), QVariant(true));
    EXPECT_EQ(shownWith.value(QStringLiteral("printerName")), QVariant(kPrinter));
    // The size by the name its printer gives the design's code, as the Photo Pass page and
    // the pre-print summary name it; its code when the printer's sizes cannot be read.
    EXPECT_EQ(shownWith.value(QStringLiteral("sizeLine")), QVariant(QStringLiteral("Size: 4x6 (normal)")));
    station.failSizes = true;
    await(view->photoPassFlow());
    EXPECT_EQ(shownWith.value(QStringLiteral("sizeLine")), QVariant(QStringLiteral("Size: 1 (normal)")));
    station.failSizes = false;

    // The event's "isPaid" false opens it on "Unpaid".
    station.photos().setPhotoPassOverrides(kEvent, QStringLiteral("Gala Night"), false);
    await(view->photoPassFlow());
    EXPECT_EQ(shownWith.value(QStringLiteral("isPaid")), QVariant(false));

    // Cancelled (null), or an answer out of range: nothing printed, no code used.
    for (const QVariant &refused : {QVariant(), QVariant(choice(0, true)), QVariant(choice(51, true))}) {
        answer = refused;
        await(view->photoPassFlow());
    }
    EXPECT_TRUE(station.prints.isEmpty());
    EXPECT_TRUE(recordedCodes().isEmpty());
    EXPECT_EQ(drainSnackBars(*station.scope->notices()), QStringList());

    // "Print" with 1 unpaid pass.
    answer = choice(1, false);
    await(view->photoPassFlow());
    EXPECT_EQ(station.prints.size(), 1);
    EXPECT_EQ(drainSnackBars(*station.scope->notices()), QStringList{"1 Photo Pass sent to Station Printer"});
}

TEST_F(PhotoPassIssue, CodesThatCannotBeRecordedEndTheIssueAndTheCountStillShows) {
    // The first pass records its codes; the second cannot, and nothing more prints.
    auto view = openView();
    refuseCodeWrites("UPDATE");
    station.dialogs().script(event_dialogs::photoPass, choice(3, true));
    await(view->photoPassFlow());
    const QStringList notices = drainSnackBars(*station.scope->notices());
    ASSERT_EQ(notices.size(), 2) << notices.join('|').toStdString();
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("Print error: Exception: Database error"))) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("disk is full")));
    EXPECT_EQ(notices[1], QStringLiteral("1 Photo Pass sent to Station Printer"));
    EXPECT_EQ(station.prints.size(), 1);
    EXPECT_EQ(recordedCodes().size(), 1);
    EXPECT_EQ(passFilesLeft(), QStringList());
}

TEST_F(PhotoPassIssue, NoCodeRecordedMeansNoPassPrinted) {
    auto view = openView();
    refuseCodeWrites("INSERT");
    station.dialogs().script(event_dialogs::photoPass, choice(2, true));
    await(view->photoPassFlow());
    const QStringList notices = drainSnackBars(*station.scope->notices());
    ASSERT_EQ(notices.size(), 1) << notices.join('|').toStdString();
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("Print error: "))) << notices[0].toStdString();
    EXPECT_TRUE(station.prints.isEmpty());
}

TEST_F(PhotoPassIssue, AViewClosedMidIssueLetsThePassesFinishWithoutNotices) {
    auto view = openView();
    station.failPrints = true;
    station.dialogs().script(event_dialogs::photoPass, choice(2, true));
    // The view goes while the first pass is in the printer's hands.
    station.onPrint = [&] {
        if (view)
            view.reset();
    };
    QCoro::Task<void> issuing = view->photoPassFlow();
    await(std::move(issuing));
    station.onPrint = nullptr;
    EXPECT_EQ(station.prints.size(), 2);
    EXPECT_EQ(recordedCodes().size(), 2);
    EXPECT_EQ(drainSnackBars(*station.scope->notices()), QStringList());
    EXPECT_EQ(passFilesLeft(), QStringList());
}

} // namespace
