#pragma once

// The frame every screenshot program shares: the station, started offline in a throw-away
// home (offline_station.h), in its real window at the station's own 1280 x 720 under Xvfb
// with the xcb platform, and pictures of that window saved as
// <screenshots folder>/<area>/<name>.png; a missing or one-colour picture counts as a
// failure. The dialogs a tour opens stay open for their picture; the start-up printer
// choice is answered at once unless the tour takes its own picture of it.
//
//   int main(int argc, char **argv) {
//       ScreenshotTour tour(argc, argv, QStringLiteral("settings"));
//       if (!tour.hasFolder())
//           return 2;
//       QGuiApplication app(argc, argv);
//       installTourPrinter();
//       {
//           QQmlApplicationEngine engine;
//           if (!tour.start(engine, offlineStationOptions()))
//               return 1;
//           tour.scope->navigationController()->navigateToDestination("devices");
//           tour.shot("devices-list");
//           tour.scope->dispose();
//       }
//       removePrintingChannelStub();
//       return tour.finish();
//   }

#include "app_entry.h"
#include "models/photo.h"
#include "platform/leftover_work.h"
#include "providers.h"
#include "support/offline_station.h"
#include "support/printing_channel_stub.h"
#include "support/sample_photo.h"
#include "support/screenshot_support.h"
#include "support/wait_until.h"
#include "support/window_images.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>

namespace testing_support {

// The printing channel most tours show: one ready printer, "DNP_DS620", whose queue has
// these sizes (made by tourSize) and whose prints succeed.
inline void installTourPrinter(const QVariantList &sizes = {}) {
    installPrintingChannelStub(
        [] { return QVariantList{stubPrinter(QStringLiteral("DNP_DS620"), 1, QStringLiteral("DNP DS620"), true)}; },
        [sizes](const QString &) { return sizes; }, [](const QVariantMap &) {});
}

// A made-up phone photo with its number on it, as a JPEG.
inline QByteArray numberedPhotoJpeg(int width, int height, int number) {
    QImage image = sample_photo::wavyPhoto(width, height, quint32(number + 1));
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(height / 5);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(number));
    painter.end();
    return sample_photo::jpegBytes(image, 88);
}

// A numbered made-up photo written into an event's folder (made when missing), and its
// record as the station keeps it, not yet stored: 1200 x 1800, or 1800 x 1200 when
// landscape.
inline Photo writeTourPhoto(const QString &folder, const QString &eventcode, const QString &id, int number,
                            bool portrait = true) {
    const int w = portrait ? 1200 : 1800, h = portrait ? 1800 : 1200;
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(id + QStringLiteral(".jpg"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(numberedPhotoJpeg(w, h, number));
    file.close();
    Photo photo;
    photo.id = photo.fileId = photo.address = id;
    photo.eventcode = eventcode;
    photo.width = w;
    photo.height = h;
    photo.path = path;
    return photo;
}

// A size as the host sends it.
inline QVariantMap tourSize(const QString &name, int code, double widthMm, double heightMm) {
    return {{QStringLiteral("name"), name},
            {QStringLiteral("code"), code},
            {QStringLiteral("widthMm"), widthMm},
            {QStringLiteral("heightMm"), heightMm}};
}

// Options for a tour of the devices, web server and set-up pages: nothing looks for capture
// devices by itself, and the web server, when it starts, binds a closed loopback port and
// serves the built-in web client.
inline AppScopeOptions devicePagesOptions(bool startWebServer) {
    AppScopeOptions options = offlineStationOptions();
    options.devices.autoStart = false;
    options.devices.usbLibrary.clear();
    options.devices.subnetScan = false;
    options.startWebServer = startWebServer;
    options.webServer.ports = {closedLoopbackPort()};
    options.webServer.assetsFolder = QStringLiteral(VELLOWAY_SOURCE_DIR "/app/assets");
    return options;
}

class ScreenshotTour {
public:
    // The size the station's window opens at.
    static constexpr QSize kWindowSize{1280, 720};

    // Reads the command line ("<program> <screenshots folder>") and moves this process into
    // a throw-away offline home. Pictures go into the area's folder below the screenshots
    // folder until setArea() names another.
    ScreenshotTour(int argc, char **argv, const QString &area)
        : _program(argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("screenshots")) {
        if (argc != 2) {
            std::fprintf(stderr, "usage: %s <screenshots folder>\n", qPrintable(_program));
            return;
        }
        _root = QString::fromLocal8Bit(argv[1]);
        setArea(area);
        useOfflineHome(_home.path());
    }

    // Whether the command line named the screenshots folder (the usage was said otherwise).
    bool hasFolder() const { return !_root.isEmpty(); }
    QString home() const { return _home.path(); }
    void setArea(const QString &area) {
        _area = area;
        QDir().mkpath(folder());
    }
    QString folder() const { return QDir(_root).filePath(_area); }

    // Set before start(): the tour answers the start-up printer choice itself.
    bool answersPrinterChoice = true;
    // How long starting, and every step the tour waits for, may take before it counts as
    // failed. Only a failure waits this long.
    std::chrono::milliseconds stepLimit = kDefaultWaitLimit;
    // Set when the shown pictures (covers, tiles) are part of what is shot: each shot then
    // waits for them, and one that could not be shown is a failure.
    bool waitsForImages = false;

    // Starts the app in the engine and shows its window; false (said on stderr) when it did
    // not come up.
    bool start(QQmlApplicationEngine &engine, const AppScopeOptions &options) {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        if (!velloway::startAppWith(engine, options))
            return false;
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        scope = engine.findChild<AppScope *>();
        if (!window || !scope) {
            std::fprintf(stderr, "%s: the app has no window\n", qPrintable(_program));
            return false;
        }
        // Heard from the start: the printer choice opens with the first frame, which can
        // come in the same turn as the app's being ready.
        QObject::connect(scope->dialogs(), &DialogService::requested,
                         [this](int id, const QString &kind, const QVariantMap &) {
                             if (kind == DialogService::selectPrinter && answersPrinterChoice)
                                 scope->dialogs()->complete(id, true);
                             else
                                 _requests << id;
                         });
        window->resize(kWindowSize);
        window->show();
        if (!testing_support::waitUntil([this] { return scope->isReady(); }, stepLimit)) {
            std::fprintf(stderr, "%s: the app did not start: %s\n", qPrintable(_program), qPrintable(scope->startError()));
            return false;
        }
        return true;
    }

    // A picture of the window once animations have settled.
    void shot(const QString &name, std::chrono::milliseconds settle = std::chrono::milliseconds(1200)) {
        if (waitsForImages) {
            // Covers and photo tiles decode off the UI thread.
            const QStringList unshown = waitForWindowImages(window);
            if (!unshown.isEmpty())
                fail(QStringLiteral("%1: pictures not shown: %2").arg(name, unshown.join(QStringLiteral(", "))));
        }
        keepTurning(settle);
        save(window->grabWindow(), name);
    }

    // Saves a picture the tour made itself under the area's folder; false when it is
    // missing or blank.
    bool save(const QImage &image, const QString &name) {
        const QString path = QDir(folder()).filePath(name + QStringLiteral(".png"));
        if (image.isNull() || !image.save(path) || distinctColours(image) < 3) {
            fail(path + QStringLiteral(" is missing or blank"));
            return false;
        }
        std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
        return true;
    }

    // Waits for a step of the tour; when it does not come within the step limit, says so
    // and counts a failure.
    bool waitForStep(const std::function<bool()> &condition, const QString &what) {
        return step(testing_support::waitUntil(condition, stepLimit), what);
    }
    // The first object of type T in the window once there is one; null (and a failure,
    // said as `what`) when none comes.
    template <typename T>
    T *waitForChild(const QString &what) {
        T *found = nullptr;
        waitForStep([&] { return (found = window->findChild<T *>()) != nullptr; }, what);
        return found;
    }
    // A step of the tour: when it did not happen, says so and counts a failure.
    bool step(bool done, const QString &what) {
        if (!done)
            fail(what);
        return done;
    }
    void fail(const QString &what) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(_program), qPrintable(what));
        ++_failures;
    }

    // Whether a dialog has opened since the tour last took them (a failure otherwise).
    bool waitForDialog(const QString &what = QStringLiteral("a dialog did not open")) {
        return waitForStep([this] { return !_requests.isEmpty(); }, what);
    }
    // The dialogs opened since the tour last took them, newest last.
    QList<int> takeDialogs() { return std::exchange(_requests, {}); }
    // Closes the dialogs the tour opened, without an answer.
    void closeDialogs() {
        for (int id : takeDialogs())
            scope->dialogs()->complete(id, QVariant());
    }

    int failures() const { return _failures; }
    // The program's exit code, once what the station left waiting (a dialog still open for
    // its picture) has ended.
    int finish() {
        finishLeftoverWork();
        return _failures == 0 ? 0 : 1;
    }

    QQuickWindow *window = nullptr;
    AppScope *scope = nullptr;

private:
    QString _program;
    QString _root;
    QString _area;
    QTemporaryDir _home;
    QList<int> _requests;
    int _failures = 0;
};

} // namespace testing_support
