/*
 * Keeps the events page's cards in step with the controllers and runs the card and page actions.
 * attach subscribes to the events list, the total count, the login state and the watched codes,
 * queries the current page and builds once. Each later change of any of these rebuilds the whole
 * card list through _rebuild, which reads the controllers fresh each time. The add, sync and
 * delete flows are coroutines that hold QPointers to this backend and its scope, check them after
 * every await, and fetch the controllers again before using them, since a dialog can stay open
 * while the page goes away.
 */
#include "ui/events/events_page_backend.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "ui/events/event_dialogs.h"

#include <cmath>

namespace {
// Halves away from zero.
qint64 roundedRatio(qint64 days, qint64 per) { return qint64(std::llround(double(days) / double(per))); }
} // namespace

// Breaks each subscription made in attach, so no controller's changed signal reaches _rebuild on a
// backend that is being destroyed.
EventsPageBackend::~EventsPageBackend() {
    for (const auto &connection : _connections)
        QObject::disconnect(connection);
}


// Each accessor yields null when there is no scope or the scope's controller is not of the
// expected type; each caller checks the result before using it.
EventsController *EventsPageBackend::_eventsController() const {
    return scope() ? qobject_cast<EventsController *>(scope()->eventsController()) : nullptr;
}
PhotoController *EventsPageBackend::_photoController() const {
    return scope() ? qobject_cast<PhotoController *>(scope()->photoController()) : nullptr;
}
QuillonApiController *EventsPageBackend::_api() const {
    return scope() ? qobject_cast<QuillonApiController *>(scope()->quillonApiController()) : nullptr;
}

void EventsPageBackend::attach() {
    EventsController *events = _eventsController();
    QuillonApiController *api = _api();
    // Without both the events and the API controllers nothing is subscribed and nothing is
    // queried, so the page stays unloaded.
    if (!events || !api)
        return;
    // A change in any one of these four sources triggers a full rebuild; the connections are kept
    // so the destructor can break them.
    for (ReactiveBase *source : std::initializer_list<ReactiveBase *>{
             &events->events, &events->count, &api->isAuthenticated, &api->watchingEventcodes()})
        _connections.push_back(connect(source, &ReactiveBase::changed, this, &EventsPageBackend::_rebuild));
    // A new page state always starts at page 0 with 10 events.
    events->get(_pageSize, _page);
    // Builds at once from whatever the controllers already hold, so the cards reflect their
    // current values before the query answers.
    _rebuild();
}

void EventsPageBackend::_rebuild() {
    EventsController *events = _eventsController();
    QuillonApiController *api = _api();
    if (!events || !api)
        return;
    // One now for the whole pass, so every card's relative text is measured against the same
    // instant.
    const QDateTime now = clock_now::now();
    const QStringList watching = api->watchingEventcodes().value();
    _authenticated = api->isAuthenticated.value();
    // Loaded means the controller holds a list at all; an empty list still counts as loaded, which
    // lets the page tell no events from no answer yet.
    _loaded = events->events.value().has_value();
    _count = events->count.value();
    // The list is rebuilt from scratch each time, so cards of events that left the page disappear.
    _events.clear();
    if (_loaded) {
        // Watched is false on every card while logged out, even if the code is still in the
        // watched list.
        for (const Event &event : *events->events.value())
            _events << QVariantMap{{QStringLiteral("eventcode"), event.eventcode},
                                   {QStringLiteral("name"), event.name},
                                   {QStringLiteral("photos"), event.photos},
                                   {QStringLiteral("lastPhotoText"), shortRelative(event.lastPhoto, now)},
                                   {QStringLiteral("watched"), _authenticated && watching.contains(event.eventcode)}};
    }
    // One signal covers loaded, events, count and authenticated, matching their NOTIFY
    // declarations.
    emit eventsChanged();
}

// Searches only the events the controller currently holds, that is, the loaded page. A code not on
// it, or no list yet, gives an empty map, which view and openSettings treat as nothing to do.
// lastPhoto is passed as milliseconds since the epoch.
QVariantMap EventsPageBackend::_eventMap(const QString &eventcode) const {
    if (EventsController *events = _eventsController(); events && events->events.value())
        for (const Event &event : *events->events.value())
            if (event.eventcode == eventcode) {
                QVariantMap map;
                map.insert(QStringLiteral("eventcode"), event.eventcode);
                map.insert(QStringLiteral("name"), event.name);
                map.insert(QStringLiteral("photos"), event.photos);
                map.insert(QStringLiteral("lastPhoto"), event.lastPhoto.toMSecsSinceEpoch());
                return map;
            }
    return {};
}

void EventsPageBackend::changePage(int page, int pageSize) {
    // Clamps before storing: page -2 becomes 0 and pageSize 0 becomes 1, so the query never asks
    // for a negative page or a zero size.
    _page = std::max(0, page);
    _pageSize = std::max(1, pageSize);
    // pagingChanged is emitted even when no events controller is there to query.
    emit pagingChanged();
    if (EventsController *events = _eventsController())
        events->get(_pageSize, _page);
}

void EventsPageBackend::view(const QString &eventcode) {
    const QVariantMap event = _eventMap(eventcode);
    if (event.isEmpty() || !scope())
        return;
    // Asks the photo controller for this event with 10 and 0 before navigating, so the photos tab
    // has a request under way as it opens.
    if (PhotoController *photos = _photoController())
        photos->get(eventcode, 10, 0);
    scope()->navigationController()->openEvent(event, QStringLiteral("photos"));
}

void EventsPageBackend::openSettings(const QString &eventcode) {
    const QVariantMap event = _eventMap(eventcode);
    if (!event.isEmpty() && scope())
        scope()->navigationController()->openEvent(event, QStringLiteral("settings"));
}

void EventsPageBackend::openPrinters() {
    if (scope())
        scope()->navigationController()->navigateToDestination(QStringLiteral("printers"));
}

// Only a logged-in user can change sync; the current watched state picks the flow's branch. The
// returned task is not awaited.
void EventsPageBackend::toggleCloudSync(const QString &eventcode) {
    QuillonApiController *api = _api();
    if (!api || !api->isAuthenticated.value())
        return;
    toggleCloudSyncFlow(eventcode, api->isWatching(eventcode));
}

// The invokable entry points start their flows and return at once.
void EventsPageBackend::deleteEvent(const QString &eventcode) { deleteFlow(eventcode); }

void EventsPageBackend::addEventFromCloud() { addEventFlow(); }

QCoro::Task<void> EventsPageBackend::addEventFlow() {
    QPointer<EventsPageBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    try {
        const std::optional<QString> chosen = co_await event_dialogs::showSearchEventsDialog(*scope->dialogs());
        // A dismissed search gives no code and ends the flow.
        if (!self || !scope || !chosen)
            co_return;
        const QString code = *chosen;
        PhotoController *photos = _photoController();
        QuillonApiController *api = _api();
        EventsController *events = _eventsController();
        if (!photos || !api || !events)
            co_return;
        // The watch limit is checked before any dialog, so the user is not asked for sync options
        // for an event that could not be watched.
        if (!api->mayWatch(code)) {
            scope->notices()->showSnackBar(QuillonApiController::tooManyWatchedText, true);
            co_return;
        }
        // Only an event without a stored query timestamp asks where to start downloading; one that
        // already has a timestamp keeps its range.
        if (!photos->eventHasQueryTimestamp(code)) {
            const event_dialogs::SyncChoice choice = co_await event_dialogs::showSyncDownloadLimitDialog(*scope->dialogs());
            if (!self || !scope)
                co_return;
            // Fetched again because the controller may have changed or gone while the dialog was
            // open.
            photos = _photoController();
            if (!photos || choice.kind == event_dialogs::SyncChoice::cancel)
                co_return;
            // Milliseconds times 1000 gives microseconds: a start 1,500 ms after the epoch is
            // stored as 1,500,000.
            if (choice.kind == event_dialogs::SyncChoice::allImages)
                photos->eventMarkAllImagesSync(code);
            else
                photos->eventSetQueryTimestamp(code, choice.start.toMSecsSinceEpoch() * 1000, false);
        }
        if (!self || !scope)
            co_return;
        api = _api();
        events = _eventsController();
        if (!api || !events)
            co_return;
        // An event that is already watched is left as it is, since toggling would stop watching
        // it; a refused toggle is reported with the limit text.
        if (!api->isWatching(code) && !api->toggleWatchingEvent(code)) {
            scope->notices()->showSnackBar(QuillonApiController::tooManyWatchedText, true);
            co_return;
        }
        // Awaited, so any failure of it reaches the catch below and becomes a snack bar.
        co_await events->ensureFromCloud(code);
    } catch (const std::exception &error) {
        if (self && scope)
            scope->notices()->showSnackBar(QStringLiteral("Failed to add event: ") + errorMessage(error), true);
    }
}

QCoro::Task<void> EventsPageBackend::toggleCloudSyncFlow(QString eventcode, bool watched) {
    QPointer<EventsPageBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    try {
        // Turning sync off needs no dialog: the watch is dropped at once and no photo setting
        // changes.
        if (watched) {
            if (QuillonApiController *api = _api())
                api->toggleWatchingEvent(eventcode);
            co_return;
        }
        // When the API controller is missing the limit check is skipped, and the flow then stops
        // after the dialog at the null check below.
        if (QuillonApiController *api = _api(); api && !api->mayWatch(eventcode)) {
            scope->notices()->showSnackBar(QuillonApiController::tooManyWatchedText, true);
            co_return;
        }
        const event_dialogs::SyncChoice choice = co_await event_dialogs::showSyncDownloadLimitDialog(*scope->dialogs());
        // Cancel here changes nothing, unlike the external-event flow, where cancel means from now
        // on.
        if (!self || !scope || choice.kind == event_dialogs::SyncChoice::cancel)
            co_return;
        PhotoController *photos = _photoController();
        QuillonApiController *api = _api();
        if (!photos || !api)
            co_return;
        if (choice.kind == event_dialogs::SyncChoice::allImages)
            photos->eventMarkAllImagesSync(eventcode);
        else
            photos->eventSetQueryTimestamp(eventcode, choice.start.toMSecsSinceEpoch() * 1000, false);
        // The event may have become watched while the dialog was open; in that case no toggle is
        // made.
        if (!api->isWatching(eventcode) && !api->toggleWatchingEvent(eventcode))
            scope->notices()->showSnackBar(QuillonApiController::tooManyWatchedText, true);
    } catch (const std::exception &error) {
        if (self && scope)
            scope->notices()->showSnackBar(QStringLiteral("Sync failed: ") + errorMessage(error), true);
    }
}

QCoro::Task<void> EventsPageBackend::deleteFlow(QString eventcode) {
    QPointer<EventsPageBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const bool yes = co_await scope->dialogs()->showConfirmDeleteDialog();
    // Declining, or the page or scope going away while the dialog is up, ends the flow with
    // nothing deleted.
    if (!yes || !self || !scope)
        co_return;
    EventsController *events = qobject_cast<EventsController *>(scope->eventsController());
    if (!events)
        co_return;
    try {
        co_await events->deleteEvent(eventcode);
    } catch (const std::exception &error) {
        // A failed delete is only logged, and the cached file ids are kept.
        devLogError(QStringLiteral("events_screen@delete"), QStringLiteral("Could not delete the event"), error);
        co_return;
    }
    // Only the scope is checked here; clearing the cache does not touch this backend.
    if (!scope)
        co_return;
    if (auto *photos = qobject_cast<PhotoController *>(scope->photoController()))
        photos->clearCachedFileIds(eventcode);
}

// Each unit is reached by truncating division: 59 s gives "just now", 90 s gives "1m ago" and
// 7,199 s gives "1h ago". A then later than now gives a negative difference, which also reads
// "just now".
QString EventsPageBackend::shortRelative(const QDateTime &then, const QDateTime &now) {
    const qint64 seconds = then.secsTo(now);
    if (seconds < 60)
        return QStringLiteral("just now");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1m ago").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("%1h ago").arg(hours);
    const qint64 days = hours / 24;
    if (days < 30)
        return QStringLiteral("%1d ago").arg(days);
    // From 30 days on, months and years are rounded instead of truncated: 45 days is 1.5 months,
    // which rounds to "2mo ago"; 364 days gives "12mo ago"; 547 days is about 1.499 years, which
    // gives "1y ago".
    if (days < 365)
        return QStringLiteral("%1mo ago").arg(roundedRatio(days, 30));
    return QStringLiteral("%1y ago").arg(roundedRatio(days, 365));
}
