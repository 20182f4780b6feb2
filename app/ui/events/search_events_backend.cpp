#include "ui/events/search_events_backend.h"

#include "controllers/quillon_api_controller.h"
#include "platform/app_error.h"
#include "ui/events/external_event_backend.h"

#include <QPointer>

SearchEventsBackend::SearchEventsBackend(QObject *parent) : ScopeBackend(parent) {}

QString SearchEventsBackend::searchLine() const { return QStringLiteral("Search results for \"%1\"").arg(_query); }

QString SearchEventsBackend::emptyTitle() const {
    if (!_query.isEmpty())
        return QStringLiteral("No events found for \"%1\"").arg(_query);
    return QStringLiteral("No %1 events found").arg(_type);
}

QString SearchEventsBackend::emptySubtitle() const {
    return _query.isEmpty() ? QStringLiteral("Try searching or check past events")
                            : QStringLiteral("Try a different search term");
}

QString SearchEventsBackend::errorMessageFor(const QString &failure) {
    if (failure.contains(QLatin1String("No internet connection")))
        return QStringLiteral("No internet connection. Please check your network.");
    if (failure.contains(QLatin1String("Session expired")))
        return QStringLiteral("Your session has expired. Please log in again.");
    if (failure.contains(QLatin1String("Server error")))
        return QStringLiteral("Server error. Please try again later.");
    return QStringLiteral("Failed to load events. Please try again.");
}

void SearchEventsBackend::setTabIndex(int index) {
    const QString type = index == 0 ? QStringLiteral("current") : QStringLiteral("past");
    if (type == _type)
        return;
    _type = type;
    emit queryChanged();
    search();
}

void SearchEventsBackend::setSearchText(const QString &text) {
    QPointer<SearchEventsBackend> self(this);
    _searchDelay.run(std::function<void()>([self, text] {
        if (self)
            self->_setQuery(text);
    }));
}

void SearchEventsBackend::clearSearch() {
    _searchDelay.dispose();
    _setQuery(QString());
}

void SearchEventsBackend::_setQuery(const QString &query) {
    // Taken as typed: a query of blanks is a query.
    if (query == _query)
        return;
    _query = query;
    emit queryChanged();
    search();
}

QCoro::Task<void> SearchEventsBackend::search() {
    QPointer<SearchEventsBackend> self(this);
    auto *api = scope() ? qobject_cast<QuillonApiController *>(scope()->quillonApiController()) : nullptr;
    if (!api)
        co_return;
    const quint64 number = ++_searches;
    const QString query = _query;
    const std::optional<QString> type = _type;
    _state = QStringLiteral("loading");
    _events.clear();
    emit resultsChanged();
    QVariantList found;
    QString failure;
    try {
        const std::vector<Event> events = co_await api->searchEvents(query, type);
        for (const Event &event : events)
            found << QVariantMap{{QStringLiteral("eventcode"), event.eventcode}, {QStringLiteral("name"), event.name}};
    } catch (const std::exception &error) {
        failure = failureText(error);
        if (failure.isEmpty())
            failure = QStringLiteral("Exception");
    }
    // A later search has begun: its answer, not this one, is shown.
    if (!self || number != self->_searches)
        co_return;
    self->_state = failure.isEmpty() ? QStringLiteral("data") : QStringLiteral("error");
    self->_errorMessage = failure.isEmpty() ? QString() : errorMessageFor(failure);
    self->_events = found;
    emit self->resultsChanged();
}

QCoro::Task<void> SearchEventsBackend::externalEventFlow() {
    QPointer<SearchEventsBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const bool made = co_await external_event::showExternalEventDialog(*scope->dialogs());
    if (made && self)
        emit self->closeRequested();
}
