// Screenshots of the Kiosk Mode page and the guest kiosk for review, in the real window
// under Xvfb, full screen: the idle logo with the exit hint and without it, a frame of the
// idle video, the slideshow, the gallery's last page with a photo whose file is gone, the
// preview, that photo's preview, the copies prompt, the keypad after a wrong PIN and
// locked after five, and the exit hold half way.
//   kiosk_screenshots <output folder>
// Fails when a picture could not be taken or is one plain colour, or when the idle video
// is not drawn upright.
#include "../support/event_wait.h"
#include "app_entry.h"
#include "providers.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/video_player.h"
#include "support/offline_station.h"
#include "support/printing_channel_stub.h"
#include "support/sample_photo.h"
#include "support/sample_video.h"
#include "support/screenshot_support.h"
#include "ui/kiosk/kiosk_screen_backend.h"
#include "ui/kiosk/kiosk_view_models.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace testing_support;

namespace {

QByteArray photoJpeg(int w, int h, int number) {
    QImage image = sample_photo::wavyPhoto(w, h, quint32(number + 1));
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(h / 5);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(number));
    painter.end();
    return sample_photo::jpegBytes(image, 88);
}

// Runs the event loop until done holds (or the limit passes).
bool waitUntil(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        testing_support::processEventsOrNap();
    }
    return true;
}
void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        testing_support::processEventsOrNap();
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kiosk_screenshots <output folder>\n");
        return 2;
    }
    QTemporaryDir home;
    useOfflineHome(home.path());
    // The exit hold takes a minute here, so its ring can be caught half way.
    KioskTiming::current().hold = std::chrono::seconds(60);
    KioskBokehModel::setSeedForTests(5);

    QGuiApplication app(argc, argv);
    VideoPlayer::useCNumericLocale();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    MethodChannelRegistry::instance().setHandler(
        kPrintingChannel, [](const QString &method, const QVariant &, MethodResult result) {
            if (method == QLatin1String("list"))
                result.success(QVariantList{stubPrinter(QStringLiteral("DNP_DS620"), 1, QStringLiteral("DNP DS620"), true)});
            else if (method == QLatin1String("supportedSizes"))
                result.success(QVariantList{
                    QVariantMap{{"name", "4x6"}, {"code", 1}, {"widthMm", 101.6}, {"heightMm", 152.4}}});
            else if (method == QLatin1String("getDpi"))
                result.success(QVariantList{300, 300});
            else
                result.notImplemented();
        });

    int failures = 0;
    {
        QQmlApplicationEngine engine;
        if (!velloway::startAppWith(engine, offlineStationOptions()))
            return 1;
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        auto *scope = engine.findChild<AppScope *>();
        if (!window || !scope)
            return 1;
        window->resize(1920, 1080);
        window->show();
        if (!waitUntil([&] { return scope->isReady(); }, 30000)) {
            std::fprintf(stderr, "kiosk_screenshots: the app did not start: %s\n", qPrintable(scope->startError()));
            return 1;
        }
        QList<int> requests;
        QObject::connect(scope->dialogs(), &DialogService::requested, [&](int id, const QString &kind, const QVariantMap &) {
            if (kind == QLatin1String("selectPrinter"))
                scope->dialogs()->complete(id, true);
            else
                requests << id;
        });
        auto closeDialogs = [&] {
            for (int id : std::exchange(requests, {}))
                scope->dialogs()->complete(id, QVariant());
        };
        auto shot = [&](const QString &name, int settleMs = 1500) {
            spin(settleMs);
            const QImage image = window->grabWindow();
            const QString path = QDir(out).filePath(name + QStringLiteral(".png"));
            if (image.isNull() || !image.save(path) || distinctColours(image) < 3) {
                std::fprintf(stderr, "kiosk_screenshots: %s is missing or blank\n", qPrintable(path));
                ++failures;
                return;
            }
            std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
        };

        // 45 photos of one event, newest last stored.
        auto *photos = qobject_cast<PhotoController *>(scope->photoController());
        const QString code = QStringLiteral("GALA24");
        const QString folder = QDir(scope->directory()).filePath(code);
        QDir().mkpath(folder);
        scope->database()->store(EventsController::storeName).put(code, Event(code, QStringLiteral("Spring Gala 2024")).toMap());
        for (int i = 0; i < 45; ++i) {
            const bool portrait = i % 3 != 0;
            const int w = portrait ? 1200 : 1800, h = portrait ? 1800 : 1200;
            const QString id = QStringLiteral("photo-%1").arg(i);
            const QString path = folder + QLatin1Char('/') + id + QStringLiteral(".jpg");
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(photoJpeg(w, h, i));
            file.close();
            Photo photo;
            photo.id = photo.fileId = photo.address = id;
            photo.eventcode = code;
            photo.width = w;
            photo.height = h;
            photo.path = path;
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
        if (!launch) {
            std::fprintf(stderr, "kiosk_screenshots: no Launch Kiosk button\n");
            return 1;
        }
        QMetaObject::invokeMethod(launch, "clicked");
        waitUntil([&] { return window->findChild<KioskScreenBackend *>() != nullptr; }, 10000);
        auto *kiosk = window->findChild<KioskScreenBackend *>();
        if (!kiosk) {
            std::fprintf(stderr, "kiosk_screenshots: the kiosk did not open\n");
            return 1;
        }
        waitUntil([&] { return kiosk->photoList().rowCount() == 45; }, 10000);
        shot(QStringLiteral("idle-logo-hint"));

        // A frame of the idle video, the hint dismissed: a touch while the kiosk shows an
        // event without photos leaves it idle.
        print->kioskSelectedEventcode.set(QStringLiteral("EMPTY"));
        waitUntil([&] { return kiosk->photoList().rowCount() == 0; }, 10000);
        kiosk->pointerDown(9, 5, 5);
        kiosk->pointerEnd(9);
        shot(QStringLiteral("idle-logo"), 800);
        print->kioskIdleVideoPath.set(
            sample_video::writeClip(QDir(home.path()).filePath(QStringLiteral("idle.y4m")), 640, 360, 30, 15));
        const bool framed = waitUntil([&] {
            QObject *surface = window->findChild<QObject *>(QStringLiteral("idleVideoSurface"));
            return surface && surface->property("hasFrame").toBool();
        }, 15000);
        shot(QStringLiteral("idle-video"), 1200);
        {
            // The clip fills the 16:9 screen: its white band at the top, its black one at
            // the bottom.
            const QImage frame = window->grabWindow();
            const int band = sample_video::bandHeight(frame.height());
            const QColor top = frame.pixelColor(frame.width() / 2, band / 2);
            const QColor bottom = frame.pixelColor(frame.width() / 2, frame.height() - band / 2);
            const QColor middle = frame.pixelColor(frame.width() / 2, frame.height() / 2);
            if (!framed || top.lightness() < 200 || bottom.lightness() > 60 || middle == top) {
                std::fprintf(stderr, "kiosk_screenshots: the idle video is not drawn upright (frame %d, top %s, bottom %s)\n",
                             int(framed), qPrintable(top.name()), qPrintable(bottom.name()));
                ++failures;
            }
        }

        print->kioskSelectedEventcode.set(code);
        waitUntil([&] { return kiosk->photoList().rowCount() == 45; }, 10000);
        kiosk->pointerDown(9, 5, 5);
        kiosk->pointerEnd(9);
        shot(QStringLiteral("slideshow"), 2500);

        kiosk->pointerDown(9, 5, 5);
        kiosk->pointerEnd(9);
        kiosk->tapSlideshow();
        spin(700);
        // A photo of the last page whose file is gone: its tile shows it broken.
        QFile::remove(QDir(folder).filePath(QStringLiteral("photo-2.jpg")));
        if (auto *pager = window->findChild<KioskGalleryPager *>())
            pager->lastPage();
        shot(QStringLiteral("gallery-page-3"));

        kiosk->selectPhoto(QStringLiteral("photo-2"));
        shot(QStringLiteral("preview-broken"));
        kiosk->previewBack();
        spin(600);

        kiosk->selectPhoto(QStringLiteral("photo-44"));
        shot(QStringLiteral("preview"));

        kiosk->printSelected();
        shot(QStringLiteral("copies-prompt"));
        closeDialogs();
        spin(500);

        kiosk->exitCornerLongPressed();
        spin(700);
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
        shot(QStringLiteral("keypad-locked"), 600);
        closeDialogs();
        spin(500);

        // The hold at 30 of its 60 seconds, on a clock that stands still.
        ManualClock clock;
        clock_now::set([&clock] { return clock.now(); });
        kiosk->pointerDown(1, 860, 500);
        kiosk->pointerDown(2, 1060, 580);
        clock.advanceMs(30'000);
        shot(QStringLiteral("hold-ring-half"), 800);
        kiosk->pointerEnd(1);
        kiosk->pointerEnd(2);
        clock_now::set({});
    }
    MethodChannelRegistry::instance().removeHandler(kPrintingChannel);
    return failures == 0 ? 0 : 1;
}
