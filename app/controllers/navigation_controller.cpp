#include "controllers/navigation_controller.h"

#include "services/main_store.h"

#include "platform/database.h"
#include "platform/log.h"

QCoro::Task<std::unique_ptr<NavigationController>> NavigationController::create(Database &db) {
    const QString destination = main_store::text(db, nav::lastDestinationKey).value_or(nav::events);
    const bool collapsed = main_store::boolean(db, nav::sidebarCollapsedKey).value_or(false);
    co_return std::make_unique<NavigationController>(db, destination, collapsed);
}

NavigationController::NavigationController(Database &db, const QString &destination, bool sidebarCollapsed,
                                           QObject *parent)
    : QObject(parent), _db(db) {
    _destination.setValue(destination);
    _sidebarCollapsed.setValue(sidebarCollapsed);
    _history.push_back(Snapshot{destination, {}, {}});
    _historyIndex = 0;

    // Each effect writes its value once now and again after every change; a failed write
    // only leaves the stored value older.
    _store(nav::lastDestinationKey, false, _destination.value());
    _destinationEffect = connect(this, &NavigationController::destinationChanged, this,
                                 [this] { _store(nav::lastDestinationKey, false, _destination.value()); });
    _store(nav::sidebarCollapsedKey, _sidebarCollapsed.value(), {});
    _collapsedEffect = connect(this, &NavigationController::sidebarCollapsedChanged, this,
                               [this] { _store(nav::sidebarCollapsedKey, _sidebarCollapsed.value(), {}); });
}

NavigationController::~NavigationController() { dispose(); }

void NavigationController::_store(const QString &key, bool collapsed, const QString &destination) {
    try {
        Store main = _db.store(main_store::name);
        if (key == nav::lastDestinationKey)
            main.put(key, destination.toStdString());
        else
            main.put(key, collapsed);
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("navigation_controller@store"), QStringLiteral("Could not store ") + key, error);
    }
}

QString NavigationController::eventCode(const QVariantMap &event) {
    return event.value(QStringLiteral("eventcode")).toString();
}

bool NavigationController::Snapshot::sameAs(const Snapshot &other) const {
    // Events compare by code alone; no event gives a null code.
    const QString code = event.isEmpty() ? QString() : eventCode(event);
    const QString otherCode = other.event.isEmpty() ? QString() : eventCode(other.event);
    return destination == other.destination && subItem == other.subItem && code.isNull() == otherCode.isNull() &&
           code == otherCode;
}

void NavigationController::_move(const QString &destination, const QString &subItem, const QVariantMap &event) {
    // Every value is written before any change is announced: whoever follows them (the
    // page switch) sees the whole new place at once, so one navigation builds one page.
    const auto write = [](auto &property, const auto &value) {
        if (property.value() == value)
            return false;
        property.setValueBypassingBindings(value);
        return true;
    };
    const bool destinationChanged = write(_destination, destination);
    const bool subItemChanged = write(_subItem, subItem);
    const bool eventChanged = write(_currentEvent, event);
    if (destinationChanged)
        _destination.notify();
    if (subItemChanged)
        _subItem.notify();
    if (eventChanged)
        _currentEvent.notify();
}

void NavigationController::navigateToDestination(const QString &id) {
    _move(id, QString(), id != nav::events ? QVariantMap() : _currentEvent.value());
    _pushHistory();
}

void NavigationController::openEvent(const QVariantMap &event, const QString &subItem) {
    _move(nav::events, subItem, event);
    _pushHistory();
}

void NavigationController::closeEvent() {
    _move(_destination.value(), QString(), QVariantMap());
    _pushHistory();
}

void NavigationController::selectSubItem(const QString &subItem) {
    _subItem = subItem;
    _pushHistory();
}

void NavigationController::toggleSidebar() { _sidebarCollapsed = !_sidebarCollapsed.value(); }

void NavigationController::goBack() {
    if (_historyIndex <= 0)
        return;
    --_historyIndex;
    _applySnapshot(_history[size_t(_historyIndex)]);
    _historyVersion = _historyVersion.value() + 1;
}

void NavigationController::goForward() {
    if (_historyIndex >= int(_history.size()) - 1)
        return;
    ++_historyIndex;
    _applySnapshot(_history[size_t(_historyIndex)]);
    _historyVersion = _historyVersion.value() + 1;
}

void NavigationController::_pushHistory() {
    if (_isApplyingSnapshot)
        return;
    Snapshot snapshot{_destination.value(), _subItem.value(), _currentEvent.value()};
    if (_historyIndex >= 0 && _historyIndex < int(_history.size()) && _history[size_t(_historyIndex)].sameAs(snapshot))
        return;
    if (_historyIndex < int(_history.size()) - 1)
        _history.erase(_history.begin() + _historyIndex + 1, _history.end());
    _history.push_back(std::move(snapshot));
    _historyIndex = int(_history.size()) - 1;
    _historyVersion = _historyVersion.value() + 1;
}

void NavigationController::_applySnapshot(const Snapshot &snapshot) {
    // Navigation that something does in reaction to these writes makes no history entry.
    struct Applying {
        bool &flag;
        explicit Applying(bool &f) : flag(f) { flag = true; }
        ~Applying() { flag = false; }
    } applying(_isApplyingSnapshot);
    const Snapshot copy = snapshot; // a reaction may change the history
    _move(copy.destination, copy.subItem, copy.event);
}

void NavigationController::dispose() {
    disconnect(_destinationEffect);
    disconnect(_collapsedEffect);
}
