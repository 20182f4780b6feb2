#include "providers.h"

#include "analytics.h"
#include "controllers/print_controller.h"
#include "controllers/print_pool_controller.h"
#include "printers.h"
#include "remote_config.h"
#include "velloway_version.h"

#include "platform/database.h"
#include "platform/http_client.h"
#include "platform/log.h"

#include <QUuid>

namespace {
// Share-site base addresses for QR links on prints; the staging one follows a staging
// cloud API address once the cloud client exists.
const QString kProductionShareSite = QStringLiteral("https://share.quillon.app");
} // namespace

AppScope::AppScope(QObject *parent) : QObject(parent) {}

AppScope::~AppScope() { dispose(); }

QString AppScope::appVersion() {
    return QStringLiteral(VELLOWAY_VERSION "." VELLOWAY_BUILD_NUMBER);
}

QString AppScope::getDeviceId(Database &db) {
    Store main = db.store(QStringLiteral("_main"));
    if (auto stored = main.get(QStringLiteral("device_id")); stored && stored->is_string())
        return QString::fromStdString(stored->get<std::string>());
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    main.put(QStringLiteral("device_id"), id.toStdString());
    return id;
}

QCoro::Task<> AppScope::start() {
    _database = std::make_unique<Database>(Database::defaultPath());
    _http = std::make_unique<HttpClient>();
    const QString deviceId = getDeviceId(*_database);

    _analytics = co_await Analytics::create(deviceId, *_database, *_http, AnalyticsSettings::fromEnvironment());
    _remoteConfig = co_await RemoteConfig::initialize(*_database, *_http, RemoteConfigSettings::fromEnvironment());
    co_await Printers::initialize(*_database);

    const QString version = appVersion();
    _database->store(QStringLiteral("_main")).put(QStringLiteral("app_version"), version.toStdString());

    _printController = co_await PrintController::create(_analytics.get(), version, *_remoteConfig, *_database);
    _printPoolController = co_await PrintPoolController::create(*_database);
    _printController->printPoolController = _printPoolController.get();
    _printController->shareBaseUrl = [] { return kProductionShareSite; };

    QStringList names;
    for (const Printer &printer : _printController->printers.value())
        names << printer.name;
    devLog(QStringLiteral("[main] Printers: ") + (names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "))));
    const auto &selected = _printController->selectedPrinter.value();
    devLog(QStringLiteral("[main] Selected printer: ") + (selected ? selected->name : QStringLiteral("none")));
}

void AppScope::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    if (_printPoolController)
        _printPoolController->dispose();
    if (_printController)
        _printController->dispose();
    if (_analytics)
        _analytics->dispose();
}
