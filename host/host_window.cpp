#include "host_window.h"

#include <QQuickWindow>

namespace host {

HostWindow::HostWindow(QObject *parent) : QObject(parent) {}

bool HostWindow::attach(QObject *root) {
    _window = qobject_cast<QQuickWindow *>(root);
    if (!_window)
        return false;
    if (_window->title().isEmpty())
        _window->setTitle(QStringLiteral("Velloway"));
    // The operator sees the window once Qt Quick has a frame for it.
    connect(_window, &QQuickWindow::frameSwapped, this, &HostWindow::showWindow, Qt::SingleShotConnection);
    _window->show();
    return true;
}

void HostWindow::showWindow() {
    _shown = true;
    if (_raisePending) {
        _raisePending = false;
        raise();
    }
}

void HostWindow::raise() {
    if (!_window)
        return;
    if (!_shown && !_window->isVisible()) {
        _raisePending = true; // a start that raced our own: raise once we are up
        return;
    }
    if (_window->windowStates() & Qt::WindowMinimized)
        _window->setWindowStates(_window->windowStates() & ~Qt::WindowMinimized);
    if (!_window->isVisible())
        _window->show();
    _window->raise();
    _window->requestActivate();
}

} // namespace host
