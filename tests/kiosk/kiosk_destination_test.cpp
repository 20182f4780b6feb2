// The Kiosk Mode page's rows and flows through its backend over a started station.
#include "kiosk_test_support.h"

#include "platform/secret_box.h"
#include "ui/kiosk/kiosk_destination_backend.h"
#include "ui/kiosk/kiosk_dialogs.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kiosk_test;
using testing_support::waitUntil;
using testing_support::await;

namespace {

TEST(KioskRows, Subtitles) {
    const QVariantList events{QVariantMap{{"eventcode", "GALA"}, {"name", "Spring Gala"}}};
    EXPECT_EQ(kiosk_rows::eventSubtitle(std::nullopt, events), "None selected");
    EXPECT_EQ(kiosk_rows::eventSubtitle(QStringLiteral("GALA"), events), "Spring Gala");
    EXPECT_EQ(kiosk_rows::eventSubtitle(QStringLiteral("GONE"), events), "GONE");
    EXPECT_EQ(kiosk_rows::videoSubtitle(std::nullopt), "No video selected");
    EXPECT_EQ(kiosk_rows::videoSubtitle(QStringLiteral("/home/op/Videos/loop.mp4")), "loop.mp4");
    EXPECT_EQ(kiosk_rows::videoSubtitle(QStringLiteral("loop.mp4")), "loop.mp4");
    EXPECT_EQ(kiosk_rows::pinSubtitle(4), "4 digits configured");
}

class KioskDestinationTest : public ::testing::Test {
protected:
    void SetUp() override {
        page = std::make_unique<KioskDestinationBackend>();
        page->setScope(s.scope.get());
        page->componentComplete();
    }
    PrintController &print() { return s.print(); }

    KioskStation k;
    screens_test::Station &s = k.station;
    std::unique_ptr<KioskDestinationBackend> page;
};

TEST_F(KioskDestinationTest, RowsFollowTheSettings) {
    EXPECT_EQ(page->sourceIndex(), 0);
    EXPECT_FALSE(page->eventRowShown());
    EXPECT_EQ(page->pinSubtitle(), "4 digits configured");
    EXPECT_EQ(page->videoSubtitle(), "No video selected");
    EXPECT_EQ(page->slideshowSubtitle(), "Photos cycle with Ken Burns effect");

    QSignalSpy rows(page.get(), &KioskDestinationBackend::rowsChanged);
    page->setSourceIndex(1);
    EXPECT_EQ(print().kioskPhotoSource.value(), KioskPhotoSource::selectedEvent);
    EXPECT_TRUE(page->eventRowShown());
    EXPECT_EQ(page->eventSubtitle(), "None selected");
    print().kioskSelectedEventcode.set(QStringLiteral("GALA"));
    page->setSourceIndex(0);
    EXPECT_EQ(print().kioskSelectedEventcode.value(), std::optional<QString>(QStringLiteral("GALA")));
    EXPECT_GE(rows.count(), 3);

    // Only the offered choices are taken; hidden rows keep their values.
    page->setSlideshowInterval(8);
    page->setSlideshowInterval(7);
    page->setInactivityTimeout(90);
    page->setSlideshowEnabled(false);
    EXPECT_EQ(page->slideshowSubtitle(), "Shows photo grid directly");
    EXPECT_EQ(print().kioskSlideshowInterval.value(), 8);
    EXPECT_EQ(print().kioskInactivityTimeout.value(), 90);
}

TEST_F(KioskDestinationTest, EventPickerOffersTheListedEventsAndKeepsTheCodeOnCancel) {
    s.addEvent(QStringLiteral("GALA"));
    QVariantMap offered;
    QObject::connect(&s.dialogs(), &DialogService::requested, page.get(),
                     [&](int id, const QString &kind, const QVariantMap &args) {
                         offered = args;
                         s.dialogs().complete(id, kind == kiosk_dialogs::eventPicker ? QVariant("GALA") : QVariant());
                     });
    await(page->chooseEventFlow());
    EXPECT_EQ(print().kioskSelectedEventcode.value(), std::optional<QString>(QStringLiteral("GALA")));
    EXPECT_TRUE(offered.contains("events"));

    s.dialogs().script(kiosk_dialogs::eventPicker, QVariant());
    await(page->chooseEventFlow());
    EXPECT_EQ(print().kioskSelectedEventcode.value(), std::optional<QString>(QStringLiteral("GALA")));
}

TEST_F(KioskDestinationTest, ANewPinIsStoredTrimmedAndSealed) {
    struct Case {
        QVariant typed;
        QString pin;
    };
    for (const Case &c : {Case{" 1234 ", "1234"}, Case{"12a4", "1234"}, Case{"   ", "1234"}, Case{QVariant(), "1234"},
                          Case{"135790", "135790"}}) {
        SCOPED_TRACE(c.typed.toString().toStdString());
        s.dialogs().script(kiosk_dialogs::pinChange, c.typed);
        await(page->changePinFlow());
        EXPECT_EQ(print().kioskPin.value(), c.pin);
        EXPECT_EQ(page->pinSubtitle(), QString::number(c.pin.size()) + " digits configured");
    }
    const auto stored = s.database().store(PrintController::settingsStoreName).get(QStringLiteral("kioskPin"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(QString::fromStdString(stored->get<std::string>()).startsWith("enc:v1:"));
    EXPECT_FALSE(QString::fromStdString(stored->dump()).contains("135790"));
}

TEST_F(KioskDestinationTest, VideoChooserAndClear) {
    s.dialogs().script(kiosk_dialogs::videoFile, QStringLiteral("file:///srv/videos/loop%20one.mp4"));
    await(page->chooseVideoFlow());
    EXPECT_EQ(print().kioskIdleVideoPath.value(), std::optional<QString>(QStringLiteral("/srv/videos/loop one.mp4")));
    EXPECT_EQ(page->videoSubtitle(), "loop one.mp4");
    EXPECT_TRUE(page->hasVideo());
    s.dialogs().script(kiosk_dialogs::videoFile, QVariant());
    await(page->chooseVideoFlow());
    EXPECT_TRUE(page->hasVideo());
    page->clearVideo();
    EXPECT_EQ(page->videoSubtitle(), "No video selected");
    EXPECT_FALSE(s.database().store(PrintController::settingsStoreName).get(QStringLiteral("kioskIdleVideoPath")));
}

TEST_F(KioskDestinationTest, LaunchTurnsFullScreenOnFirstAndOpensOnlyWhileThePageIsShown) {
    QSignalSpy opened(page.get(), &KioskDestinationBackend::openKiosk);
    k.windows->hold = true;
    page->launchKiosk();
    EXPECT_EQ(k.windows->calls, QStringList{"fullScreen"});
    EXPECT_EQ(opened.count(), 0);
    k.windows->release();
    ASSERT_TRUE(waitUntil([&] { return opened.count() == 1; }));

    // The operator left the page before full screen was on: nothing opens.
    page->launchKiosk();
    page.reset();
    k.windows->release();
    QCoreApplication::processEvents();
    EXPECT_EQ(k.windows->calls.size(), 2);
}

TEST_F(KioskDestinationTest, ASecondLaunchWhileOneIsUnderWayOrAKioskShowsOpensNothing) {
    QSignalSpy opened(page.get(), &KioskDestinationBackend::openKiosk);
    k.windows->hold = true;
    page->launchKiosk();
    page->launchKiosk(); // a second press while full screen is still coming
    k.windows->release();
    ASSERT_TRUE(waitUntil([&] { return opened.count() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(k.windows->calls, QStringList{"fullScreen"});

    // The kiosk that opened shows: launching again does nothing at all.
    s.scope->setKioskActive(true);
    k.windows->hold = false;
    await(page->launchFlow());
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(k.windows->calls, QStringList{"fullScreen"});
    s.scope->setKioskActive(false);
}

// Without a window manager answering, the switch still completes.
TEST(KioskWindowManager, ASwitchNoWindowReportsEndsAfterTheLongestWait) {
    WindowManager manager;
    manager.maxWait = std::chrono::milliseconds(50);
    QWindow window; // never shown on the offscreen platform's terms
    bool done = false;
    [](WindowManager &m, QWindow *w, bool &flag) -> QCoro::Task<void> {
        co_await m.showFullScreen(w);
        flag = true;
    }(manager, &window, done);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    window.close();
}

} // namespace
