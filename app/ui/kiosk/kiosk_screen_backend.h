#pragma once

// The guest kiosk's backend, living as long as the kiosk page: which view shows, the
// photo list (reloaded every 3 s), the selected photo, the guest print, the inactivity
// timer, the exit hint and the two-finger exit hold, and the exit through the PIN keypad.
// Every rule is here; the QML page only lays the views out and reports pointers.
//
//   KioskScreenBackend { id: backend; scope: page.scope; window: page.Window.window
//                        onCloseRequested: page.close() }
//
// While the backend lives the app's kioskActive is true, so the shell lets only "Sent …"
// notices through. Every step after a wait (a load, a dialog, a print, the full-screen
// switch) checks that the kiosk is still open and otherwise changes nothing.

#include "models/photo.h"
#include "platform/database_reader.h"
#include "ui/kiosk/kiosk_photo_model.h"
#include "ui/kiosk/kiosk_rules.h"
#include "ui/kiosk/kiosk_state.h"
#include "ui/kiosk/kiosk_view_models.h"
#include "ui/scope_backend.h"

#include <QElapsedTimer>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWindow>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <QtQml/qqmlregistration.h>

class PhotoController;
class PrintController;

// The kiosk's timings, shortened by tests (set before a kiosk opens).
struct KioskTiming {
    std::chrono::milliseconds reload{3000};
    std::chrono::milliseconds hold{3000};
    // How often the hold ring is redrawn while a hold runs.
    std::chrono::milliseconds holdFrame{16};
    // One second of the kiosk's settings (inactivity timeout, slideshow interval), and how
    // often a locked keypad counts down.
    int secondMs = 1000;
    // How long the copies prompt takes no press after it opens.
    std::chrono::milliseconds copiesSettle{300};
    // How long a view coming in takes no press (a quick second tap meant for the view going
    // out would land on it).
    std::chrono::milliseconds viewSettle{300};

    static KioskTiming &current();
};

// Where the loads run: a read connection of its own on a worker, so a reload never holds
// the app thread (or its database writes). It remembers what the last load gave, so each
// load hands back only the difference.
class KioskPhotoLoader;

class KioskScreenBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    // "idle", "slideshow", "gallery" or "preview".
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    // The identity of the view shown: "idle", "slideshow", "gallery", "preview-<id>".
    Q_PROPERTY(QString viewKey READ viewKey NOTIFY stateChanged)
    Q_PROPERTY(QObject *photos READ photos CONSTANT)
    // {"photoId", "eventcode", "path"} of the previewed photo; empty for none.
    Q_PROPERTY(QVariantMap selectedPhoto READ selectedPhoto NOTIFY stateChanged)
    Q_PROPERTY(bool hintShown READ hintShown NOTIFY hintShownChanged)
    Q_PROPERTY(bool printing READ printing NOTIFY printingChanged)
    Q_PROPERTY(double holdProgress READ holdProgress NOTIFY holdChanged)
    Q_PROPERTY(QPointF holdCentre READ holdCentre NOTIFY holdChanged)
    Q_PROPERTY(bool holdShown READ holdShown NOTIFY holdChanged)
    // The press that woke the kiosk is still down: the views take no input until it ends,
    // so it only wakes.
    Q_PROPERTY(bool waking READ waking NOTIFY wakingChanged)
    // The view just shown is settling in (KioskTiming::viewSettle from its change): it takes
    // no press yet, so the second tap of a double tap does not act on it.
    Q_PROPERTY(bool settling READ settling NOTIFY settlingChanged)
    // The settings the views are given.
    Q_PROPERTY(bool slideshowEnabled READ slideshowEnabled NOTIFY settingsChanged)
    Q_PROPERTY(int slideshowInterval READ slideshowInterval NOTIFY settingsChanged)
    Q_PROPERTY(QString idleVideoPath READ idleVideoPath NOTIFY settingsChanged)
    // The window whose pointers the kiosk observes (every pointer that goes down, also
    // those a control handles).
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
public:
    explicit KioskScreenBackend(QObject *parent = nullptr);
    ~KioskScreenBackend() override;

    KioskState state() const { return _state; }
    QString stateName() const { return kioskStateName(_state); }
    QString viewKey() const;
    QObject *photos() { return &_photos; }
    KioskPhotoListModel &photoList() { return _photos; }
    const std::optional<Photo> &selected() const { return _selected; }
    QVariantMap selectedPhoto() const;
    bool hintShown() const { return _hintShown; }
    bool printing() const { return _printing; }
    double holdProgress() const;
    QPointF holdCentre() const { return _hold.centre().value_or(QPointF()); }
    bool holdShown() const { return _hold.running() && _hold.centre().has_value(); }
    bool waking() const { return _waking; }
    bool settling() const { return _settling.isActive(); }
    KioskPinGuard &pinGuard() { return _pinGuard; }
    // A keypad or the copies prompt is open.
    bool dialogOpen() const { return _dialogsOpen > 0; }
    bool slideshowEnabled() const;
    int slideshowInterval() const;
    QString idleVideoPath() const;
    QWindow *window() const { return _window; }
    void setWindow(QWindow *window);
    bool isOpen() const { return _open; }
    bool inactivityTimerActive() const { return _inactivity.isActive(); }
    bool reloadTimerActive() const { return _reload.isActive(); }

    // The kiosk's first frame is on screen: the first load, then a load every 3 s.
    Q_INVOKABLE void firstFrameDrawn();
    // Pointers in window coordinates (the window's event filter reports them too).
    Q_INVOKABLE void pointerDown(int id, qreal x, qreal y);
    Q_INVOKABLE void pointerMove(int id, qreal x, qreal y);
    Q_INVOKABLE void pointerEnd(int id);
    // The views' actions.
    Q_INVOKABLE void tapSlideshow();
    // The photo whose record has this key (the tiles' "photoKey").
    Q_INVOKABLE void selectPhoto(const QString &key);
    Q_INVOKABLE void galleryBack();
    Q_INVOKABLE void previewBack();
    Q_INVOKABLE void printSelected();
    // A long press on the exit corner.
    Q_INVOKABLE void exitCornerLongPressed();

    // The flows, for callers that wait for them (tests).
    QCoro::Task<void> loadPhotos();
    QCoro::Task<void> handlePrint(Photo photo);
    QCoro::Task<void> showExitDialog();

    // App-thread time of the last applied load (benchmarks).
    qint64 lastApplyNs() const { return _lastApplyNs; }
    int loadsStarted() const { return _loadsStarted; }
    // Records the last applied load read from the store (a load after a few changes reads
    // just those).
    int lastLoadRead() const { return _lastLoadRead; }

signals:
    void stateChanged();
    void hintShownChanged();
    void printingChanged();
    void holdChanged();
    void wakingChanged();
    void settlingChanged();
    void settingsChanged();
    void windowChanged();
    // A load has been applied (or reused).
    void photosLoaded();
    // The exit PIN was right and full screen is off: the page closes.
    void closeRequested();

protected:
    void attach() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Query {
        bool empty = false; // a selected event without a code
        std::optional<QString> eventcode;
        bool operator==(const Query &) const = default;
    };
    Query _query() const;
    void _setState(KioskState state, std::optional<std::optional<Photo>> selected = std::nullopt);
    void _updateStateFromPhotos();
    void _resetInactivityTimer();
    void _inactivityFired();
    void _holdCompleted();
    void _stopHold();
    void _close();
    void _holdWindowOpen(bool held);
    PrintController *_print() const;
    PhotoController *_photoController() const;

    KioskTiming _timing;
    KioskState _state = KioskState::idle;
    KioskPhotoListModel _photos;
    std::optional<Photo> _selected;
    bool _printing = false;
    bool _hintShown = true;
    bool _open = false;
    bool _firstFrame = false;
    int _dialogsOpen = 0;
    bool _keypadOpen = false;
    kiosk::HoldTracker _hold;
    // The pointers down since the press that woke the kiosk.
    std::vector<int> _wakingPointers;
    bool _waking = false;
    KioskPinGuard _pinGuard;
    // The window this kiosk holds open (refusing requests to close it).
    QPointer<QWindow> _heldWindow;
    QTimer _settling;
    QTimer _holdDone;
    QTimer _holdFrame;
    QTimer _reload;
    QTimer _inactivity;
    QPointer<QWindow> _window;
    std::vector<QMetaObject::Connection> _connections;

    // Loads: one at a time; a tick during a load asks for one more after it.
    std::shared_ptr<KioskPhotoLoader> _loader;
    bool _loading = false;
    bool _loadAgain = false;
    // What the store changed since the last load started (all of it before the first).
    StoreChange _pending{true, {}};
    std::optional<Query> _lastQuery;
    int _loadsStarted = 0;
    qint64 _lastApplyNs = 0;
    int _lastLoadRead = 0;
};
