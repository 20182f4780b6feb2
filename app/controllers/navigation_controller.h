#pragma once

// Where the operator window stands: the current destination (a sidebar page), the open
// event with its sub-page, whether the sidebar is collapsed, and a browser-like history
// behind Back and Forward. The destination and the collapsed flag are kept in the store
// "_main" ("nav_last_destination", "nav_sidebar_collapsed") so a restart lands on the same
// page; the open event, its sub-page and the history start afresh.
//
// An event is held as its record map ("eventcode", "name", ...), as it was when it was
// opened; two events are the same when their "eventcode" is.
//
// Everything runs on the app thread; QML binds to the properties and calls the invokables.

#include <QObject>
#include <QProperty>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

#include <QtQml/qqmlregistration.h>

class Database;

// Destination and sub-item ids.
namespace nav {
inline const QString events = QStringLiteral("events");
inline const QString printers = QStringLiteral("printers");
inline const QString devices = QStringLiteral("devices");
inline const QString kiosk = QStringLiteral("kiosk");
inline const QString setupHealth = QStringLiteral("setup_health");
inline const QString settings = QStringLiteral("settings");
inline const QString photoPass = QStringLiteral("photo_pass");
inline const QString webServer = QStringLiteral("web_server");
// Sub-items of an open event.
inline const QString photos = QStringLiteral("photos");
inline const QString collections = QStringLiteral("collections");
inline const QString eventSettings = QStringLiteral("settings");

inline const QString lastDestinationKey = QStringLiteral("nav_last_destination");
inline const QString sidebarCollapsedKey = QStringLiteral("nav_sidebar_collapsed");
} // namespace nav

class NavigationController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app makes one navigation controller")
    Q_PROPERTY(QString destination READ destination NOTIFY destinationChanged BINDABLE bindableDestination)
    // Empty while no sub-item is chosen.
    Q_PROPERTY(QString subItem READ subItem NOTIFY subItemChanged BINDABLE bindableSubItem)
    // The open event's record; empty while none is open.
    Q_PROPERTY(QVariantMap currentEvent READ currentEvent NOTIFY currentEventChanged BINDABLE bindableCurrentEvent)
    Q_PROPERTY(bool hasEvent READ hasEvent NOTIFY currentEventChanged)
    Q_PROPERTY(bool sidebarCollapsed READ sidebarCollapsed NOTIFY sidebarCollapsedChanged BINDABLE bindableSidebarCollapsed)
    // Raised by one whenever the history or the position in it changes.
    Q_PROPERTY(int historyVersion READ historyVersion NOTIFY historyVersionChanged BINDABLE bindableHistoryVersion)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY historyVersionChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY historyVersionChanged)

public:
    // Reads the stored destination ("events" when absent) and collapsed flag (false when
    // absent); a stored value of the wrong type falls back to its default with a log line.
    static QCoro::Task<std::unique_ptr<NavigationController>> create(Database &db);

    NavigationController(Database &db, const QString &destination, bool sidebarCollapsed, QObject *parent = nullptr);
    ~NavigationController() override;

    QString destination() const { return _destination.value(); }
    QString subItem() const { return _subItem.value(); }
    QVariantMap currentEvent() const { return _currentEvent.value(); }
    bool hasEvent() const { return !_currentEvent.value().isEmpty(); }
    bool sidebarCollapsed() const { return _sidebarCollapsed.value(); }
    int historyVersion() const { return _historyVersion.value(); }
    bool canGoBack() const { return _historyIndex > 0; }
    bool canGoForward() const { return _historyIndex < int(_history.size()) - 1; }

    QBindable<QString> bindableDestination() { return &_destination; }
    QBindable<QString> bindableSubItem() { return &_subItem; }
    QBindable<QVariantMap> bindableCurrentEvent() { return &_currentEvent; }
    QBindable<bool> bindableSidebarCollapsed() { return &_sidebarCollapsed; }
    QBindable<int> bindableHistoryVersion() { return &_historyVersion; }

    Q_INVOKABLE void navigateToDestination(const QString &id);
    Q_INVOKABLE void openEvent(const QVariantMap &event, const QString &subItem);
    Q_INVOKABLE void closeEvent();
    Q_INVOKABLE void selectSubItem(const QString &subItem);
    Q_INVOKABLE void toggleSidebar();
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void goForward();

    // Stops storing the destination and the collapsed flag.
    void dispose();

    int historySize() const { return int(_history.size()); }
    int historyIndex() const { return _historyIndex; }

    static QString eventCode(const QVariantMap &event);

signals:
    void destinationChanged();
    void subItemChanged();
    void currentEventChanged();
    void sidebarCollapsedChanged();
    void historyVersionChanged();

private:
    struct Snapshot {
        QString destination;
        QString subItem;
        QVariantMap event;
        bool sameAs(const Snapshot &other) const;
    };

    void _pushHistory();
    void _move(const QString &destination, const QString &subItem, const QVariantMap &event);
    void _applySnapshot(const Snapshot &snapshot);
    void _store(const QString &key, bool collapsed, const QString &destination);

    Database &_db;
    Q_OBJECT_BINDABLE_PROPERTY(NavigationController, QString, _destination, &NavigationController::destinationChanged)
    Q_OBJECT_BINDABLE_PROPERTY(NavigationController, QString, _subItem, &NavigationController::subItemChanged)
    Q_OBJECT_BINDABLE_PROPERTY(NavigationController, QVariantMap, _currentEvent,
                               &NavigationController::currentEventChanged)
    Q_OBJECT_BINDABLE_PROPERTY(NavigationController, bool, _sidebarCollapsed,
                               &NavigationController::sidebarCollapsedChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(NavigationController, int, _historyVersion, 0,
                                         &NavigationController::historyVersionChanged)
    QMetaObject::Connection _destinationEffect;
    QMetaObject::Connection _collapsedEffect;
    std::vector<Snapshot> _history;
    int _historyIndex = 0;
    bool _isApplyingSnapshot = false;
};
