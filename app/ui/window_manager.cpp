#include "ui/window_manager.h"

#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QWindow>

#include <algorithm>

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
