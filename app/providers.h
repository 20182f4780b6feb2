#pragma once

// The app's object graph: every service and controller is created once, in start-up order,
// held here for the whole run, and disposed in reverse order when the app goes away.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

class Analytics;
class Database;
class HttpClient;
class PrintController;
class PrintPoolController;
class RemoteConfig;

class AppScope : public QObject {
    Q_OBJECT
public:
    explicit AppScope(QObject *parent = nullptr);
    ~AppScope() override;

    // Opens the database and creates the services and controllers that the station has,
    // each awaited, in start-up order. Throws when one of them cannot be created.
    QCoro::Task<> start();
    // Disposes the controllers and the analytics client in reverse order (idempotent).
    void dispose();

    // "<version>.<build number>", e.g. 1.0.0.1.
    static QString appVersion();
    // The station's identity: "device_id" of store "_main", created on the first start.
    static QString getDeviceId(Database &db);

    Database *database() const { return _database.get(); }
    RemoteConfig *remoteConfig() const { return _remoteConfig.get(); }
    Analytics *analytics() const { return _analytics.get(); }
    PrintController *printController() const { return _printController.get(); }
    PrintPoolController *printPoolController() const { return _printPoolController.get(); }

private:
    std::unique_ptr<Database> _database;
    std::unique_ptr<HttpClient> _http;
    std::unique_ptr<Analytics> _analytics;
    std::shared_ptr<RemoteConfig> _remoteConfig;
    std::unique_ptr<PrintController> _printController;
    std::unique_ptr<PrintPoolController> _printPoolController;
    bool _disposed = false;
};
