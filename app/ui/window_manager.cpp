#include "ui/window_manager.h"

#include "platform/log.h"

#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QEvent>
#include <QWindow>

#include <algorithm>
#include <utility>

QCoro::Task<void> WindowManager::showFullScreen(QWindow *window) {
    QPointer<QWindow> target(window);
    co_await _switchTo(target, Qt::WindowFullScreen);
}

QCoro::Task<void> WindowManager::showNormal(QWindow *window) {
    QPointer<QWindow> target(window);
    co_await _switchTo(target, Qt::WindowNoState);
}

QCoro::Task<void> WindowManager::_switchTo(QPointer<QWindow> window, Qt::WindowState state) {
    if (!window)
        co_return;
    const bool fullScreen = state == Qt::WindowFullScreen;
    const auto reached = [&] { return !window || bool(window->windowStates() & Qt::WindowFullScreen) == fullScreen; };
    if (fullScreen)
        window->showFullScreen();
    else
        window->showNormal();
    // Whichever comes first: the window's report of the new state, or the longest wait.
    const QDeadlineTimer deadline(maxWait);
    while (!reached() && !deadline.hasExpired()) {
        const auto left = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
        co_await qCoro(window.data(), &QWindow::windowStateChanged, left);
    }
}

void WindowManager::holdOpen(QWindow *window) {
    if (!window)
        return;
    std::erase_if(_held, [](const QPointer<QWindow> &held) { return held.isNull(); });
    if (!isHeldOpen(window) && window != _stopWindow)
        window->installEventFilter(this);
    _held.emplace_back(window);
}

void WindowManager::releaseHold(QWindow *window) {
    const auto it = std::find(_held.begin(), _held.end(), window);
    if (it == _held.end())
        return;
    _held.erase(it);
    if (window && !isHeldOpen(window) && window != _stopWindow)
        window->removeEventFilter(this);
}

bool WindowManager::isHeldOpen(QWindow *window) const {
    return window && std::find(_held.begin(), _held.end(), window) != _held.end();
}

void WindowManager::stopOnClose(QWindow *window, std::function<void()> stop) {
    if (!window)
        return;
    if (!isHeldOpen(window) && window != _stopWindow)
        window->installEventFilter(this);
    _stopWindow = window;
    _stop = std::move(stop);
}

void WindowManager::closeWindow(QWindow *window) {
    if (!window)
        return;
    QWindow *before = std::exchange(_closing, window);
    window->close();
    _closing = before;
}

bool WindowManager::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::Close || watched == _closing)
        return false;
    auto *window = qobject_cast<QWindow *>(watched);
    if (isHeldOpen(window)) {
        // The guest kiosk is left only through its exit PIN.
        event->ignore();
        devLog(QStringLiteral("[kiosk] Refused to close the window while the guest kiosk is shown; exit with the PIN"));
        return true;
    }
    if (!window || window != _stopWindow || !_stop)
        return false;
    // The window stays until the stop has kept what the station received; the stop runs
    // from the event loop, never inside the close it answers.
    event->ignore();
    QMetaObject::invokeMethod(this, _stop, Qt::QueuedConnection);
    return true;
}
