#pragma once

// The station's top-level window: the app module's root view inside the host's QML
// engine, hidden until its first frame is ready, raised when a second start asks.

#include <QObject>
#include <QPointer>
#include <QStringList>

class QQmlApplicationEngine;
#include <QQuickWindow>

namespace host {

class HostWindow : public QObject {
    Q_OBJECT
public:
    static constexpr int kX = 10, kY = 10, kWidth = 1280, kHeight = 720;

    explicit HostWindow(QObject *parent = nullptr);

    // Starts the app module with the command-line arguments and takes its root window.
    // False when there is no window (the program then exits with 1).
    bool create(QQmlApplicationEngine &engine, const QStringList &arguments);
    QQuickWindow *window() const { return _window; }

    // Restores the window when minimised (a full-screen window stays full screen),
    // brings it to the front and gives it the focus.
    void raise();

private:
    void showWindow();

    QPointer<QQuickWindow> _window;
    bool _shown = false;
    bool _raisePending = false;
};

} // namespace host
