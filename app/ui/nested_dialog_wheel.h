#pragma once

// The mouse wheel over a dialog opened above another dialog (the size override picker over
// the overrides list, the colour picker over the designer). Qt Quick 6.4's overlay drops
// every wheel turn over it: each modal dialog below eats the turns that land outside
// itself, also those that land inside the dialog on top. This filter sees the window's
// wheel turns first and, while two or more modal dialogs are open and the turn lands inside
// the topmost one, hands it to what lies under the pointer there, from the innermost item
// outwards until one takes it (a list, a scroll view). Everything else goes on as usual.
//
//   NestedDialogWheel { id: wheel; window: host.Window.window }
//   wheel.takeFirst()   // after each dialog opens: ahead of the overlay's own filter

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <QtQml/qqmlregistration.h>

class QQuickItem;

class NestedDialogWheel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
public:
    explicit NestedDialogWheel(QObject *parent = nullptr) : QObject(parent) {}
    ~NestedDialogWheel() override;

    QQuickWindow *window() const { return _window; }
    void setWindow(QQuickWindow *window);

    // Puts this filter ahead of every other filter of the window (the overlay installs its
    // own when the first dialog opens; the filter installed last runs first).
    Q_INVOKABLE void takeFirst();

    // The topmost of the open modal dialogs' items when two or more are open, else null.
    static QQuickItem *topmostNestedDialog(QQuickWindow *window);

signals:
    void windowChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QQuickWindow> _window;
};
