#pragma once

// The devices page's backend, living as long as the page: the devices controller's list
// and switches as the page shows them, and the page's one flow, adding a device by hand.
//
//   DevicesPageBackend { id: backend; scope: card.scope }
//   Repeater { model: backend.devices; ... backend.setDeviceEnabled(deviceId, checked) }
//
// The page keeps nothing of its own: everything follows the controller. The avahi notice's
// two addresses are "settings" keys, so a station can point them elsewhere.

#include "ui/scope_backend.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <QtQml/qqmlregistration.h>

#include <utility>
#include <vector>

class Database;
class DevicesController;

class DevicesPageBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    // The controller's device list (roles deviceId, name, enabled, connectionKind, ...);
    // null until the page is attached.
    Q_PROPERTY(QObject *devices READ devices NOTIFY attachedChanged)
    // A next discovery pass is armed: the button pauses; otherwise it starts discovery.
    Q_PROPERTY(bool discoveryScheduled READ discoveryScheduled NOTIFY discoveryChanged)
    // False once the start-up check found no avahi daemon or no dns-sd command.
    Q_PROPERTY(bool bonjourAvailable READ bonjourAvailable NOTIFY bonjourChanged)
    Q_PROPERTY(bool showNotifications READ showNotifications NOTIFY showNotificationsChanged)
    Q_PROPERTY(QString avahiProjectUrl READ avahiProjectUrl NOTIFY attachedChanged)
    Q_PROPERTY(QString avahiPackageUrl READ avahiPackageUrl NOTIFY attachedChanged)
public:
    static inline const QString avahiProjectUrlKey = QStringLiteral("avahiProjectUrl");
    static inline const QString avahiPackageUrlKey = QStringLiteral("avahiPackageUrl");
    static inline const QString defaultAvahiProjectUrl = QStringLiteral("https://avahi.org/");
    static inline const QString defaultAvahiPackageUrl =
        QStringLiteral("https://packages.debian.org/bookworm/avahi-daemon");

    // The avahi notice's two addresses (project, package) as the settings give them.
    static std::pair<QString, QString> avahiAddresses(Database *db);

    explicit DevicesPageBackend(QObject *parent = nullptr) : ScopeBackend(parent) {}
    ~DevicesPageBackend() override;

    QObject *devices() const;
    bool discoveryScheduled() const;
    bool bonjourAvailable() const;
    bool showNotifications() const;
    QString avahiProjectUrl() const { return _avahiProjectUrl; }
    QString avahiPackageUrl() const { return _avahiPackageUrl; }

    // The discovery button: pauses discovery while a pass is armed, else arms the next one
    // (after the usual interval, not at once).
    Q_INVOKABLE void toggleDiscovery();
    // A row's checkbox, as the operator's own choice; anything but true counts as false.
    Q_INVOKABLE void setDeviceEnabled(const QString &deviceId, const QVariant &enabled);
    Q_INVOKABLE void setShowNotifications(bool show);
    // "Add device manually".
    Q_INVOKABLE void addDeviceManually();
    // The avahi notice's buttons; nothing is reported when the launcher fails.
    Q_INVOKABLE void openAddress(const QString &url);

    // The manual add, for callers that wait for it (tests): the dialog, then the device is
    // added and enabled as the operator's choice.
    QCoro::Task<void> addManualFlow();

signals:
    void attachedChanged();
    void discoveryChanged();
    void bonjourChanged();
    void showNotificationsChanged();

private:
    void attach() override;
    DevicesController *_controller() const;

    QString _avahiProjectUrl = defaultAvahiProjectUrl;
    QString _avahiPackageUrl = defaultAvahiPackageUrl;
    std::vector<QMetaObject::Connection> _connections;
};
