#pragma once

// The events list's page backend, living as long as the page: the current page of events
// with what each card shows, the page and page size, the login and watched state, and the
// page's flows (add an event of the cloud, switch an event's cloud sync, delete an event).
// A flow that awaits a dialog or a call stops quietly when the page has gone meanwhile.
//
//   EventsPageBackend { id: backend; scope: page.scope }
//   Repeater { model: backend.events; _EventCard { event: modelData } }

#include "providers.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include "ui/scope_backend.h"
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <QtQml/qqmlregistration.h>

class EventsController;
class PhotoController;
class QuillonApiController;

class EventsPageBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    // False until the first query has answered (the page shows only a spinner).
    Q_PROPERTY(bool loaded READ loaded NOTIFY eventsChanged)
    // The cards of the page: [{"eventcode", "name", "photos", "lastPhotoText", "watched"}].
    Q_PROPERTY(QVariantList events READ events NOTIFY eventsChanged)
    Q_PROPERTY(int count READ count NOTIFY eventsChanged)
    Q_PROPERTY(int page READ page NOTIFY pagingChanged)
    Q_PROPERTY(int pageSize READ pageSize NOTIFY pagingChanged)
    Q_PROPERTY(bool authenticated READ authenticated NOTIFY eventsChanged)
public:
    explicit EventsPageBackend(QObject *parent = nullptr) : ScopeBackend(parent) {}
    ~EventsPageBackend() override;

    bool loaded() const { return _loaded; }
    QVariantList events() const { return _events; }
    int count() const { return _count; }
    int page() const { return _page; }
    int pageSize() const { return _pageSize; }
    bool authenticated() const { return _authenticated; }


    // The pagination bar's change: stores both and queries that page.
    Q_INVOKABLE void changePage(int page, int pageSize);
    // The card's buttons.
    Q_INVOKABLE void view(const QString &eventcode);
    Q_INVOKABLE void openSettings(const QString &eventcode);
    Q_INVOKABLE void toggleCloudSync(const QString &eventcode);
    Q_INVOKABLE void deleteEvent(const QString &eventcode);
    // "Add Event" (logged in only).
    Q_INVOKABLE void addEventFromCloud();
    // The empty state's link.
    Q_INVOKABLE void openPrinters();

    // The flows, for callers that wait for them (tests).
    QCoro::Task<void> addEventFlow();
    QCoro::Task<void> toggleCloudSyncFlow(QString eventcode, bool watched);
    QCoro::Task<void> deleteFlow(QString eventcode);

    // How long ago the last photo came: "just now", "5m ago", "3h ago", "12d ago",
    // "2mo ago", "1y ago".
    static QString shortRelative(const QDateTime &then, const QDateTime &now);

signals:
    void eventsChanged();
    void pagingChanged();

private:
    void attach() override;
    void _rebuild();
    QVariantMap _eventMap(const QString &eventcode) const;
    EventsController *_eventsController() const;
    PhotoController *_photoController() const;
    QuillonApiController *_api() const;

    bool _loaded = false;
    QVariantList _events;
    int _count = 0;
    int _page = 0;
    int _pageSize = 10;
    bool _authenticated = false;
    std::vector<QMetaObject::Connection> _connections;
};
