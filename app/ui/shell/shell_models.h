#pragma once

// What the sidebar and the breadcrumb bar show, worked out from the navigation state: the
// rows with their selection and badge, the path segments, and what a tap on each does.
// QML lays them out:
//   SidebarModel { navigation: scope.navigationController; group: "top"; authenticated: ... }
//   Breadcrumbs { navigation: scope.navigationController }

#include "controllers/navigation_controller.h"
#include "ui/list_model.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QVariantList>

#include <vector>

#include <QtQml/qqmlregistration.h>

namespace shell {
// The label of a destination ("setup_health" -> "Setup & Health"); an unknown id is its
// own label.
QString destinationLabel(const QString &id);
// The label of an event's sub-item ("settings" -> "Event Settings").
QString subItemLabel(const QString &id);
bool isInSettingsTree(const QString &destination);
} // namespace shell

namespace shell {
struct SidebarRow {
    QString id;
    QString label;
    QString icon;
    bool selected = false;
    bool isChild = false;
    bool showBadge = false;
    bool operator==(const SidebarRow &) const = default;
};
} // namespace shell

class SidebarModel : public VectorListModel<shell::SidebarRow> {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(NavigationController *navigation READ navigation WRITE setNavigation NOTIFY inputsChanged)
    // "top": Events (with the open event's rows), Printers, Devices, Slideshow, Setup &
    // Health. "bottom": Settings, with Photo Pass and Web Server while in its tree.
    Q_PROPERTY(QString group READ group WRITE setGroup NOTIFY inputsChanged)
    Q_PROPERTY(bool authenticated READ authenticated WRITE setAuthenticated NOTIFY inputsChanged)
    Q_PROPERTY(bool needsAttention READ needsAttention WRITE setNeedsAttention NOTIFY inputsChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, LabelRole, IconRole, SelectedRole, IsChildRole, ShowBadgeRole };

    using Row = shell::SidebarRow;

    explicit SidebarModel(QObject *parent = nullptr);

    NavigationController *navigation() const { return _navigation; }
    void setNavigation(NavigationController *navigation);
    QString group() const { return _group; }
    void setGroup(const QString &group);
    bool authenticated() const { return _authenticated; }
    void setAuthenticated(bool value);
    bool needsAttention() const { return _needsAttention; }
    void setNeedsAttention(bool value);

    QHash<int, QByteArray> roleNames() const override;

    // The tap on a row.
    Q_INVOKABLE void activate(int row);

    static std::vector<Row> rowsFor(const QString &group, const QString &destination, const QString &subItem,
                                    bool hasEvent, bool authenticated, bool needsAttention);

signals:
    void inputsChanged();
    void countChanged();

protected:
    QVariant value(const Row &row, int role) const override;

private:
    void update();

    QPointer<NavigationController> _navigation;
    QString _group = QStringLiteral("top");
    bool _authenticated = false;
    bool _needsAttention = false;
    QMetaObject::Connection _connections[3];
};

class Breadcrumbs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(NavigationController *navigation READ navigation WRITE setNavigation NOTIFY navigationChanged)
    // [{"label": text, "tappable": bool}], the last one emphasised.
    Q_PROPERTY(QVariantList segments READ segments NOTIFY segmentsChanged)
public:
    explicit Breadcrumbs(QObject *parent = nullptr) : QObject(parent) {}

    NavigationController *navigation() const { return _navigation; }
    void setNavigation(NavigationController *navigation);
    QVariantList segments() const;

    Q_INVOKABLE void activate(int index);

    static QVariantList segmentsFor(const QString &destination, const QVariantMap &event, const QString &subItem);

signals:
    void navigationChanged();
    void segmentsChanged();

private:
    QPointer<NavigationController> _navigation;
};
