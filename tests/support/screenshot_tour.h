#pragma once

// The frame of a screenshot program: the station in its real window under Xvfb, pictures of
// the window saved into a folder (a missing or one-colour picture counts as a failure), and
// the dialogs the tour opens kept open for their picture (the start-up printer choice is
// answered at once).
//
//   ScreenshotTour tour(out);
//   if (!tour.start(engine, options)) return 1;
//   tour.scope->navigationController()->navigateToDestination("devices");
//   tour.shot("devices-list");
//   return tour.failures() == 0 ? 0 : 1;

#include "event_wait.h"
#include "app_entry.h"
#include "providers.h"
#include "support/screenshot_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QList>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSet>
#include <QString>

#include <cstdio>
#include <functional>
#include <utility>

namespace testing_support {

// Runs the event loop until `done` holds or the time is up; whether it holds.
inline bool spinUntil(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        testing_support::processEventsOrNap();
    }
    return true;
}

class ScreenshotTour {
public:
    explicit ScreenshotTour(QString folder) : _folder(std::move(folder)) { QDir().mkpath(_folder); }

    // Starts the app in the engine and shows its window; false (said on stderr) when it did
    // not come up.
    bool start(QQmlApplicationEngine &engine, const AppScopeOptions &options, QSize size = QSize(1440, 900)) {
        if (!velloway::startAppWith(engine, options))
            return false;
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        scope = engine.findChild<AppScope *>();
        if (!window || !scope)
            return false;
        window->resize(size);
        window->show();
        if (!spinUntil([this] { return scope->isReady(); }, 30000)) {
            std::fprintf(stderr, "screenshots: the app did not start: %s\n", qPrintable(scope->startError()));
            return false;
        }
        QObject::connect(scope->dialogs(), &DialogService::requested,
                         [this](int id, const QString &kind, const QVariantMap &) {
                             if (kind == DialogService::selectPrinter)
                                 scope->dialogs()->complete(id, true);
                             else
                                 _requests << id;
                         });
        return true;
    }

    // A picture of the window once animations have settled.
    void shot(const QString &name) {
        spinUntil([] { return false; }, 1200);
        const QImage image = window->grabWindow();
        const QString path = QDir(_folder).filePath(name + QStringLiteral(".png"));
        if (image.isNull() || !image.save(path) || distinctColours(image) < 3) {
            std::fprintf(stderr, "screenshots: %s is missing or blank\n", qPrintable(path));
            ++_failures;
            return;
        }
        std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
    }

    // Whether a dialog the tour asked for has opened (waits for it up to ms).
    bool waitForDialog(int ms = 5000) {
        return spinUntil([this] { return !_requests.isEmpty(); }, ms);
    }
    // Closes the dialogs the tour opened, without an answer.
    void closeDialogs() {
        for (int id : std::exchange(_requests, {}))
            scope->dialogs()->complete(id, QVariant());
    }
    int failures() const { return _failures; }

    QQuickWindow *window = nullptr;
    AppScope *scope = nullptr;

private:
    QString _folder;
    QList<int> _requests;
    int _failures = 0;
};

} // namespace testing_support
