#pragma once

// The station's top-level window: the app module's root view inside the host's QML
// engine, hidden until its first frame is ready, raised when a second start asks.

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <QQuickWindow>

namespace host {

class HostWindow : public QObject {
    Q_OBJECT
public:
    static constexpr int kX = 10, kY = 10, kWidth = 1280, kHeight = 720;

    explicit HostWindow(QObject *parent = nullptr);

    // Takes the app's root window and shows it; false when the root is not a window
    // (the program then exits with 1).
    bool attach(QObject *root);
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
