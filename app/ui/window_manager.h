#pragma once

// The station's window management: the switch into and out of full screen, which the
// Kiosk Mode page and the guest kiosk await. A switch completes when the window reports
// its new state, or after at most `maxWait`, so a flow never hangs on a desktop without a
// window manager. Tests put a subclass in place (AppScopeOptions::windowManager).
//
//   co_await scope->windowManager()->showFullScreen(window);

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <chrono>

class QWindow;

class WindowManager : public QObject {
    Q_OBJECT
public:
    explicit WindowManager(QObject *parent = nullptr) : QObject(parent) {}

    std::chrono::milliseconds maxWait{1000};

    virtual QCoro::Task<void> showFullScreen(QWindow *window);
    virtual QCoro::Task<void> showNormal(QWindow *window);

protected:
    // Asks for the state and waits for the window to report it (or maxWait).
    QCoro::Task<void> _switchTo(QPointer<QWindow> window, Qt::WindowState state);
};
