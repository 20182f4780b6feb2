#pragma once

// The station's window management: the switch into and out of full screen, which the
// Kiosk Mode page and the guest kiosk await. A switch completes when the window reports
// its new state, or after at most `maxWait`, so a flow never hangs on a desktop without a
// window manager. Tests put a subclass in place (AppScopeOptions::windowManager).
//
//   co_await scope->windowManager()->showFullScreen(window);
//
// While the guest kiosk shows, it holds the window open: a request to close it (the
// desktop's close button, Alt+F4) is refused with a log line. The program's own close
// (closeWindow) still closes it. Otherwise a request to close the station's window stops
// the station first (the stop keeps what was received, then closes the window itself).
//
//   windows->holdOpen(window);      // the kiosk opens
//   windows->releaseHold(window);   // it closes after the right PIN
//   windows->stopOnClose(window, [scope] { scope->stop(reason); });

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <vector>

class QWindow;

class WindowManager : public QObject {
    Q_OBJECT
public:
    explicit WindowManager(QObject *parent = nullptr) : QObject(parent) {}

    std::chrono::milliseconds maxWait{1000};

    virtual QCoro::Task<void> showFullScreen(QWindow *window);
    virtual QCoro::Task<void> showNormal(QWindow *window);

    // Refuses requests to close `window` until every hold on it is released.
    void holdOpen(QWindow *window);
    void releaseHold(QWindow *window);
    bool isHeldOpen(QWindow *window) const;
    // A request to close `window` that is not refused runs `stop` (from the event loop)
    // instead of closing it; the stop ends with closeWindow.
    void stopOnClose(QWindow *window, std::function<void()> stop);
    // The program's own close: it closes the window, held or not.
    void closeWindow(QWindow *window);

protected:
    // Asks for the state and waits for the window to report it (or maxWait).
    QCoro::Task<void> _switchTo(QPointer<QWindow> window, Qt::WindowState state);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::vector<QPointer<QWindow>> _held; // once per hold
    QWindow *_closing = nullptr;
    QPointer<QWindow> _stopWindow;
    std::function<void()> _stop;
};
