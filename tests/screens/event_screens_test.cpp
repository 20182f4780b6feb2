// The events list and the event photos view, through their page backends, over a started
// app scope with real stores and photo files, the real print road and scripted dialogs.
#include "station.h"

#include "ui/events/event_dialogs.h"
#include "ui/events/event_photos_backend.h"
#include "ui/events/events_page_backend.h"
#include "ui/events/size_override_backend.h"
#include "ui/shell/shell_backend.h"
#include "models/iso_time.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace screens_test;
using testing_support::await;
using testing_support::waitUntil;

namespace {

QStringList codesOf(const EventsPageBackend &page) {
    QStringList codes;
    for (const QVariant &event : page.events())
        codes << event.toMap().value(QStringLiteral("eventcode")).toString();
    return codes;
}

QStringList fileIdsOf(const std::vector<Photo> &photos) {
    QStringList ids;
    for (const Photo &photo : photos)
        ids << photo.fileId;
    return ids;
}

QStringList gridIds(EventPhotosBackend &view) {
    auto *model = static_cast<PhotoGridModel *>(view.photos());
    QStringList ids;
    for (int row = 0; row < model->rowCount(); ++row)
        ids << model->data(model->index(row), PhotoGridModel::FileIdRole).toString();
    return ids;
}

// The dominant colour of a printed page: its centre pixel.
QColor centre(const QImage &image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

class EventScreens : public ::testing::Test {
protected:
    Station station;

    std::unique_ptr<EventPhotosBackend> openView(const QString &code) {
        auto view = std::make_unique<EventPhotosBackend>();
        view->setScope(station.scope.get());
        view->setEvent({{QStringLiteral("eventcode"), code}, {QStringLiteral("name"), code}});
        view->componentComplete();
        EXPECT_TRUE(waitUntil([&] { return view->loaded(); }));
        return view;
    }
    std::unique_ptr<EventsPageBackend> openList() {
        auto page = std::make_unique<EventsPageBackend>();
        page->setScope(station.scope.get());
        page->componentComplete();
        EXPECT_TRUE(waitUntil([&] { return page->loaded(); }));
        return page;
    }
};

TEST(EventsList, ShortRelativeCountsWholeUnitsAndRoundsMonthsAndYears) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    const qint64 minute = 60, hour = 3600, day = 86400;
    const struct {
        qint64 agoSeconds;
        const char *text;
    } cases[] = {{59, "just now"},         {60, "1m ago"},         {59 * minute, "59m ago"},
                 {24 * hour - minute, "23h ago"}, {29 * day, "29d ago"}, {30 * day, "1mo ago"},
                 {45 * day, "2mo ago"},    {364 * day, "12mo ago"}, {365 * day, "1y ago"},
                 {547 * day, "1y ago"},    {548 * day, "2y ago"},   {-3 * hour, "just now"}};
    for (const auto &c : cases)
        EXPECT_EQ(EventsPageBackend::shortRelative(now.addSecs(-c.agoSeconds), now), QString::fromLatin1(c.text))
            << c.agoSeconds;
}

TEST_F(EventScreens, EventsPageByTenAndTwentyFive) {
    for (int i = 0; i < 12; ++i)
        station.addPhoto(QStringLiteral("EV%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("p%1").arg(i), 40, 30);
    auto page = openList();
    EXPECT_EQ(page->count(), 12);
    // Newest last photo first.
    ASSERT_EQ(codesOf(*page).size(), 10);
    EXPECT_EQ(codesOf(*page).first(), QStringLiteral("EV11"));

    page->changePage(1, 10);
    ASSERT_TRUE(waitUntil([&] { return codesOf(*page).size() == 2; }));
    EXPECT_EQ(codesOf(*page), (QStringList{"EV01", "EV00"}));

    page->changePage(0, 25);
    ASSERT_TRUE(waitUntil([&] { return codesOf(*page).size() == 12; }));
    EXPECT_EQ(page->pageSize(), 25);
    const QVariantMap card = page->events().first().toMap();
    EXPECT_EQ(card.value(QStringLiteral("photos")).toInt(), 1);
    EXPECT_EQ(card.value(QStringLiteral("watched")).toBool(), false); // logged out: every badge is idle
}

TEST_F(EventScreens, AddEventAsksSyncOptionsOnlyWithoutACursorAndCancelStoresNothing) {
    auto page = openList();
    DialogService &dialogs = station.dialogs();

    // "Cancel" in the sync options: nothing stored, not watched.
    dialogs.script(event_dialogs::searchEvents, QStringLiteral("GALA"));
    dialogs.script(event_dialogs::syncOptions, QStringLiteral("cancel"));
    await(page->addEventFlow());
    EXPECT_FALSE(station.photos().eventHasQueryTimestamp(QStringLiteral("GALA")));
    EXPECT_FALSE(station.api().isWatching(QStringLiteral("GALA")));

    // "All Images": the first sync takes the whole history and prints none of it.
    dialogs.script(event_dialogs::searchEvents, QStringLiteral("GALA"));
    dialogs.script(event_dialogs::syncOptions, QStringLiteral("all"));
    await(page->addEventFlow());
    const auto gala = station.database().store(PhotoController::cloudStore).get(QStringLiteral("GALA"));
    ASSERT_TRUE(gala.has_value());
    EXPECT_EQ((*gala)["autoprintNextBatch"], false);
    EXPECT_TRUE(station.api().isWatching(QStringLiteral("GALA")));

    // A start time is stored as the cursor; with a cursor no sync options are asked again,
    // and a watched event stays watched.
    dialogs.script(event_dialogs::searchEvents, QStringLiteral("FAIR"));
    dialogs.script(event_dialogs::syncOptions, QDateTime::currentDateTime().addSecs(-6 * 3600));
    await(page->addEventFlow());
    EXPECT_TRUE(station.photos().eventHasQueryTimestamp(QStringLiteral("FAIR")));
    EXPECT_TRUE(station.api().isWatching(QStringLiteral("FAIR")));
    const int opened = int(dialogs.opened().size());
    dialogs.script(event_dialogs::searchEvents, QStringLiteral("FAIR"));
    await(page->addEventFlow());
    EXPECT_EQ(dialogs.opened().mid(opened), QStringList{event_dialogs::searchEvents});
    EXPECT_TRUE(station.api().isWatching(QStringLiteral("FAIR")));

    // Closing the search without a choice stops there.
    dialogs.script(event_dialogs::searchEvents, QVariant());
    await(page->addEventFlow());
    EXPECT_EQ(dialogs.opened().last(), event_dialogs::searchEvents);
}

TEST_F(EventScreens, TurningCloudSyncOnAsksEveryTimeAndCancelLeavesItOff) {
    auto page = openList();
    DialogService &dialogs = station.dialogs();
    const QString code = QStringLiteral("PARTY");
    dialogs.script(event_dialogs::syncOptions, QDateTime::currentDateTime().addSecs(-3600));
    await(page->toggleCloudSyncFlow(code, false));
    EXPECT_TRUE(station.api().isWatching(code));
    await(page->toggleCloudSyncFlow(code, true));
    EXPECT_FALSE(station.api().isWatching(code));
    dialogs.script(event_dialogs::syncOptions, QStringLiteral("cancel"));
    await(page->toggleCloudSyncFlow(code, false));
    EXPECT_FALSE(station.api().isWatching(code));
    EXPECT_EQ(dialogs.opened().count(event_dialogs::syncOptions), 2);
}

TEST_F(EventScreens, DeleteAsksFirstAndRemovesTheEventWithItsFolder) {
    station.addPhoto(QStringLiteral("KEEP"), QStringLiteral("k1"), 40, 30);
    station.addPhoto(QStringLiteral("GONE"), QStringLiteral("g1"), 40, 30);
    auto page = openList();
    const QString folder = QDir(station.home.dataFolder()).filePath(QStringLiteral("GONE"));
    ASSERT_TRUE(QFileInfo(folder).isDir());

    station.dialogs().script(DialogService::confirmDelete, QStringLiteral("Cancel"));
    await(page->deleteFlow(QStringLiteral("GONE")));
    EXPECT_EQ(page->count(), 2);

    station.dialogs().script(DialogService::confirmDelete, QStringLiteral("Delete"));
    await(page->deleteFlow(QStringLiteral("GONE")));
    ASSERT_TRUE(waitUntil([&] { return page->count() == 1; }));
    EXPECT_EQ(codesOf(*page), QStringList{"KEEP"});
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(station.photos().getPhoto(QStringLiteral("g1")).has_value());
}

TEST_F(EventScreens, SelectionFollowsPagesAndDeselectPageKeepsOtherPages) {
    for (int i = 0; i < 15; ++i)
        station.addPhoto(QStringLiteral("EV"), QStringLiteral("p%1").arg(i), 40, 30);
    auto view = openView(QStringLiteral("EV"));
    EXPECT_EQ(view->photosCount(), 15);
    EXPECT_EQ(gridIds(*view).first(), QStringLiteral("p14"));

    view->toggle(QStringLiteral("p14"));
    view->toggle(QStringLiteral("p13"));
    view->changePage(1, 10);
    ASSERT_TRUE(waitUntil([&] { return gridIds(*view).size() == 5; }));
    view->toggle(QStringLiteral("p2"));
    EXPECT_EQ(fileIdsOf(view->selection()), (QStringList{"p14", "p13", "p2"}));

    view->deselectPage();
    EXPECT_EQ(fileIdsOf(view->selection()), (QStringList{"p14", "p13"}));

    // Select Page keeps exactly this page's photos.
    view->selectPage();
    EXPECT_EQ(fileIdsOf(view->selection()), (QStringList{"p4", "p3", "p2", "p1", "p0"}));

    // A new page size keeps the selection.
    view->changePage(0, 25);
    ASSERT_TRUE(waitUntil([&] { return gridIds(*view).size() == 15; }));
    EXPECT_EQ(view->selectedCount(), 5);
    view->toggle(QStringLiteral("p3"));
    EXPECT_EQ(view->selectedCount(), 4);
    view->deselectAll();
    EXPECT_EQ(view->selectedCount(), 0);
}

TEST_F(EventScreens, PrintingTheSelectionSendsItInOrderWithCopiesQrAndOverridesThenClearsIt) {
    // Colours tell the photos apart on paper; the square photo would match 5x5 but the
    // event overrides it to 4x6 portrait.
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan,
                              Qt::magenta, Qt::gray, Qt::darkRed, Qt::darkGreen, Qt::darkBlue,
                              Qt::darkYellow, Qt::darkCyan};
    for (int i = 0; i < 12; ++i)
        station.addPhoto(QStringLiteral("EV"), QStringLiteral("p%1").arg(i), 150, 150, colours[i]);
    station.photos().setSizeOverride(QStringLiteral("EV"), QStringLiteral("150x150"), QStringLiteral("1200x1800"));
    QrConfig qr = station.print().qrConfig.value();
    qr.enabled = true;
    qr.mode = QrMode::ask;
    station.print().qrConfig.set(qr);
    QStringList notices;
    QObject::connect(&station.print(), &PrintController::onMessage,
                     [&](const QString &message, bool) { notices << message; });

    auto view = openView(QStringLiteral("EV"));
    view->toggle(QStringLiteral("p10")); // page 1
    view->changePage(1, 10);
    ASSERT_TRUE(waitUntil([&] { return gridIds(*view).size() == 2; }));
    view->toggle(QStringLiteral("p0")); // page 2
    view->toggle(QStringLiteral("p1"));

    DialogService &dialogs = station.dialogs();
    // Cancelled copies: nothing printed, the selection stays.
    dialogs.script(event_dialogs::copies, QVariant());
    await(view->printFlow(std::nullopt));
    EXPECT_TRUE(station.prints.isEmpty());
    EXPECT_EQ(view->selectedCount(), 3);

    dialogs.script(event_dialogs::copies, 3);
    dialogs.script(event_dialogs::includeQr, true);
    await(view->printFlow(std::nullopt));
    ASSERT_EQ(station.prints.size(), 3);
    const QColor expected[] = {colours[10], colours[0], colours[1]};
    for (int i = 0; i < 3; ++i) {
        const PrintCall &call = station.prints[i];
        EXPECT_EQ(call.copies(), 3) << i;
        EXPECT_EQ(call.size(), QStringLiteral("1")) << i; // the override's 4x6, not 5x5
        ASSERT_FALSE(call.image.isNull()) << i;
        const QColor c = centre(call.image);
        EXPECT_LT(std::abs(c.red() - expected[i].red()) + std::abs(c.green() - expected[i].green()) +
                      std::abs(c.blue() - expected[i].blue()),
                  60)
            << i;
        // The QR code sits in the bottom-right corner: its modules are black or white.
        const QImage &img = call.image;
        const int side = std::min(img.width(), img.height());
        bool monochrome = false;
        for (int dx = 0; dx < side / 10 && !monochrome; dx += 2) {
            const QColor p = img.pixelColor(img.width() - side * 3 / 100 - dx - 2, img.height() - side * 3 / 100 - 2);
            monochrome = p.saturation() < 40 && (p.value() < 60 || p.value() > 200);
        }
        EXPECT_TRUE(monochrome) << "no QR code on print " << i;
    }
    EXPECT_EQ(view->selectedCount(), 0);
    EXPECT_TRUE(notices.contains(QStringLiteral("Sent 3 photos to printer"))) << notices.join('|').toStdString();
    EXPECT_EQ(dialogs.opened().count(event_dialogs::includeQr), 1); // one prompt per print action

    // A tile's print: the same photo again (manual prints have no duplicate guard), and the
    // selection is left as it is.
    view->toggle(QStringLiteral("p1"));
    dialogs.script(event_dialogs::copies, 1);
    dialogs.script(event_dialogs::includeQr, false);
    await(view->printFlow(*station.photos().getPhoto(QStringLiteral("p0"))));
    EXPECT_EQ(station.prints.size(), 4);
    EXPECT_EQ(fileIdsOf(view->selection()), QStringList{"p1"});
}

TEST_F(EventScreens, AFailedPrintIsReportedAsAFailureAndStillClearsTheSelection) {
    station.addPhoto(QStringLiteral("EV"), QStringLiteral("p0"), 120, 180);
    station.addPhoto(QStringLiteral("EV"), QStringLiteral("p1"), 120, 180);
    QStringList notices;
    QObject::connect(&station.print(), &PrintController::onMessage, [&](const QString &message, bool isError) {
        notices << (isError ? QStringLiteral("error: ") : QString()) + message;
    });
    auto view = openView(QStringLiteral("EV"));
    view->selectPage();
    station.failPrints = true;
    station.dialogs().script(event_dialogs::copies, 2);
    await(view->printFlow(std::nullopt));
    EXPECT_EQ(view->selectedCount(), 0);
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_TRUE(notices.first().startsWith(QStringLiteral("error: Print failed"))) << notices.join('|').toStdString();
    // Nothing was sent, so nothing claims it was.
    for (const QString &notice : notices)
        EXPECT_FALSE(notice.contains(QStringLiteral("Sent "))) << notice.toStdString();
}

TEST_F(EventScreens, DeletingPhotosDropsThemFromTheSelection) {
    for (int i = 0; i < 4; ++i)
        station.addPhoto(QStringLiteral("EV"), QStringLiteral("p%1").arg(i), 40, 30);
    auto view = openView(QStringLiteral("EV"));
    view->toggle(QStringLiteral("p3"));
    view->toggle(QStringLiteral("p2"));

    station.dialogs().script(DialogService::confirmDelete, QStringLiteral("Cancel"));
    await(view->deleteFlow(*station.photos().getPhoto(QStringLiteral("p3"))));
    EXPECT_EQ(view->photosCount(), 4);

    station.dialogs().script(DialogService::confirmDelete, QStringLiteral("Delete"));
    await(view->deleteFlow(*station.photos().getPhoto(QStringLiteral("p3"))));
    ASSERT_TRUE(waitUntil([&] { return view->photosCount() == 3; }));
    EXPECT_EQ(fileIdsOf(view->selection()), QStringList{"p2"});

    view->toggle(QStringLiteral("p1"));
    station.dialogs().script(DialogService::confirmDelete, QStringLiteral("Delete"));
    await(view->deleteFlow(std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return view->photosCount() == 1; }));
    EXPECT_EQ(view->selectedCount(), 0);
    EXPECT_EQ(gridIds(*view), QStringList{"p0"});
}

TEST_F(EventScreens, DebugSearchFiltersTheLoadedPageOnly) {
    Photo a = station.addPhoto(QStringLiteral("EV"), QStringLiteral("a"), 40, 30);
    station.addPhoto(QStringLiteral("EV"), QStringLiteral("b"), 40, 30);
    a.emails = {QStringLiteral("jane.doe@example.com")};
    a.phones = {QStringLiteral("+1 555 0100")};
    station.database().store(PhotoController::photoStore).put(QStringLiteral("a"), a.toMap());
    station.photos().get(QStringLiteral("EV"), 10, 0);
    auto view = openView(QStringLiteral("EV"));
    view->applySearch(QStringLiteral("  JANE.DOE "));
    EXPECT_EQ(gridIds(*view), QStringList{"a"});
    EXPECT_EQ(view->photosCount(), 2);
    view->applySearch(QStringLiteral("nobody"));
    EXPECT_EQ(gridIds(*view), QStringList{});
    EXPECT_EQ(view->noMatchText(), QStringLiteral("No photos match \"nobody\""));
    view->clearSearch();
    EXPECT_EQ(gridIds(*view).size(), 2);
}

TEST_F(EventScreens, RefreshRewindsTheCursorHalfAnHourWithoutAutoPrint) {
    auto view = openView(QStringLiteral("EV"));
    EXPECT_FALSE(view->watched());
    station.api().toggleWatchingEvent(QStringLiteral("EV"));
    EXPECT_TRUE(view->watched()); // the button shows without reopening the view
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    clock_now::set([now] { return now; });
    station.dialogs().script(event_dialogs::refreshing, true);
    view->refresh();
    const auto record = station.database().store(PhotoController::cloudStore).get(QStringLiteral("EV"));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ((*record)["timestamp"], iso_time::formatUtcMicros((now.toMSecsSinceEpoch() - 1'800'000) * 1000).toStdString());
    EXPECT_EQ((*record)["autoprintNextBatch"], false);
}

TEST_F(EventScreens, SizeOverrideRowsFollowTheStoreAndTheirSubDialogRules) {
    station.addPhoto(QStringLiteral("EV"), QStringLiteral("a"), 180, 120);
    station.addPhoto(QStringLiteral("EV"), QStringLiteral("b"), 120, 180);
    SizeOverrideBackend dialog;
    dialog.setScope(station.scope.get());
    dialog.setEventcode(QStringLiteral("EV"));
    dialog.componentComplete();
    EXPECT_FALSE(dialog.loading());
    ASSERT_EQ(dialog.rows().size(), 2);
    EXPECT_FALSE(dialog.hasOverrides());

    dialog.setOverride(QStringLiteral("180x120"),
                       SizeOverrideBackend::buildSpoofResult(6, false, {}, {}, true)); // "6x4 @ 300dpi" turned
    EXPECT_EQ(dialog.rows()[1].toMap().value("subtitle").toString(), QStringLiteral("Spoofed to: 1800x1200 (rotated)"));
    EXPECT_EQ(dialog.rows()[0].toMap().value("subtitle").toString(), QStringLiteral("No override"));
    // A zero dimension is refused by the controller: the row stays as it was.
    dialog.setOverride(QStringLiteral("120x180"), QStringLiteral("0x1200"));
    EXPECT_FALSE(dialog.rows()[0].toMap().value("hasOverride").toBool());
    // An override of a size no photo has yet is not listed but counts for "Clear All".
    dialog.removeOverride(QStringLiteral("180x120"));
    EXPECT_FALSE(dialog.hasOverrides());
    dialog.setOverride(QStringLiteral("999x999"), QStringLiteral("1200x1800"));
    EXPECT_TRUE(dialog.hasOverrides());
    EXPECT_EQ(dialog.rows().size(), 2);
    dialog.clearAll();
    EXPECT_FALSE(dialog.hasOverrides());

    const struct {
        int preset;
        bool custom;
        const char *w, *h;
        bool rotate;
        const char *result;
    } picks[] = {{0, false, "", "", false, "1800x1200"}, {6, false, "", "", false, "1800x1200"},
                 {1, false, "", "", true, "1200x1800:r"}, {-1, false, "", "", true, ""},
                 {-1, true, "1800", "", false, ""},      {-1, true, " 01800 ", "1200", true, "1800x1200:r"},
                 {-1, true, "000", "01200", false, "0x1200"}};
    for (const auto &p : picks)
        EXPECT_EQ(SizeOverrideBackend::buildSpoofResult(p.preset, p.custom, QString::fromLatin1(p.w),
                                                        QString::fromLatin1(p.h), p.rotate),
                  QString::fromLatin1(p.result));
    EXPECT_EQ(SizeOverrideBackend::customOverride("1500", "1000", "1800", " 1200 "),
              (QStringList{"1500x1000", "1800x1200"}));
    EXPECT_TRUE(SizeOverrideBackend::customOverride("1500", "", "1800", "1200").isEmpty());
}

TEST(CopiesPrompt, PrintTakesAWholeNumberUpToWhatAPrintJobTakes) {
    using K = event_dialogs::CopiesEntry;
    const struct {
        const char *text;
        K::Kind kind;
        int value;
    } cases[] = {{"1", K::number, 1},      {"12", K::number, 12},     {"007", K::number, 7},
                 {"999", K::number, 999},  {"000999", K::number, 999},
                 {"1000", K::tooMany, 0},  {"2147483647", K::tooMany, 0}, {"2147483648", K::tooMany, 0},
                 {"99999999999999999999999", K::tooMany, 0},
                 {"", K::none, 0},         {"0", K::keepOpen, 0},     {"000", K::keepOpen, 0},
                 {"00000000000000000000000", K::keepOpen, 0},
                 {"-3", K::none, 0},       {"4x", K::none, 0},        {" 5", K::none, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const K entry = event_dialogs::readCopies(QString::fromLatin1(c.text));
        EXPECT_EQ(entry.kind, c.kind);
        EXPECT_EQ(entry.value, c.value);
    }
}

TEST_F(EventScreens, OutsideAddressesReportOnlyALauncherError) {
    auto view = openView(QStringLiteral("EV"));
    NoticeCenter &notices = *station.scope->notices();
    view->openSlideshow();
    view->openGallery();
    ASSERT_EQ(station.launched.size(), 2);
    EXPECT_EQ(station.launched[0].toString(), EventPhotosBackend::slideshowLoginUrl);
    EXPECT_TRUE(station.launched[1].toString().endsWith(QStringLiteral("/events/EV/gallery")));
    EXPECT_TRUE(notices.snackBar().isEmpty());

    station.launcherWorks = false;
    view->openSlideshow();
    view->openGallery();
    view->openFolder(); // the folder reports nothing
    EXPECT_EQ(drainSnackBars(notices), (QStringList{"Could not open slideshow", "Could not open gallery"}));
}

TEST_F(EventScreens, OpeningAnEventsSettingsBuildsOnlyTheSettingsPage) {
    ShellBackend shell;
    shell.setScope(station.scope.get());
    shell.componentComplete();
    QStringList pages;
    QObject::connect(&shell, &ShellBackend::pageChanged, [&] { pages << shell.page() + QLatin1Char(' ') + shell.pageKey(); });
    NavigationController &nav = *station.scope->navigationController();
    const QVariantMap a{{QStringLiteral("eventcode"), QStringLiteral("A")}, {QStringLiteral("name"), QStringLiteral("A")}};
    const QVariantMap b{{QStringLiteral("eventcode"), QStringLiteral("B")}, {QStringLiteral("name"), QStringLiteral("B")}};
    nav.openEvent(a, QStringLiteral("settings"));
    nav.openEvent(b, QStringLiteral("settings"));
    nav.openEvent(b, QStringLiteral("photos"));
    nav.goBack();
    nav.goBack();
    EXPECT_EQ(pages, (QStringList{"EventSettingsDestination A-settings-dest", "EventSettingsDestination B-settings-dest",
                                  "EventPhotosDestination B-view", "EventSettingsDestination B-settings-dest",
                                  "EventSettingsDestination A-settings-dest"}));
}

} // namespace
