#pragma once

// The backend of "Add Event", living as long as the dialog: the cloud's events for the
// query (taken as typed 500 ms after the last keystroke; cleared at once by the clear
// button) or, without a query, for the tab's type ("current" or "past"). Each new query or
// type searches again; only the answer to the latest one is shown. "Add External Event"
// opens the external event dialog, and once that made an event this dialog closes too.
//
//   SearchEventsBackend { scope: dialog.scope; onCloseRequested: dialog.finish(null) }

#include "ui/debouncer.h"
#include "ui/scope_backend.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <QtQml/qqmlregistration.h>

class SearchEventsBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(QString type READ type NOTIFY queryChanged)
    // The tab bar: 0 "Current Events", 1 "Past Events".
    Q_PROPERTY(int tabIndex READ tabIndex WRITE setTabIndex NOTIFY queryChanged)
    // "Search results for "<query>"" (shown in place of the tabs while there is a query).
    Q_PROPERTY(QString searchLine READ searchLine NOTIFY queryChanged)
    // "loading", "error" or "data".
    Q_PROPERTY(QString state READ state NOTIFY resultsChanged)
    // [{"eventcode", "name"}], in the cloud's order.
    Q_PROPERTY(QVariantList events READ events NOTIFY resultsChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY resultsChanged)
    // The two lines of an empty answer.
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY resultsChanged)
    Q_PROPERTY(QString emptySubtitle READ emptySubtitle NOTIFY resultsChanged)
public:
    static constexpr int searchDelayMs = 500;

    explicit SearchEventsBackend(QObject *parent = nullptr);

    QString query() const { return _query; }
    QString type() const { return _type; }
    int tabIndex() const { return _type == QLatin1String("current") ? 0 : 1; }
    void setTabIndex(int index);
    QString searchLine() const;
    QString state() const { return _state; }
    QVariantList events() const { return _events; }
    QString errorMessage() const { return _errorMessage; }
    QString emptyTitle() const;
    QString emptySubtitle() const;

    // The search field's text, on every change.
    Q_INVOKABLE void setSearchText(const QString &text);
    // The clear button: the query is empty at once.
    Q_INVOKABLE void clearSearch();
    // The error panel's "Retry": the same query and type again.
    Q_INVOKABLE void retry() { search(); }
    // "Add External Event".
    Q_INVOKABLE void addExternalEvent() { externalEventFlow(); }

    // Searches for the current query and type (the flows, for callers that wait: tests).
    QCoro::Task<void> search();
    QCoro::Task<void> externalEventFlow();

    // What an error panel says for a failure's text form.
    static QString errorMessageFor(const QString &failure);

signals:
    void queryChanged();
    void resultsChanged();
    void closeRequested();

private:
    void attach() override { search(); }
    void _setQuery(const QString &query);

    QString _query;
    QString _type = QStringLiteral("current");
    QString _state = QStringLiteral("loading");
    QVariantList _events;
    QString _errorMessage;
    // Each search's number; an answer counts only while it belongs to the latest one.
    quint64 _searches = 0;
    Debouncer _searchDelay{searchDelayMs};
};
