// The guest kiosk's rules through its backend over a started station: real SQLite with
// photos of two events (some without a file), the print road on a recording printing
// channel, scripted dialogs, short timers and a recording window manager.
#include "kiosk_test_support.h"

#include "controllers/devices_controller.h"
#include "ui/kiosk/kiosk_dialogs.h"

#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kiosk_test;
using testing_support::waitUntil;
using testing_support::await;

namespace {

class KioskScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Oldest first: "b2" is the newest photo.
        a1 = s.addPhoto(QStringLiteral("EVA"), QStringLiteral("a1"), 1200, 1800);
        b1 = s.addPhoto(QStringLiteral("EVB"), QStringLiteral("b1"), 1200, 1800);
        a2 = s.addPhoto(QStringLiteral("EVA"), QStringLiteral("a2"), 1200, 1800);
        b2 = s.addPhoto(QStringLiteral("EVB"), QStringLiteral("b2"), 1200, 1800);
        // A newer record without a file is never listed.
        Photo pathless = a2;
        pathless.id = pathless.fileId = QStringLiteral("nofile");
        pathless.path.reset();
        pathless.timestamp = b2.timestamp + 1000;
        s.database().store(PhotoController::photoStore).put(pathless.fileId, pathless.toMap());
    }
    void TearDown() override { backend.reset(); }

    // Opens the kiosk: kioskActive, then the first frame and its load.
    KioskScreenBackend &open() {
        backend = std::make_unique<KioskScreenBackend>();
        backend->setScope(s.scope.get());
        backend->componentComplete();
        backend->firstFrameDrawn();
        waitLoaded();
        return *backend;
    }
    // Waits for the next applied load.
    void waitLoaded() {
        QSignalSpy loaded(backend.get(), &KioskScreenBackend::photosLoaded);
        ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
    }
    QStringList listed() const {
        QStringList ids;
        for (const KioskPhoto &photo : backend->photoList().rows())
            ids << photo->id;
        return ids;
    }
    void touch(qreal x = 500, qreal y = 400, int id = 1) {
        backend->pointerDown(id, x, y);
        backend->pointerEnd(id);
    }
    PrintController &print() { return s.print(); }

    KioskStation k;
    screens_test::Station &s = k.station;
    Photo a1, b1, a2, b2;
    std::unique_ptr<KioskScreenBackend> backend;
};

TEST_F(KioskScreenTest, StaysIdleUntilTheFirstTouchThenWakesByTheSlideshowSetting) {
    for (const bool slideshow : {true, false}) {
        SCOPED_TRACE(slideshow);
        print().kioskSlideshowEnabled.set(slideshow);
        open();
        EXPECT_TRUE(s.scope->kioskActive());
        EXPECT_EQ(backend->stateName(), "idle");
        EXPECT_TRUE(backend->hintShown());
        EXPECT_FALSE(backend->inactivityTimerActive());
        EXPECT_TRUE(backend->reloadTimerActive());
        touch();
        EXPECT_EQ(backend->stateName(), slideshow ? "slideshow" : "gallery");
        EXPECT_FALSE(backend->hintShown());
        EXPECT_TRUE(backend->inactivityTimerActive());
        backend.reset();
        EXPECT_FALSE(s.scope->kioskActive());
    }
}

TEST_F(KioskScreenTest, ATouchWithoutPhotosOnlyHidesTheHint) {
    s.database().store(PhotoController::photoStore).clear();
    open();
    touch();
    EXPECT_EQ(backend->stateName(), "idle");
    EXPECT_FALSE(backend->hintShown());
    EXPECT_TRUE(backend->inactivityTimerActive());
}

TEST_F(KioskScreenTest, LoadsNewestFirstFromTheChosenSourceOnly) {
    struct Case {
        KioskPhotoSource source;
        std::optional<QString> code;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {KioskPhotoSource::allEvents, QStringLiteral("EVA"), {"b2", "a2", "b1", "a1"}},
        {KioskPhotoSource::selectedEvent, QStringLiteral("EVA"), {"a2", "a1"}},
        {KioskPhotoSource::selectedEvent, QStringLiteral("NOPE"), {}},
        {KioskPhotoSource::selectedEvent, std::nullopt, {}},
        {KioskPhotoSource::selectedEvent, QString(), {}},
    };
    open();
    touch();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.value_or("<none>").toStdString());
        print().kioskPhotoSource.set(c.source);
        print().kioskSelectedEventcode.set(c.code);
        backend->loadPhotos();
        waitLoaded();
        EXPECT_EQ(listed(), c.expected);
        // An empty list in the slideshow falls back to idle.
        EXPECT_EQ(backend->stateName(), c.expected.isEmpty() ? "idle" : "slideshow");
        if (backend->state() == KioskState::idle)
            touch();
    }
}

TEST_F(KioskScreenTest, ReusesTheLastListUntilTheStoreOrTheSourceChanges) {
    open();
    const int loads = backend->loadsStarted();
    backend->loadPhotos();
    waitLoaded();
    EXPECT_EQ(backend->loadsStarted(), loads);

    const Photo a3 = s.addPhoto(QStringLiteral("EVA"), QStringLiteral("a3"), 1200, 1800);
    backend->loadPhotos();
    waitLoaded();
    EXPECT_EQ(backend->loadsStarted(), loads + 1);
    EXPECT_EQ(listed().value(0), "a3");

    print().kioskPhotoSource.set(KioskPhotoSource::selectedEvent);
    print().kioskSelectedEventcode.set(QStringLiteral("EVB"));
    backend->loadPhotos();
    waitLoaded();
    EXPECT_EQ(backend->loadsStarted(), loads + 2);
    EXPECT_EQ(listed(), (QStringList{"b2", "b1"}));
}

TEST_F(KioskScreenTest, ANewPhotoIsOneInsertedRowAndTheOthersStay) {
    open();
    QSignalSpy inserted(&backend->photoList(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&backend->photoList(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&backend->photoList(), &QAbstractItemModel::modelReset);
    s.addPhoto(QStringLiteral("EVB"), QStringLiteral("b3"), 1200, 1800);
    backend->loadPhotos();
    waitLoaded();
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(reset.count(), 0);
}

// After changes to the store, the reloaded list is what a kiosk opened now would list, and
// the reload read only the changed records.
TEST_F(KioskScreenTest, AReloadReadsOnlyTheChangedRecordsAndListsWhatAFullLoadDoes) {
    Store store = s.database().store(PhotoController::photoStore);
    const qint64 t = b2.timestamp;
    auto record = [&](const QString &id, const QString &event, std::optional<qint64> timestamp,
                      std::optional<QString> path = QStringLiteral("/photos/p.jpg")) {
        Photo photo = a1;
        photo.id = photo.fileId = id;
        photo.eventcode = event;
        photo.path = path;
        nlohmann::ordered_json map = photo.toMap();
        if (timestamp)
            map["timestamp"] = *timestamp;
        else
            map.erase("timestamp");
        return map;
    };
    auto put = [&](const QString &id, const QString &event, std::optional<qint64> timestamp,
                   std::optional<QString> path = QStringLiteral("/photos/p.jpg")) {
        store.put(id, record(id, event, timestamp, path));
    };
    struct Step {
        const char *what;
        int records; // how many records the step writes or deletes
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"a new photo at the front", 1, [&] { put("n1", "EVA", t + 10); }},
        {"photos tied on time with one listed, ordered by their keys' bytes", 4,
         [&] {
             s.database().transaction([&] {
                 for (const QString &id : {QStringLiteral("t-b"), QStringLiteral("t-a"), QStringLiteral("t-\uFF5A"),
                                           QStringLiteral("t-\U0001F600")})
                     put(id, "EVA", a2.timestamp);
             });
         }},
        {"an old photo at the back and one without a time after it", 2,
         [&] {
             put("old", "EVB", 1);
             put("notime", "EVA", std::nullopt);
         }},
        {"one deleted, one moved to the front, one losing its file, one gaining it", 4,
         [&] {
             s.database().transaction([&] {
                 store.remove(QStringLiteral("b1"));
                 put("a1", "EVA", t + 100, a1.path);
                 put("a2", "EVA", a2.timestamp, std::nullopt);
                 put("nofile", "EVA", t + 1000);
             });
         }},
        {"added and deleted in one go, and the other way round", 2,
         [&] {
             put("gone", "EVA", t + 5);
             store.remove(QStringLiteral("gone"));
             store.remove(QStringLiteral("old"));
             put("old", "EVA", 2);
         }},
        {"a photo moving to the other event", 1, [&] { put("n1", "EVB", t + 10); }},
    };
    using Rows = std::vector<std::tuple<QString, QString, QString, qint64>>;
    auto rowsOf = [](const KioskScreenBackend &kiosk) {
        Rows rows;
        for (const KioskPhoto &photo : const_cast<KioskScreenBackend &>(kiosk).photoList().rows())
            rows.emplace_back(photo->id, photo->eventcode, photo->path.value_or(QString()), photo->timestamp);
        return rows;
    };
    for (const std::optional<QString> &event : {std::optional<QString>(), std::optional<QString>("EVA")}) {
        SCOPED_TRACE(event.value_or("all events").toStdString());
        store.clear();
        for (const Photo &photo : {a1, b1, a2, b2})
            store.put(photo.fileId, photo.toMap());
        print().kioskPhotoSource.set(event ? KioskPhotoSource::selectedEvent : KioskPhotoSource::allEvents);
        print().kioskSelectedEventcode.set(event);
        open();
        for (const Step &step : steps) {
            SCOPED_TRACE(step.what);
            step.change();
            KioskScreenBackend fresh;
            fresh.setScope(s.scope.get());
            fresh.componentComplete();
            await(fresh.loadPhotos());
            const Rows expected = rowsOf(fresh);
            backend->loadPhotos();
            ASSERT_TRUE(waitUntil([&] { return rowsOf(*backend) == expected; })) << listed().join(',').toStdString();
            EXPECT_LE(backend->lastLoadRead(), step.records);
        }
    }
    // The ties: by key as the store orders them (UTF-8 bytes, so U+FF5A before U+1F600).
    const QStringList all = listed();
    EXPECT_LT(all.indexOf("t-a"), all.indexOf("t-b"));
    EXPECT_LT(all.indexOf("t-\uFF5A"), all.indexOf("t-\U0001F600"));
}

TEST_F(KioskScreenTest, AnUnreadableRecordLeavesTheListAsItWas) {
    open();
    nlohmann::ordered_json broken = b2.toMap();
    broken["copies"] = "three";
    broken["id"] = "broken";
    s.database().store(PhotoController::photoStore).put(QStringLiteral("broken"), broken);
    backend->loadPhotos();
    ASSERT_TRUE(waitUntil([&] { return backend->loadsStarted() >= 2; }));
    QCoreApplication::processEvents();
    // The next tick tries again; meanwhile the list is the last good one.
    EXPECT_EQ(listed(), (QStringList{"b2", "a2", "b1", "a1"}));
}

TEST_F(KioskScreenTest, APreviewSurvivesTheListEmptying) {
    open();
    touch();
    backend->selectPhoto(QStringLiteral("a2"));
    EXPECT_EQ(backend->viewKey(), "preview-a2");
    s.database().store(PhotoController::photoStore).clear();
    backend->loadPhotos();
    waitLoaded();
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(backend->stateName(), "preview");
    backend->previewBack();
    EXPECT_EQ(backend->stateName(), "gallery");
    EXPECT_TRUE(backend->selected().has_value()); // kept, no longer shown
}

TEST_F(KioskScreenTest, ViewsMoveAsTheGuestDoes) {
    open();
    touch();
    backend->tapSlideshow();
    EXPECT_EQ(backend->stateName(), "gallery");
    backend->galleryBack();
    EXPECT_EQ(backend->stateName(), "slideshow");
    backend->tapSlideshow();
    backend->selectPhoto(QStringLiteral("unknown"));
    EXPECT_EQ(backend->stateName(), "gallery");
    backend->selectPhoto(QStringLiteral("b1"));
    EXPECT_EQ(backend->viewKey(), "preview-b1");
    // The gallery offers no way back while the slideshow is off.
    backend->previewBack();
    print().kioskSlideshowEnabled.set(false);
    backend->galleryBack();
    EXPECT_EQ(backend->stateName(), "gallery");
}

TEST_F(KioskScreenTest, TheInactivityTimeoutReturnsToIdleAndForgetsThePhoto) {
    print().kioskInactivityTimeout.set(15);
    print().kioskSlideshowEnabled.set(false); // the timeout applies all the same
    open();
    touch();
    backend->selectPhoto(QStringLiteral("a1"));
    ASSERT_TRUE(waitUntil([&] { return backend->state() == KioskState::idle; }));
    EXPECT_FALSE(backend->selected().has_value());
    EXPECT_FALSE(backend->inactivityTimerActive());
}

TEST_F(KioskScreenTest, TwoFingersHeldOpenTheKeypadWithThePointersCleared) {
    open();
    backend->pointerDown(1, 100, 100);
    backend->pointerDown(2, 300, 300);
    EXPECT_TRUE(backend->holdShown());
    EXPECT_EQ(backend->holdCentre(), QPointF(200, 200));
    backend->pointerDown(3, 900, 900); // a third finger changes nothing
    EXPECT_EQ(backend->holdCentre(), QPointF(200, 200));
    ASSERT_TRUE(waitUntil([&] { return s.dialogs().opened().contains(kiosk_dialogs::pin); }));
    EXPECT_FALSE(backend->holdShown());
    EXPECT_DOUBLE_EQ(backend->holdProgress(), 0.0);
    // The pointers were forgotten: the fingers still down start nothing when one lifts.
    backend->pointerEnd(3);
    EXPECT_FALSE(backend->holdShown());
    s.dialogs().dispose();
}

TEST_F(KioskScreenTest, LiftingToOneFingerResetsTheHoldAtOnce) {
    open();
    backend->pointerDown(1, 100, 100);
    backend->pointerDown(2, 300, 300);
    backend->pointerEnd(1);
    EXPECT_FALSE(backend->holdShown());
    EXPECT_DOUBLE_EQ(backend->holdProgress(), 0.0);
    QTest::qWait(300); // longer than the hold: nothing may complete
    EXPECT_FALSE(s.dialogs().opened().contains(kiosk_dialogs::pin));
}

TEST_F(KioskScreenTest, ThePinDecidesWhetherTheKioskCloses) {
    struct Case {
        QVariant answer;
        bool closes;
    };
    for (const Case &c : {Case{true, true}, Case{false, false}, Case{QVariant(), false}}) {
        SCOPED_TRACE(c.answer.toString().toStdString());
        k.windows->calls.clear();
        open();
        touch();
        QSignalSpy closed(backend.get(), &KioskScreenBackend::closeRequested);
        s.dialogs().script(kiosk_dialogs::pin, c.answer);
        await(backend->showExitDialog());
        EXPECT_EQ(closed.count(), c.closes ? 1 : 0);
        EXPECT_EQ(backend->isOpen(), !c.closes);
        EXPECT_EQ(s.scope->kioskActive(), !c.closes);
        EXPECT_EQ(k.windows->calls, c.closes ? QStringList{"normal"} : QStringList{});
        EXPECT_EQ(backend->stateName(), "slideshow");
        backend.reset();
    }
}

TEST_F(KioskScreenTest, FullScreenIsOffBeforeTheKioskCloses) {
    open();
    k.windows->hold = true;
    QSignalSpy closed(backend.get(), &KioskScreenBackend::closeRequested);
    s.dialogs().script(kiosk_dialogs::pin, true);
    backend->exitCornerLongPressed();
    ASSERT_TRUE(waitUntil([&] { return k.windows->calls == QStringList{"normal"}; }));
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(s.scope->kioskActive());
    k.windows->release();
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
    EXPECT_FALSE(s.scope->kioskActive());
    EXPECT_FALSE(backend->reloadTimerActive());
    EXPECT_FALSE(backend->inactivityTimerActive());
}

TEST_F(KioskScreenTest, PrintThenCancelPrintsNothingAndRearmsTheTimer) {
    open();
    touch();
    backend->selectPhoto(QStringLiteral("a1"));
    s.dialogs().script(kiosk_dialogs::copies, QVariant());
    await(backend->handlePrint(*backend->selected()));
    EXPECT_TRUE(s.prints.isEmpty());
    EXPECT_EQ(backend->viewKey(), "preview-a1");
    EXPECT_FALSE(backend->printing());
    EXPECT_TRUE(backend->inactivityTimerActive());
}

TEST_F(KioskScreenTest, PrintSendsOnePhotoWithItsCopiesAndTheEventsOverridesAndReturnsAtOnce) {
    for (const bool slideshow : {true, false}) {
        SCOPED_TRACE(slideshow);
        s.prints.clear();
        print().kioskSlideshowEnabled.set(slideshow);
        // The event's photos print as 5x5 (code 3) instead of 4x6.
        s.photos().setSizeOverride(QStringLiteral("EVB"), QStringLiteral("1200x1800"), QStringLiteral("1500x1500"));
        open();
        touch();
        backend->selectPhoto(QStringLiteral("b1"));
        int printsWhenBack = -1;
        QObject::connect(backend.get(), &KioskScreenBackend::stateChanged, backend.get(), [&] {
            if (printsWhenBack < 0)
                printsWhenBack = int(s.prints.size());
        });
        QStringList notices;
        QObject::connect(&print(), &PrintController::onMessage, backend.get(),
                         [&](const QString &message, bool) { notices << message; });
        s.dialogs().script(kiosk_dialogs::copies, 3);
        backend->printSelected();
        EXPECT_TRUE(backend->printing());
        EXPECT_EQ(printsWhenBack, 0); // back at the photos before the print
        EXPECT_EQ(backend->stateName(), slideshow ? "slideshow" : "gallery");
        EXPECT_FALSE(backend->selected().has_value());
        ASSERT_TRUE(waitUntil([&] { return !backend->printing(); }));
        ASSERT_EQ(s.prints.size(), 1);
        EXPECT_EQ(s.prints.front().copies(), 3);
        EXPECT_EQ(s.prints.front().size(), "3");
        EXPECT_EQ(notices, QStringList{"Sent 1 photo to printer"});
        EXPECT_TRUE(backend->inactivityTimerActive());
        backend.reset();
    }
}

TEST_F(KioskScreenTest, AFailedPrintIsIgnoredAndASecondPrintWhilePrintingAsksNothing) {
    open();
    touch();
    backend->selectPhoto(QStringLiteral("a1"));
    const Photo photo = *backend->selected();
    // The first prompt stays open (no window answers it).
    backend->handlePrint(photo);
    EXPECT_TRUE(backend->printing());
    await(backend->handlePrint(photo));
    EXPECT_EQ(s.dialogs().opened().count(kiosk_dialogs::copies), 1);
    EXPECT_EQ(s.dialogs().pendingCount(), 1);
    s.dialogs().dispose(); // the prompt goes without an answer
    ASSERT_TRUE(waitUntil([&] { return !backend->printing(); }));

    s.failPrints = true;
    s.dialogs().script(kiosk_dialogs::copies, 2);
    await(backend->handlePrint(photo));
    EXPECT_EQ(s.prints.size(), 1);
    EXPECT_FALSE(backend->printing());
    EXPECT_TRUE(backend->inactivityTimerActive());
}

TEST_F(KioskScreenTest, NothingChangesAfterTheClose) {
    open();
    touch();
    backend->selectPhoto(QStringLiteral("a2"));
    int copiesRequest = 0;
    QObject::connect(&s.dialogs(), &DialogService::requested, backend.get(),
                     [&](int id, const QString &kind, const QVariantMap &) {
                         if (kind == kiosk_dialogs::copies)
                             copiesRequest = id;
                     });
    backend->printSelected(); // the copies prompt stays open
    ASSERT_NE(copiesRequest, 0);
    QSignalSpy states(backend.get(), &KioskScreenBackend::stateChanged);
    s.dialogs().script(kiosk_dialogs::pin, true);
    await(backend->showExitDialog());
    ASSERT_FALSE(backend->isOpen());
    EXPECT_FALSE(s.scope->kioskActive());
    EXPECT_FALSE(backend->reloadTimerActive());
    EXPECT_FALSE(backend->inactivityTimerActive());

    // The late answers: 3 copies, a load, the timers, a touch.
    s.dialogs().complete(copiesRequest, 3);
    QCoreApplication::processEvents();
    s.addPhoto(QStringLiteral("EVA"), QStringLiteral("late"), 1200, 1800);
    backend->loadPhotos();
    backend->pointerDown(1, 10, 10);
    backend->pointerDown(2, 20, 20);
    QTest::qWait(300);
    EXPECT_TRUE(s.prints.isEmpty());
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(backend->viewKey(), "preview-a2");
    EXPECT_FALSE(listed().contains("late"));
    EXPECT_FALSE(s.scope->kioskActive());
}

TEST_F(KioskScreenTest, GoingAwayDuringALoadIsSafe) {
    open();
    s.addPhoto(QStringLiteral("EVA"), QStringLiteral("a9"), 1200, 1800);
    backend->loadPhotos();
    backend.reset();
    QTest::qWait(100);
    EXPECT_FALSE(s.scope->kioskActive());
}

TEST_F(KioskScreenTest, ThePressThatWakesTheKioskOnlyWakesIt) {
    open();
    // A press and a finger that joins it: the view they opened takes no input until both
    // have lifted, and again only after the last release has gone by.
    backend->pointerDown(1, 500, 400);
    EXPECT_EQ(backend->stateName(), "slideshow");
    EXPECT_TRUE(backend->waking());
    backend->pointerDown(2, 520, 420);
    backend->pointerEnd(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(backend->waking());
    backend->pointerEnd(2);
    EXPECT_TRUE(backend->waking());
    ASSERT_TRUE(waitUntil([&] { return !backend->waking(); }));
    // The next press acts: it wakes nothing.
    backend->pointerDown(3, 500, 400);
    EXPECT_FALSE(backend->waking());
    backend->pointerEnd(3);

    // A press whose release was lost (it went to another window) does not keep the views
    // still: the same pointer's next press is a new one.
    print().kioskInactivityTimeout.set(1);
    ASSERT_TRUE(waitUntil([&] { return backend->state() == KioskState::idle; }));
    backend->pointerDown(-1, 10, 10);
    EXPECT_TRUE(backend->waking());
    backend->pointerDown(-1, 10, 10);
    EXPECT_FALSE(backend->waking());
}

// Each view that comes in settles for a moment, from the change that shows it; a change
// that shows the same view again starts nothing.
TEST_F(KioskScreenTest, EachViewComingInSettlesForAMoment) {
    print().kioskInactivityTimeout.set(1000); // the views stay while the test looks
    open();
    QSignalSpy changes(backend.get(), &KioskScreenBackend::settlingChanged);
    EXPECT_FALSE(backend->settling());
    const auto settles = [&](const char *what) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(backend->settling());
        ASSERT_TRUE(waitUntil([&] { return !backend->settling(); }));
    };
    backend->pointerDown(1, 500, 400);
    backend->pointerEnd(1);
    settles("the slideshow the first touch opens");
    backend->tapSlideshow();
    settles("the gallery");
    backend->selectPhoto(QStringLiteral("a2"));
    settles("the preview");
    backend->previewBack();
    settles("the gallery again");
    EXPECT_EQ(changes.count(), 8); // on and off, four times

    // A reload that leaves the gallery shown is no new view.
    s.addPhoto(QStringLiteral("EVA"), QStringLiteral("a9"), 1200, 1800);
    await(backend->loadPhotos());
    EXPECT_EQ(backend->stateName(), "gallery");
    EXPECT_FALSE(backend->settling());
    EXPECT_EQ(changes.count(), 8);
}

TEST_F(KioskScreenTest, TheTappedPhotoIsTheOneItsRecordHolds) {
    // Two sources sent a photo with one id: "b1" of EVB (red) and a newer one of EVA (blue).
    Store store = s.database().store(PhotoController::photoStore);
    Photo twin = s.addPhoto(QStringLiteral("EVA"), QStringLiteral("twin"), 1200, 1800, Qt::blue);
    store.remove(QStringLiteral("twin"));
    twin.id = b1.id;
    twin.fileId = QStringLiteral("badge-b1");
    store.put(twin.fileId, twin.toMap());
    open();
    touch();
    backend->tapSlideshow();
    ASSERT_EQ(listed().count(QStringLiteral("b1")), 2);
    for (const auto &[key, path] : {std::pair{b1.fileId, *b1.path}, std::pair{twin.fileId, *twin.path}}) {
        SCOPED_TRACE(key.toStdString());
        backend->selectPhoto(key);
        ASSERT_EQ(backend->state(), KioskState::preview);
        EXPECT_EQ(backend->selectedPhoto().value(QStringLiteral("path")).toString(), path);
        backend->previewBack();
    }
    s.prints.clear();
    backend->selectPhoto(b1.fileId);
    s.dialogs().script(kiosk_dialogs::copies, 1);
    backend->printSelected();
    ASSERT_TRUE(waitUntil([&] { return !backend->printing(); }));
    ASSERT_EQ(s.prints.size(), 1);
    const QImage &printed = s.prints.front().image;
    const QColor centre = printed.pixelColor(printed.width() / 2, printed.height() / 2);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.blue(), 80);
}

TEST_F(KioskScreenTest, OneKeypadAtATimeAndAHoldStopsWhenADialogOpens) {
    open();
    QList<int> keypads;
    QObject::connect(&s.dialogs(), &DialogService::requested, backend.get(),
                     [&](int id, const QString &kind, const QVariantMap &) {
                         if (kind == kiosk_dialogs::pin)
                             keypads << id;
                     });
    // The corner is pressed while two fingers hold: one keypad, and the hold is over.
    backend->pointerDown(1, 100, 100);
    backend->pointerDown(2, 300, 300);
    ASSERT_TRUE(backend->holdShown());
    backend->exitCornerLongPressed();
    EXPECT_FALSE(backend->holdShown());
    backend->exitCornerLongPressed();
    QTest::qWait(int(shortTiming().hold.count()) * 2); // past the end of the hold
    EXPECT_EQ(keypads.size(), 1);
    backend->pointerEnd(1);
    backend->pointerEnd(2);
    s.dialogs().complete(keypads.front(), QVariant()); // a tap outside
    ASSERT_TRUE(waitUntil([&] { return !backend->dialogOpen(); }));

    // Fingers held over a photo when PRINT opens the copies prompt: no keypad over it.
    touch();
    backend->tapSlideshow();
    backend->selectPhoto(QStringLiteral("a1"));
    backend->pointerDown(1, 100, 100);
    backend->pointerDown(2, 300, 300);
    backend->printSelected();
    EXPECT_TRUE(backend->dialogOpen());
    EXPECT_FALSE(backend->holdShown());
    QTest::qWait(int(shortTiming().hold.count()) * 2);
    EXPECT_EQ(keypads.size(), 1);
    s.dialogs().dispose();
}

TEST_F(KioskScreenTest, FiveWrongPinsInARowLockTheKeypadAcrossKeypads) {
    open();
    ManualClock clock;
    auto pad = [&] {
        auto made = std::make_unique<KioskPinPad>();
        made->setScope(s.scope.get());
        made->componentComplete();
        made->setLength(4);
        made->setGuard(&backend->pinGuard());
        return made;
    };
    auto type = [](KioskPinPad &keys, const QString &digits) {
        for (QChar digit : digits)
            keys.addDigit(QString(digit));
    };
    // Four wrong, then the right PIN: the count starts again.
    auto first = pad();
    for (int i = 0; i < 4; ++i)
        type(*first, QStringLiteral("1111"));
    QSignalSpy accepted(first.get(), &KioskPinPad::accepted);
    type(*first, QStringLiteral("8062"));
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(backend->pinGuard().wrongInARow(), 0);

    // Three wrong on one keypad and two on the next, opened after it: locked.
    type(*first, QStringLiteral("1111"));
    type(*first, QStringLiteral("2222"));
    type(*first, QStringLiteral("3333"));
    first.reset();
    testing_support::LogCapture log;
    auto second = pad();
    type(*second, QStringLiteral("4444"));
    EXPECT_FALSE(second->locked());
    EXPECT_TRUE(second->error());
    type(*second, QStringLiteral("5555"));
    ASSERT_TRUE(second->locked());
    EXPECT_EQ(second->lockText(), "Too many tries. Try again in 30 s");
    EXPECT_FALSE(second->error()); // the lock text shows instead
    EXPECT_TRUE(log.contains(QStringLiteral("[kiosk] 5 wrong exit PINs in a row: the keypad takes no digits for 30 s")))
        << log.lines().join('\n').toStdString();
    // No digits while locked, not even the right PIN.
    QSignalSpy secondAccepted(second.get(), &KioskPinPad::accepted);
    type(*second, QStringLiteral("80"));
    EXPECT_EQ(second->entered(), 0);
    auto third = pad(); // reopening does not lift the lock
    EXPECT_TRUE(third->locked());
    type(*third, QStringLiteral("8062"));
    EXPECT_EQ(secondAccepted.count(), 0);
    EXPECT_EQ(third->entered(), 0);

    // It counts down, and after the wait the keypad takes digits again, counting from
    // nothing.
    clock.advanceMs(20'500);
    ASSERT_TRUE(waitUntil([&] { return third->lockText() == "Too many tries. Try again in 10 s"; }));
    clock.advanceMs(9'500);
    ASSERT_TRUE(waitUntil([&] { return !third->locked(); }));
    EXPECT_EQ(third->lockText(), "");
    EXPECT_FALSE(third->error());
    EXPECT_EQ(backend->pinGuard().wrongInARow(), 0);
    QSignalSpy thirdAccepted(third.get(), &KioskPinPad::accepted);
    type(*third, QStringLiteral("8062"));
    EXPECT_EQ(thirdAccepted.count(), 1);
}

TEST_F(KioskScreenTest, AWindowCloseIsRefusedWhileTheKioskShowsButTheProgramsOwnCloseCloses) {
    QQuickWindow window;
    window.resize(320, 240);
    window.show();
    testing_support::LogCapture log;
    open();
    backend->setWindow(&window);
    // A request to close it, as the desktop's close button or Alt+F4 sends.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(log.contains(QStringLiteral("[kiosk] Refused to close the window"))) << log.lines().join('\n').toStdString();

    // Reset Velloway closes the window whatever shows on it.
    s.scope->windowManager()->closeWindow(&window);
    EXPECT_FALSE(window.isVisible());

    // After the right PIN the window closes as any other.
    window.show();
    s.dialogs().script(kiosk_dialogs::pin, true);
    await(backend->showExitDialog());
    ASSERT_FALSE(backend->isOpen());
    EXPECT_TRUE(window.close());
}

// Reset Velloway ends the program by closing its window, also while a kiosk holds it.
TEST(KioskWindow, ResetVellowayClosesTheWindowAKioskHoldsOpen) {
    auto windows = std::make_shared<FakeWindowManager>();
    screens_test::Station s([&](AppScopeOptions &options) {
        options.windowManager = windows;
        options.closeWindow = {}; // the program's own close, as in the station
    });
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { width: 320; height: 240; visible: true }");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    ASSERT_TRUE(window);
    s.scope->setEngine(&engine);
    KioskScreenBackend kiosk;
    kiosk.setScope(s.scope.get());
    kiosk.componentComplete();
    kiosk.setWindow(window);
    EXPECT_FALSE(window->close());
    const QString data = s.home.dataFolder();
    s.scope->clearApplicationData();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(QFileInfo::exists(data));
}

// A guest's print accepted just before the station is told to stop (SIGTERM) is waited for
// while the stop's time lasts; one the printer never answers is named in the log with its
// photo, before the station ends.
TEST(KioskStop, AGuestPrintOnTheRoadIsWaitedForOrNamedWhenTheStationStops) {
    struct Case {
        const char *what;
        std::optional<std::chrono::milliseconds> drainLimit;
        bool printerAnswers;
    } cases[] = {
        {"the printer answers while the station stops", std::nullopt, true},
        {"the printer never answers", std::chrono::milliseconds(200), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::LogCapture log;
        KioskStation k(c.drainLimit);
        screens_test::Station &s = k.station;
        s.addPhoto(QStringLiteral("EVA"), QStringLiteral("a1"), 1200, 1800);
        const QString dbPath = QDir(s.home.dataFolder()).filePath(QStringLiteral(".velloway.db"));
        KioskScreenBackend kiosk;
        kiosk.setScope(s.scope.get());
        kiosk.componentComplete();
        kiosk.firstFrameDrawn();
        ASSERT_TRUE(waitUntil([&] { return kiosk.photoList().rows().size() == 1; }));
        kiosk.pointerDown(1, 500, 400);
        kiosk.pointerEnd(1);
        kiosk.selectPhoto(QStringLiteral("a1"));
        s.holdPrints = true;
        s.dialogs().script(kiosk_dialogs::copies, 2);
        kiosk.printSelected();
        ASSERT_TRUE(waitUntil([&] { return s.heldPrints.size() == 1; })) << "the print is at the printer";

        s.scope->stop(QStringLiteral("SIGTERM"));
        if (c.printerAnswers)
            s.heldPrints[0].success();
        ASSERT_TRUE(waitUntil([&] { return s.windowCloses == 1; })) << "the stop ends";
        const QStringList lines = log.lines();
        const qsizetype named =
            lines.indexOf(QStringLiteral("[print] Photo a1 of event EVA not printed: the station stopped"));
        const qsizetype stopped = lines.indexOf(QStringLiteral("[main] Stopped (SIGTERM)"));
        ASSERT_GE(stopped, 0);
        if (c.printerAnswers) {
            EXPECT_LT(named, 0);
            // Recorded on the photo before the database closed: the stop waited for it.
            Database db(dbPath);
            const nlohmann::ordered_json record = db.store(PhotoController::photoStore).get(QStringLiteral("a1")).value();
            EXPECT_EQ(record.value("last_print_copies", 0), 2);
        } else {
            EXPECT_GE(named, 0) << lines.join('\n').toStdString();
            EXPECT_LT(named, stopped);
            s.heldPrints[0].error(QStringLiteral("SHUTDOWN"), QStringLiteral("The app is shutting down"));
        }
        ASSERT_TRUE(waitUntil([&] { return !kiosk.printing(); }));
    }
}

// Below one second, or longer than a timer holds in milliseconds (it would wrap around to
// a negative interval): the default, with a log line.
TEST(KioskSettings, ATimeoutOrIntervalNoTimerCanTakeIsReadAsItsDefault) {
    screens_test::Station s;
    struct Case {
        nlohmann::ordered_json stored;
        int interval;
        int timeout;
        bool logged;
    };
    const std::vector<Case> cases = {
        {8, 8, 8, false},
        {0, 5, 30, true},
        {-15, 5, 30, true},
        {"soon", 5, 30, true},
        {nullptr, 5, 30, false},
        {2'147'483, 2'147'483, 2'147'483, false},
        {2'147'484, 5, 30, true},
        {3'000'000'000LL, 5, 30, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.dump());
        Store settings = s.database().store(PrintController::settingsStoreName);
        settings.put("kioskSlideshowInterval", c.stored);
        settings.put("kioskInactivityTimeout", c.stored);
        testing_support::LogCapture log;
        auto controller = await(PrintController::create(nullptr, QStringLiteral("1.0"), nlohmann::ordered_json(),
                                                       s.database()));
        EXPECT_EQ(controller->kioskSlideshowInterval.value(), c.interval);
        EXPECT_EQ(controller->kioskInactivityTimeout.value(), c.timeout);
        EXPECT_EQ(log.contains(QStringLiteral("\"kioskInactivityTimeout\"")), c.logged) << log.lines().join('\n').toStdString();
        controller->dispose();
    }
}

TEST(KioskPin, AStoredPinThatNoKeypadCouldMatchIsReadAsTheDefault) {
    screens_test::Station s;
    struct Case {
        std::string stored;
        QString expected;
    };
    for (const Case &c : {Case{"4321", "4321"}, Case{"", "8062"}, Case{"12a4", "8062"}, Case{" 1234", "8062"}}) {
        SCOPED_TRACE(c.stored);
        s.database().store(PrintController::settingsStoreName).put("kioskPin", c.stored);
        auto controller = await(PrintController::create(nullptr, QStringLiteral("1.0"), nlohmann::ordered_json(),
                                                       s.database()));
        EXPECT_EQ(controller->kioskPin.value(), c.expected);
        controller->dispose();
    }
}

} // namespace
