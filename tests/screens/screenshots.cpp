// Screenshots of the event screens for review, in the real window under Xvfb: the events
// list, an event's photo grid with real thumbnails and a selection, the copies prompt, the
// size overrides and the print-match dialog (also at the station's own 1280 x 720). Photos
// are real JPEGs in the event folders.
//   event_screens_screenshots <output folder>
// Fails when a picture could not be taken or is one plain colour.
#include "app_entry.h"
#include "providers.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/database.h"
#include "platform/log.h"
#include "models/fake_http.h"
#include "support/offline_station.h"
#include "support/printing_channel_stub.h"
#include "support/sample_photo.h"
#include "support/screenshot_support.h"
#include "ui/events/event_photos_backend.h"
#include "ui/events/size_override_backend.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cstdio>

using namespace testing_support;

namespace {

// A made-up phone photo with its number on it.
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

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: event_screens_screenshots <output folder>\n");
        return 2;
    }
    QTemporaryDir home;
    testing_support::useOfflineHome(home.path());

    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    // One ready printer with two sizes, so the print-match dialog has something to match.
    MethodChannelRegistry::instance().setHandler(
        kPrintingChannel, [](const QString &method, const QVariant &, MethodResult result) {
            if (method == QLatin1String("list"))
                result.success(QVariantList{stubPrinter(QStringLiteral("DNP_DS620"), 1, QStringLiteral("DNP DS620"), true)});
            else if (method == QLatin1String("supportedSizes"))
                result.success(QVariantList{
                    QVariantMap{{"name", "4x6"}, {"code", 1}, {"widthMm", 101.6}, {"heightMm", 152.4}},
                    QVariantMap{{"name", "6x8"}, {"code", 2}, {"widthMm", 152.4}, {"heightMm", 203.2}}});
            else if (method == QLatin1String("getDpi"))
                result.success(QVariantList{300, 300});
            else if (method == QLatin1String("getDefaultConfig"))
                result.success(QVariant());
            else
                result.notImplemented();
        });

    int failures = 0;
    {
        QQmlApplicationEngine engine;
        if (!velloway::startAppWith(engine, testing_support::offlineStationOptions()))
            return 1;
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        auto *scope = engine.findChild<AppScope *>();
        if (!window || !scope)
            return 1;
        window->resize(1440, 900);
        window->show();
        if (!fake_http::waitUntil([&] { return scope->isReady(); }, 30000)) {
            std::fprintf(stderr, "event_screens_screenshots: the app did not start: %s\n", qPrintable(scope->startError()));
            return 1;
        }
        // Any dialog the app opens by itself (the printer choice) is answered at once;
        // the dialogs of this tour are kept open for their picture.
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
        auto shot = [&](const QString &name) {
            fake_http::spin(1200); // animations settle, thumbnails decode
            const QImage image = window->grabWindow();
            const QString path = QDir(out).filePath(name + QStringLiteral(".png"));
            if (image.isNull() || !image.save(path) || distinctColours(image) < 3) {
                std::fprintf(stderr, "event_screens_screenshots: %s is missing or blank\n", qPrintable(path));
                ++failures;
                return;
            }
            std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
        };

        auto *photos = qobject_cast<PhotoController *>(scope->photoController());
        auto *api = qobject_cast<QuillonApiController *>(scope->quillonApiController());
        const QString data = scope->directory();
        const struct {
            const char *code;
            const char *name;
            int photos;
        } events[] = {{"GALA24", "Spring Gala 2024", 14}, {"WED-0612", "Harper & Lee Wedding", 3},
                      {"CORP_SUMMIT", "Northwind Leadership Summit", 1}};
        int number = 0;
        for (const auto &event : events) {
            QDir().mkpath(QDir(data).filePath(QString::fromLatin1(event.code)));
            scope->database()->store(EventsController::storeName)
                .put(QString::fromLatin1(event.code),
                     Event(QString::fromLatin1(event.code), QString::fromUtf8(event.name)).toMap());
            for (int i = 0; i < event.photos; ++i, ++number) {
                const bool portrait = number % 3 != 0;
                const int w = portrait ? 1200 : 1800, h = portrait ? 1800 : 1200;
                const QString id = QStringLiteral("photo-%1").arg(number);
                const QString path = QDir(data).filePath(QString::fromLatin1(event.code) + QLatin1Char('/') + id + ".jpg");
                QFile file(path);
                file.open(QIODevice::WriteOnly);
                file.write(photoJpeg(w, h, number));
                file.close();
                Photo photo;
                photo.id = photo.fileId = photo.address = id;
                photo.eventcode = QString::fromLatin1(event.code);
                photo.width = w;
                photo.height = h;
                photo.path = path;
                photo.source = number % 4 == 0 ? PhotoSource::tandemsync : PhotoSource::cloud;
                if (number == 2)
                    photo.emails = {QStringLiteral("guest@example.com")};
                photos->addPhoto(photo);
            }
        }
        api->toggleWatchingEvent(QStringLiteral("GALA24"));
        scope->printController()->debugMode.set(true);

        NavigationController *nav = scope->navigationController();
        nav->navigateToDestination(QStringLiteral("printers"));
        nav->navigateToDestination(QStringLiteral("events"));
        shot(QStringLiteral("events-list"));

        nav->openEvent({{"eventcode", "GALA24"}, {"name", "Spring Gala 2024"}, {"photos", 14}}, QStringLiteral("photos"));
        fake_http::waitUntil([&] { return engine.rootObjects().value(0)->findChild<EventPhotosBackend *>() != nullptr; }, 10000);
        auto *view = engine.rootObjects().value(0)->findChild<EventPhotosBackend *>();
        if (!view) {
            std::fprintf(stderr, "event_screens_screenshots: no photos view\n");
            return 1;
        }
        fake_http::waitUntil([&] { return view->loaded(); }, 10000);
        shot(QStringLiteral("event-photos"));

        view->toggle(QStringLiteral("photo-13"));
        view->toggle(QStringLiteral("photo-11"));
        shot(QStringLiteral("event-photos-selected"));

        view->printSelection();
        shot(QStringLiteral("copies-dialog"));
        // More copies than a print job takes: the prompt stays and says so.
        {
            QObject *root = window->contentItem();
            QObject *field = testing_support::findNamed(root, QStringLiteral("copiesField"));
            QObject *prompt = testing_support::findNamed(root, QStringLiteral("copiesDialog"));
            if (field && prompt) {
                field->setProperty("text", QStringLiteral("1000"));
                QMetaObject::invokeMethod(prompt, "submit");
                shot(QStringLiteral("copies-dialog-too-many"));
            } else {
                std::fprintf(stderr, "event_screens_screenshots: no copies prompt\n");
                ++failures;
            }
        }
        closeDialogs();

        photos->setSizeOverride(QStringLiteral("GALA24"), QStringLiteral("1800x1200"), QStringLiteral("1200x1800:r"));
        photos->setSizeOverride(QStringLiteral("GALA24"), QStringLiteral("999x999"), QStringLiteral("1800x1200"));
        view->showSizeOverrides();
        shot(QStringLiteral("size-overrides-dialog"));
        // Its target picker for a size with an override: it starts empty; a turned preset.
        {
            QObject *root = window->contentItem();
            auto *overrides = qobject_cast<SizeOverrideBackend *>(testing_support::findNamed(root, QStringLiteral("sizeOverrideBackend")));
            QObject *picker = testing_support::findNamed(root, QStringLiteral("spoofSizePicker"));
            if (overrides && picker) {
                QMetaObject::invokeMethod(picker, "openFor", Q_ARG(QVariant, QStringLiteral("1800x1200")));
                overrides->picker()->selectPreset(1);
                overrides->picker()->setRotate(true);
                shot(QStringLiteral("size-override-picker"));
                QMetaObject::invokeMethod(picker, "close");
            } else {
                std::fprintf(stderr, "event_screens_screenshots: no target picker\n");
                ++failures;
            }
        }
        closeDialogs();

        view->showPhotoInfo(QStringLiteral("photo-12"));
        shot(QStringLiteral("photo-info-dialog"));
        closeDialogs();

        view->showDebugPrintInfo(QStringLiteral("photo-12"));
        fake_http::waitUntil([&] { return !requests.isEmpty(); }, 10000);
        shot(QStringLiteral("print-match-dialog"));
        closeDialogs();

        // At the station's own window size: the print-match dialog at its start and turned
        // to its end, and the size overrides.
        window->resize(1280, 720);
        fake_http::waitUntil([&] { return window->contentItem()->width() == 1280 && window->contentItem()->height() == 720; },
                             5000);
        view->showDebugPrintInfo(QStringLiteral("photo-12"));
        fake_http::waitUntil([&] { return !requests.isEmpty(); }, 10000);
        shot(QStringLiteral("print-match-dialog-1280x720"));
        {
            QObject *scroller = testing_support::findNamed(window->contentItem(), QStringLiteral("rowsScroller"));
            auto *flick = scroller ? scroller->property("contentItem").value<QQuickItem *>() : nullptr;
            if (flick) {
                flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
                shot(QStringLiteral("print-match-dialog-1280x720-end"));
            } else {
                std::fprintf(stderr, "event_screens_screenshots: no rows to scroll\n");
                ++failures;
            }
        }
        closeDialogs();
        view->showSizeOverrides();
        shot(QStringLiteral("size-overrides-dialog-1280x720"));
        closeDialogs();

        scope->dispose();
    }
    removePrintingChannelStub();
    return failures == 0 ? 0 : 1;
}
