// Screenshots of the Kiosk Mode page and the guest kiosk for review, in the real window
// under Xvfb, full screen: the idle logo with the exit hint and without it, a frame of the
// idle video, the slideshow, the gallery's last page with a photo whose file is gone, the
// preview, that photo's preview, the copies prompt, the keypad after a wrong PIN and
// locked after five, and the exit hold half way.
//   kiosk_screenshots <screenshots folder>   (writes kiosk/)
// Fails when a picture could not be taken or is one plain colour, or when the idle video
// is not drawn upright.
#include "providers.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/video_player.h"
#include "support/sample_video.h"
#include "support/screenshot_tour.h"
#include "ui/kiosk/kiosk_screen_backend.h"
#include "ui/kiosk/kiosk_view_models.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

using namespace testing_support;
using namespace std::chrono_literals;

int main(int argc, char **argv) {
    ScreenshotTour tour(argc, argv, QStringLiteral("kiosk"));
    if (!tour.hasFolder())
        return 2;
    // The exit hold takes a minute here, so its ring can be caught half way.
    KioskTiming::current().hold = std::chrono::seconds(60);
    KioskBokehModel::setSeedForTests(5);

    QGuiApplication app(argc, argv);
    VideoPlayer::useCNumericLocale();
    installTourPrinter({tourSize(QStringLiteral("4x6"), 1, 101.6, 152.4)});

    {
        QQmlApplicationEngine engine;
        if (!tour.start(engine, offlineStationOptions()))
            return 1;
        QQuickWindow *window = tour.window;
        AppScope *scope = tour.scope;
        // The kiosk's cross-fades and previews take a little longer to settle than pages.
        auto shot = [&](const QString &name, std::chrono::milliseconds settle = 1500ms) { tour.shot(name, settle); };

        // 45 photos of one event, newest last stored.
        auto *photos = qobject_cast<PhotoController *>(scope->photoController());
        const QString code = QStringLiteral("GALA24");
        const QString folder = QDir(scope->directory()).filePath(code);
        QDir().mkpath(folder);
        scope->database()->store(EventsController::storeName).put(code, Event(code, QStringLiteral("Spring Gala 2024")).toMap());
        for (int i = 0; i < 45; ++i) {
            Photo photo = writeTourPhoto(folder, code, QStringLiteral("photo-%1").arg(i), i, i % 3 != 0);
            photo.timestamp = 1'700'000'000'000'000 + qint64(i) * 1'000'000;
            photos->_addPhoto(photo);
        }
        PrintController *print = scope->printController();
        print->kioskPhotoSource.set(KioskPhotoSource::selectedEvent);
        print->kioskSelectedEventcode.set(code);

        NavigationController *nav = scope->navigationController();
        nav->navigateToDestination(QStringLiteral("kiosk"));
        shot(QStringLiteral("kiosk-mode-page"));

        QObject *launch = window->findChild<QObject *>(QStringLiteral("launchButton"));
        if (!tour.step(launch != nullptr, QStringLiteral("no Launch Kiosk button")))
            return 1;
        QMetaObject::invokeMethod(launch, "clicked");
        auto *kiosk = tour.waitForChild<KioskScreenBackend>(QStringLiteral("the kiosk did not open"));
        if (!kiosk)
            return 1;
        tour.waitForStep([&] { return kiosk->photoList().rowCount() == 45; }, QStringLiteral("the kiosk did not list the photos"));
        shot(QStringLiteral("idle-logo-hint"));

        // A frame of the idle video, the hint dismissed: a touch while the kiosk shows an
        // event without photos leaves it idle.
        print->kioskSelectedEventcode.set(QStringLiteral("EMPTY"));
        tour.waitForStep([&] { return kiosk->photoList().rowCount() == 0; }, QStringLiteral("the kiosk did not empty its list"));
        kiosk->pointerDown(9, 5, 5);
        kiosk->pointerEnd(9);
        shot(QStringLiteral("idle-logo"), 800ms);
        print->kioskIdleVideoPath.set(
            sample_video::writeClip(QDir(tour.home()).filePath(QStringLiteral("idle.y4m")), 640, 360, 30, 15));
        const bool framed = waitUntil([&] {
            QObject *surface = window->findChild<QObject *>(QStringLiteral("idleVideoSurface"));
            return surface && surface->property("hasFrame").toBool();
        });
        shot(QStringLiteral("idle-video"), 1200ms);
        {
            // The clip fills the 16:9 screen: its white band at the top, its black one at
            // the bottom.
            const QImage frame = window->grabWindow();
            const int band = sample_video::bandHeight(frame.height());
            const QColor top = frame.pixelColor(frame.width() / 2, band / 2);
            const QColor bottom = frame.pixelColor(frame.width() / 2, frame.height() - band / 2);
            const QColor middle = frame.pixelColor(frame.width() / 2, frame.height() / 2);
            if (!framed || top.lightness() < 200 || bottom.lightness() > 60 || middle == top) {
                tour.fail(QStringLiteral("the idle video is not drawn upright (frame %1, top %2, bottom %3)")
                              .arg(int(framed))
                              .arg(top.name(), bottom.name()));
            }
        }

        print->kioskSelectedEventcode.set(code);
        tour.waitForStep([&] { return kiosk->photoList().rowCount() == 45; }, QStringLiteral("the kiosk did not list the photos again"));
        kiosk->pointerDown(9, 5, 5);
        kiosk->pointerEnd(9);
        shot(QStringLiteral("slideshow"), 2500ms);

        kiosk->pointerDown(9, 5, 5);
        kiosk->pointerEnd(9);
        kiosk->tapSlideshow();
        keepTurning(700ms);
        // A photo of the last page whose file is gone: its tile shows it broken.
        QFile::remove(QDir(folder).filePath(QStringLiteral("photo-2.jpg")));
        if (auto *pager = window->findChild<KioskGalleryPager *>())
            pager->lastPage();
        shot(QStringLiteral("gallery-page-3"));

        kiosk->selectPhoto(QStringLiteral("photo-2"));
        shot(QStringLiteral("preview-broken"));
        kiosk->previewBack();
        keepTurning(600ms);

        kiosk->selectPhoto(QStringLiteral("photo-44"));
        shot(QStringLiteral("preview"));

        kiosk->printSelected();
        shot(QStringLiteral("copies-prompt"));
        tour.closeDialogs();
        keepTurning(500ms);

        kiosk->exitCornerLongPressed();
        keepTurning(700ms);
        if (auto *pad = window->findChild<KioskPinPad *>()) {
            for (const char *digit : {"1", "1", "1", "1"})
                pad->addDigit(QString::fromLatin1(digit));
        }
        shot(QStringLiteral("keypad-incorrect-pin"));
        if (auto *pad = window->findChild<KioskPinPad *>()) {
            for (int wrong = 1; wrong < KioskPinGuard::maxWrong; ++wrong)
                for (const char *digit : {"2", "2", "2", "2"})
                    pad->addDigit(QString::fromLatin1(digit));
        }
        shot(QStringLiteral("keypad-locked"), 600ms);
        tour.closeDialogs();
        keepTurning(500ms);

        // The hold at 30 of its 60 seconds, on a clock that stands still.
        ManualClock clock;
        clock_now::set([&clock] { return clock.now(); });
        kiosk->pointerDown(1, 860, 500);
        kiosk->pointerDown(2, 1060, 580);
        clock.advanceMs(30'000);
        shot(QStringLiteral("hold-ring-half"), 800ms);
        kiosk->pointerEnd(1);
        kiosk->pointerEnd(2);
        clock_now::set({});
    }
    removePrintingChannelStub();
    return tour.finish();
}
