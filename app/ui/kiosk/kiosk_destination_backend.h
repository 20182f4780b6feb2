#pragma once

// The Kiosk Mode page's backend: the seven kiosk settings of the print controller as rows
// (each row's text worked out here), the row actions with their dialogs, and "Launch
// Kiosk": full screen first, then the kiosk page, but only while this page is still shown.
//
//   KioskDestinationBackend { id: backend; scope: page.scope; window: page.Window.window
//                             onOpenKiosk: pages.push(kioskScreen) }
//
// The exit PIN never reaches QML: the row shows only how many digits it has.

#include "ui/scope_backend.h"

#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QWindow>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

#include <QtQml/qqmlregistration.h>

class PrintController;
class EventsController;

namespace kiosk_rows {
// The event row's subtitle: the listed event's name, else the code, else "None selected".
QString eventSubtitle(const std::optional<QString> &code, const QVariantList &events);
// The idle video row's subtitle: the file name after the last "/", or "No video selected".
QString videoSubtitle(const std::optional<QString> &path);
QString pinSubtitle(int digits);
} // namespace kiosk_rows

class KioskDestinationBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    // 0 "All Events", 1 "Selected Event".
    Q_PROPERTY(int sourceIndex READ sourceIndex NOTIFY rowsChanged)
    Q_PROPERTY(bool eventRowShown READ eventRowShown NOTIFY rowsChanged)
    Q_PROPERTY(QString eventSubtitle READ eventSubtitle NOTIFY rowsChanged)
    Q_PROPERTY(bool hasVideo READ hasVideo NOTIFY rowsChanged)
    Q_PROPERTY(QString videoSubtitle READ videoSubtitle NOTIFY rowsChanged)
    Q_PROPERTY(QString pinSubtitle READ pinSubtitle NOTIFY rowsChanged)
    Q_PROPERTY(bool slideshowEnabled READ slideshowEnabled NOTIFY rowsChanged)
    Q_PROPERTY(QString slideshowSubtitle READ slideshowSubtitle NOTIFY rowsChanged)
    Q_PROPERTY(int slideshowInterval READ slideshowInterval NOTIFY rowsChanged)
    Q_PROPERTY(int inactivityTimeout READ inactivityTimeout NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList intervalChoices READ intervalChoices CONSTANT)
    Q_PROPERTY(QVariantList timeoutChoices READ timeoutChoices CONSTANT)
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
public:
    explicit KioskDestinationBackend(QObject *parent = nullptr) : ScopeBackend(parent) {}
    ~KioskDestinationBackend() override;

    int sourceIndex() const;
    bool eventRowShown() const { return sourceIndex() == 1; }
    QString eventSubtitle() const;
    bool hasVideo() const;
    QString videoSubtitle() const;
    QString pinSubtitle() const;
    bool slideshowEnabled() const;
    QString slideshowSubtitle() const;
    int slideshowInterval() const;
    int inactivityTimeout() const;
    static QVariantList intervalChoices() { return {3, 5, 8, 10, 15}; }
    static QVariantList timeoutChoices() { return {15, 30, 45, 60, 90}; }
    QWindow *window() const { return _window; }
    void setWindow(QWindow *window);

    Q_INVOKABLE void setSourceIndex(int index);
    Q_INVOKABLE void setSlideshowEnabled(bool on);
    Q_INVOKABLE void setSlideshowInterval(int seconds);
    Q_INVOKABLE void setInactivityTimeout(int seconds);
    Q_INVOKABLE void clearVideo();
    Q_INVOKABLE void chooseEvent() { chooseEventFlow(); }
    Q_INVOKABLE void chooseVideo() { chooseVideoFlow(); }
    Q_INVOKABLE void changePin() { changePinFlow(); }
    Q_INVOKABLE void launchKiosk() { launchFlow(); }

    // The flows (tests await them).
    QCoro::Task<void> chooseEventFlow();
    QCoro::Task<void> chooseVideoFlow();
    QCoro::Task<void> changePinFlow();
    QCoro::Task<void> launchFlow();

signals:
    void rowsChanged();
    void windowChanged();
    // Full screen is on: push the kiosk page.
    void openKiosk();

protected:
    void attach() override;

private:
    PrintController *_print() const;
    EventsController *_events() const;
    QVariantList _eventList() const;

    QPointer<QWindow> _window;
    std::vector<QMetaObject::Connection> _connections;
    bool _launching = false;
};
