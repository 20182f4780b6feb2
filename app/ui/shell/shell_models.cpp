#include "ui/shell/shell_models.h"

namespace shell {

QString destinationLabel(const QString &id) {
    static const QHash<QString, QString> labels{
        {nav::events, QStringLiteral("Events")},         {nav::printers, QStringLiteral("Printers")},
        {nav::devices, QStringLiteral("Devices")},       {nav::kiosk, QStringLiteral("Slideshow")},
        {nav::setupHealth, QStringLiteral("Setup & Health")}, {nav::photoPass, QStringLiteral("Photo Pass")},
        {nav::webServer, QStringLiteral("Web Server")},  {nav::settings, QStringLiteral("Settings")}};
    return labels.value(id, id);
}

QString subItemLabel(const QString &id) {
    static const QHash<QString, QString> labels{{nav::photos, QStringLiteral("Photos")},
                                                {nav::collections, QStringLiteral("Collections")},
                                                {nav::eventSettings, QStringLiteral("Event Settings")}};
    return labels.value(id, id);
}

bool isInSettingsTree(const QString &destination) {
    return destination == nav::settings || destination == nav::photoPass || destination == nav::webServer;
}

} // namespace shell

SidebarModel::SidebarModel(QObject *parent) : VectorListModel(parent) {
    connect(this, &SidebarModel::inputsChanged, this, &SidebarModel::update);
}

void SidebarModel::setNavigation(NavigationController *navigation) {
    if (_navigation == navigation)
        return;
    for (auto &connection : _connections)
        disconnect(connection);
    _navigation = navigation;
    if (navigation) {
        _connections[0] = connect(navigation, &NavigationController::destinationChanged, this, &SidebarModel::update);
        _connections[1] = connect(navigation, &NavigationController::subItemChanged, this, &SidebarModel::update);
        _connections[2] = connect(navigation, &NavigationController::currentEventChanged, this, &SidebarModel::update);
    }
    emit inputsChanged();
}

void SidebarModel::setGroup(const QString &group) {
    if (_group != group) {
        _group = group;
        emit inputsChanged();
    }
}

void SidebarModel::setAuthenticated(bool value) {
    if (_authenticated != value) {
        _authenticated = value;
        emit inputsChanged();
    }
}

void SidebarModel::setNeedsAttention(bool value) {
    if (_needsAttention != value) {
        _needsAttention = value;
        emit inputsChanged();
    }
}

std::vector<SidebarModel::Row> SidebarModel::rowsFor(const QString &group, const QString &destination,
                                                     const QString &subItem, bool hasEvent, bool authenticated,
                                                     bool needsAttention) {
    std::vector<Row> rows;
    auto top = [&](const QString &id, const char *icon) {
        const bool selected = destination == id && (id != nav::events || !hasEvent);
        rows.push_back({id, shell::destinationLabel(id), QString::fromLatin1(icon), selected, false,
                        id == nav::setupHealth && needsAttention});
    };
    auto child = [&](const QString &id, const QString &label, const char *icon, bool selected) {
        rows.push_back({id, label, QString::fromLatin1(icon), selected, true, false});
    };
    if (group == QLatin1String("top")) {
        top(nav::events, "event");
        if (destination == nav::events && hasEvent) {
            child(nav::photos, shell::subItemLabel(nav::photos), "photo_library", subItem == nav::photos);
            if (authenticated)
                child(nav::collections, shell::subItemLabel(nav::collections), "collections_bookmark",
                      subItem == nav::collections);
            child(nav::eventSettings, shell::subItemLabel(nav::eventSettings), "settings_outlined",
                  subItem == nav::eventSettings);
        }
        top(nav::printers, "print");
        top(nav::devices, "devices");
        top(nav::kiosk, "slideshow");
        top(nav::setupHealth, "health_and_safety");
    } else {
        top(nav::settings, "settings");
        if (shell::isInSettingsTree(destination)) {
            child(nav::photoPass, shell::destinationLabel(nav::photoPass), "qr_code_2", destination == nav::photoPass);
            child(nav::webServer, shell::destinationLabel(nav::webServer), "public", destination == nav::webServer);
        }
    }
    return rows;
}

void SidebarModel::update() {
    std::vector<Row> rows;
    if (_navigation)
        rows = rowsFor(_group, _navigation->destination(), _navigation->subItem(), _navigation->hasEvent(),
                       _authenticated, _needsAttention);
    const bool countChanges = replaceRows(
        std::move(rows), [](const Row &a, const Row &b) { return a.id == b.id && a.isChild == b.isChild; },
        [](const Row &a, const Row &b) { return a == b; });
    if (countChanges)
        emit countChanged();
}

QVariant SidebarModel::value(const Row &row, int role) const {
    switch (role) {
    case IdRole:
        return row.id;
    case LabelRole:
    case Qt::DisplayRole:
        return row.label;
    case IconRole:
        return row.icon;
    case SelectedRole:
        return row.selected;
    case IsChildRole:
        return row.isChild;
    case ShowBadgeRole:
        return row.showBadge;
    default:
        return {};
    }
}

QHash<int, QByteArray> SidebarModel::roleNames() const {
    return {{IdRole, "entryId"},       {LabelRole, "label"},     {IconRole, "icon"},
            {SelectedRole, "selected"}, {IsChildRole, "isChild"}, {ShowBadgeRole, "showBadge"}};
}

void SidebarModel::activate(int row) {
    if (!_navigation || row < 0 || row >= int(_rows.size()))
        return;
    const Row entry = _rows[size_t(row)];
    if (entry.isChild && _group == QLatin1String("top")) {
        _navigation->selectSubItem(entry.id);
    } else if (entry.id == nav::events) {
        // Always back to the events list.
        _navigation->closeEvent();
        _navigation->navigateToDestination(nav::events);
    } else {
        _navigation->navigateToDestination(entry.id);
    }
}

void Breadcrumbs::setNavigation(NavigationController *navigation) {
    if (_navigation == navigation)
        return;
    if (_navigation)
        disconnect(_navigation, nullptr, this, nullptr);
    _navigation = navigation;
    if (navigation) {
        connect(navigation, &NavigationController::destinationChanged, this, &Breadcrumbs::segmentsChanged);
        connect(navigation, &NavigationController::subItemChanged, this, &Breadcrumbs::segmentsChanged);
        connect(navigation, &NavigationController::currentEventChanged, this, &Breadcrumbs::segmentsChanged);
    }
    emit navigationChanged();
    emit segmentsChanged();
}

QVariantList Breadcrumbs::segmentsFor(const QString &destination, const QVariantMap &event, const QString &subItem) {
    const bool inEvent = destination == nav::events && !event.isEmpty();
    QVariantList segments;
    auto add = [&](const QString &label, bool tappable) {
        segments << QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("tappable"), tappable}};
    };
    add(shell::destinationLabel(destination), inEvent);
    if (inEvent) {
        add(event.value(QStringLiteral("name")).toString(), false);
        if (!subItem.isEmpty())
            add(shell::subItemLabel(subItem), false);
    }
    return segments;
}

QVariantList Breadcrumbs::segments() const {
    if (!_navigation)
        return {};
    return segmentsFor(_navigation->destination(), _navigation->currentEvent(), _navigation->subItem());
}

void Breadcrumbs::activate(int index) {
    const QVariantList list = segments();
    if (!_navigation || index < 0 || index >= list.size() || !list[index].toMap().value(QStringLiteral("tappable")).toBool())
        return;
    _navigation->closeEvent();
}
