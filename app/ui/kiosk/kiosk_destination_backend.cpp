/*
 * Backs the Kiosk Mode page by reading the print controller's kiosk settings and the events
 * controller's list from the current scope. attach() connects each of those settings and the event
 * list to rowsChanged, so every getter just recomputes its row when read. The setters and dialog
 * flows write back into the settings, which then fire rowsChanged through those connections. With
 * no print controller reachable, the getters fall back to defaults and the setters do nothing.
 * launchFlow keeps to one kiosk through the _launching flag and the scope's kioskActive check.
 */
#include "ui/kiosk/kiosk_destination_backend.h"

#include "controllers/events_controller.h"
#include "controllers/print_controller.h"
#include "ui/kiosk/kiosk_dialogs.h"
#include "ui/window_manager.h"

namespace kiosk_rows {

QString eventSubtitle(const std::optional<QString> &code, const QVariantList &events) {
    if (!code)
        return QStringLiteral("None selected");
    for (const QVariant &entry : events) {
        const QVariantMap event = entry.toMap();
        // Matched by code; the first listed event with that code names the row.
        if (event.value(QStringLiteral("eventcode")).toString() == *code)
            return event.value(QStringLiteral("name")).toString();
    }
    // A code missing from the list is shown as the raw code.
    return *code;
}

QString videoSubtitle(const std::optional<QString> &path) {
    if (!path)
        return QStringLiteral("No video selected");
    // lastIndexOf gives -1 when there is no slash, so mid(0) returns the whole path. "/v/idle.mp4"
    // gives "idle.mp4".
    return path->mid(path->lastIndexOf(QLatin1Char('/')) + 1);
}

QString pinSubtitle(int digits) { return QString::number(digits) + QStringLiteral(" digits configured"); }

} // namespace kiosk_rows

KioskDestinationBackend::~KioskDestinationBackend() {
    for (const auto &connection : _connections)
        QObject::disconnect(connection);
}

PrintController *KioskDestinationBackend::_print() const { return scope() ? scope()->printController() : nullptr; }

EventsController *KioskDestinationBackend::_events() const {
    // qobject_cast gives null when the scope's events controller is absent or of another type, and
    // callers treat that as no events.
    return scope() ? qobject_cast<EventsController *>(scope()->eventsController()) : nullptr;
}

void KioskDestinationBackend::attach() {
    // Without a print controller nothing is connected and rowsChanged is not emitted.
    PrintController *print = _print();
    if (!print)
        return;
    // Each row follows the settings it shows.
    for (ReactiveBase *setting : std::initializer_list<ReactiveBase *>{
             &print->kioskPhotoSource, &print->kioskSelectedEventcode, &print->kioskIdleVideoPath, &print->kioskPin,
             &print->kioskSlideshowEnabled, &print->kioskSlideshowInterval, &print->kioskInactivityTimeout})
        _connections.push_back(connect(setting, &ReactiveBase::changed, this, &KioskDestinationBackend::rowsChanged));
    // The event list is followed too, because the event row's subtitle takes its names from it.
    if (EventsController *events = _events())
        _connections.push_back(connect(&events->events, &ReactiveBase::changed, this, &KioskDestinationBackend::rowsChanged));
    // Emitted once so QML rereads every row for the newly attached scope.
    emit rowsChanged();
}

void KioskDestinationBackend::setWindow(QWindow *window) {
    if (_window == window)
        return;
    _window = window;
    emit windowChanged();
}

QVariantList KioskDestinationBackend::_eventList() const {
    QVariantList list;
    const EventsController *events = _events();
    // No controller or no loaded list gives an empty list, so the event subtitle falls back to the
    // raw code.
    if (!events || !events->events.value())
        return list;
    for (const Event &event : *events->events.value())
        list.append(QVariantMap{{QStringLiteral("eventcode"), event.eventcode}, {QStringLiteral("name"), event.name}});
    return list;
}

// ---- Rows ----

int KioskDestinationBackend::sourceIndex() const {
    const PrintController *print = _print();
    // Any source other than selectedEvent, and a missing controller, both read as index 0.
    return print && print->kioskPhotoSource.value() == KioskPhotoSource::selectedEvent ? 1 : 0;
}

QString KioskDestinationBackend::eventSubtitle() const {
    const PrintController *print = _print();
    return kiosk_rows::eventSubtitle(print ? print->kioskSelectedEventcode.value() : std::nullopt, _eventList());
}

bool KioskDestinationBackend::hasVideo() const {
    const PrintController *print = _print();
    return print && print->kioskIdleVideoPath.value().has_value();
}

QString KioskDestinationBackend::videoSubtitle() const {
    const PrintController *print = _print();
    return kiosk_rows::videoSubtitle(print ? print->kioskIdleVideoPath.value() : std::nullopt);
}

QString KioskDestinationBackend::pinSubtitle() const {
    const PrintController *print = _print();
    return kiosk_rows::pinSubtitle(print ? int(print->kioskPin.value().size()) : 0);
}

bool KioskDestinationBackend::slideshowEnabled() const {
    const PrintController *print = _print();
    // With no controller the slideshow reads as on.
    return !print || print->kioskSlideshowEnabled.value();
}

QString KioskDestinationBackend::slideshowSubtitle() const {
    return slideshowEnabled() ? QStringLiteral("Photos cycle with Ken Burns effect")
                              : QStringLiteral("Shows photo grid directly");
}

int KioskDestinationBackend::slideshowInterval() const {
    const PrintController *print = _print();
    // 5 here and 30 below are the values shown without a controller, and both are among the
    // offered choices.
    return print ? print->kioskSlideshowInterval.value() : 5;
}

int KioskDestinationBackend::inactivityTimeout() const {
    const PrintController *print = _print();
    return print ? print->kioskInactivityTimeout.value() : 30;
}

// ---- Row actions ----

void KioskDestinationBackend::setSourceIndex(int index) {
    if (PrintController *print = _print())
        print->kioskPhotoSource.set(index == 1 ? KioskPhotoSource::selectedEvent : KioskPhotoSource::allEvents);
}

void KioskDestinationBackend::setSlideshowEnabled(bool on) {
    if (PrintController *print = _print())
        print->kioskSlideshowEnabled.set(on);
}

void KioskDestinationBackend::setSlideshowInterval(int seconds) {
    PrintController *print = _print();
    // Values outside the offered choices are ignored: 7 leaves the interval unchanged.
    if (print && intervalChoices().contains(seconds))
        print->kioskSlideshowInterval.set(seconds);
}

void KioskDestinationBackend::setInactivityTimeout(int seconds) {
    PrintController *print = _print();
    if (print && timeoutChoices().contains(seconds))
        print->kioskInactivityTimeout.set(seconds);
}

void KioskDestinationBackend::clearVideo() {
    if (PrintController *print = _print())
        print->kioskIdleVideoPath.set(std::nullopt);
}

QCoro::Task<void> KioskDestinationBackend::chooseEventFlow() {
    // Held as QPointers so that after the await the flow can tell whether the backend or its scope
    // was destroyed meanwhile.
    QPointer<KioskDestinationBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    // Read before the dialog opens, so the picker shows the events as they were at the press.
    const QVariantList events = _eventList();
    const std::optional<QString> code = co_await kiosk_dialogs::showKioskEventPicker(*scope->dialogs(), events);
    // A cancelled picker, or a backend destroyed while the picker was open, leaves the setting
    // unchanged.
    if (!code || !self)
        co_return;
    // The controller is looked up again after the await instead of reusing a pointer taken before
    // it.
    if (PrintController *print = _print())
        print->kioskSelectedEventcode.set(code);
}

QCoro::Task<void> KioskDestinationBackend::chooseVideoFlow() {
    QPointer<KioskDestinationBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const std::optional<QString> path = co_await kiosk_dialogs::chooseVideoFile(*scope->dialogs());
    if (!path || !self)
        co_return;
    if (PrintController *print = _print())
        print->kioskIdleVideoPath.set(path);
}

QCoro::Task<void> KioskDestinationBackend::changePinFlow() {
    QPointer<KioskDestinationBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const std::optional<QString> pin = co_await kiosk_dialogs::showKioskPinChangeDialog(*scope->dialogs());
    // Nothing is stored on a cancel, or if the backend went away while the dialog was open.
    if (!pin || !self)
        co_return;
    // The controller seals it before it is stored.
    if (PrintController *print = _print())
        print->kioskPin.set(*pin);
}

QCoro::Task<void> KioskDestinationBackend::launchFlow() {
    QPointer<KioskDestinationBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    // One kiosk: a second press while the first is opening it, or while it shows, does
    // nothing (a kiosk left behind would show operator notices to guests).
    if (!scope || _launching || scope->kioskActive())
        co_return;
    // Set before the await and cleared after it, so presses while going full screen return at the
    // guard above.
    _launching = true;
    // Copied before the await, so a later setWindow does not change which window is made full
    // screen.
    QPointer<QWindow> window = _window;
    co_await scope->windowManager()->showFullScreen(window);
    // If the backend was destroyed while going full screen, the flow returns at once and touches
    // none of its members.
    if (!self)
        co_return;
    _launching = false;
    // openKiosk is skipped if the scope is gone or a kiosk became active during the await.
    if (scope && !scope->kioskActive())
        emit openKiosk();
}
