#include "providers.h"

#include "ui/window_manager.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "controllers/quillon_api_controller.h"
#include "controllers/setup_health_controller.h"
#include "controllers/print_pool_controller.h"
#include "services/crash_log.h"
#include "services/main_store.h"
#include "services/network_profile.h"
#include "printers/printer_configs.h"
#include "printers/printers.h"
#include "velloway_version.h"

#include "platform/await_until.h"
#include "platform/database.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QUrl>
#include <QUuid>
#include <QWindow>

#include <algorithm>

namespace {
// Share-site base addresses for the QR links on prints.
const QString kProductionShareSite = QStringLiteral("https://share.quillon.app");
const QString kStagingShareSite = QStringLiteral("https://share.staging.quillon.app");

// Runs a task nobody waits for; its failure goes to the developer log.
QCoro::Task<void> detached(QCoro::Task<void> task, QString logName) {
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        devLogError(logName, QStringLiteral("failed"), error);
    }
}
} // namespace

AppScope::AppScope(AppScopeOptions options, QObject *parent)
    : QObject(parent), _options(std::move(options)), _notices([this] { return _kioskActive; }) {
    _windowManager = _options.windowManager ? _options.windowManager : std::make_shared<WindowManager>();
}

AppScope::~AppScope() { dispose(); }

QString AppScope::appVersion() { return QStringLiteral(VELLOWAY_VERSION "." VELLOWAY_BUILD_NUMBER); }

QVariantMap AppScope::packageInfo() const {
    return {{QStringLiteral("version"), QStringLiteral(VELLOWAY_VERSION)},
            {QStringLiteral("buildNumber"), QStringLiteral(VELLOWAY_BUILD_NUMBER)}};
}

QString AppScope::getDeviceId(Database &db) {
    if (const std::optional<QString> stored = main_store::text(db, QStringLiteral("device_id")))
        return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    db.store(main_store::name).put(QStringLiteral("device_id"), id.toStdString());
    return id;
}

QString AppScope::shareBaseUrlFor(const std::optional<QString> &apiAddress) {
    return apiAddress && apiAddress->contains(QStringLiteral(".staging.")) ? kStagingShareSite : kProductionShareSite;
}

QCoro::Task<> AppScope::start() {
    if (_started)
        throw AppError(QStringLiteral("The app has started already"));
    _started = true;
    QPointer<AppScope> self(this);

    // 1. Controllers dispose their own values (nothing to switch off here).
    // 2. The host has set up the window and the QML engine; the video player is set up by
    //    the kiosk when it first plays.

    // 3. The data folder and the one database in it.
    _directory = dataFolder();
    _database = std::make_unique<Database>(QDir(_directory).filePath(QStringLiteral(".velloway.db")));
    _http = std::make_unique<HttpClient>();

    // 4. The station's identity.
    const QString deviceId = getDeviceId(*_database);

    // 5. Usage analytics.
    _analytics = co_await Analytics::create(deviceId, *_database, *_http, _options.analytics);
    if (!self)
        co_return;

    // 6. Package information.
    const QString version = appVersion();

    // 7. Remote configuration.
    _remoteConfig = co_await RemoteConfig::initialize(*_database, *_http, _options.remoteConfig);
    if (!self)
        co_return;

    // 8. Printer access.
    co_await Printers::initialize(*_database);
    if (!self)
        co_return;

    // 9. The capture devices: discovery starts at once; its notices go to the notice centre.
    {
        DevicesControllerOptions devices = _options.devices;
        devices.kioskActive = [this] { return _kioskActive; };
        if (!devices.getNetworkProfile)
            devices.getNetworkProfile = [] { return NetworkProfile::getNetworkProfile(); };
        if (!devices.isBonjourLibraryAvailable)
            devices.isBonjourLibraryAvailable = [] { return MDNSHostname::isBonjourAvailable(); };
        _devicesController = co_await DevicesController::create(*_database, std::move(devices));
        if (!self)
            co_return;
        auto noticeIds = std::make_shared<QHash<int, int>>(); // device toast token -> notice id
        connect(_devicesController.get(), &DevicesController::toastRequested, this,
                [this, noticeIds](int token, int kind, const QString &title, const QString &description, int closeMs) {
                    noticeIds->insert(token, _notices.showToast(kind, title, description, closeMs));
                });
        connect(_devicesController.get(), &DevicesController::toastDismissRequested, this, [this, noticeIds](int token) {
            if (const auto id = noticeIds->take(token))
                _notices.dismissToast(id);
        });
        connect(&_notices, &NoticeCenter::toastDismissed, this,
                [devices = QPointer<DevicesController>(_devicesController.get()), noticeIds](int id) {
                    const int token = noticeIds->key(id, 0);
                    if (token == 0)
                        return;
                    noticeIds->remove(token);
                    if (devices)
                        devices->toastClosed(token);
                });
    }

    // 10. The cloud API controller; the connectivity probe, the share-site choice and the
    //     version check follow it unless a test gave its own.
    _quillonApiController = co_await QuillonApiController::create(*_database, deviceId);
    if (!self)
        co_return;
    if (!_options.apiAddress)
        _options.apiAddress = [api = QPointer<QuillonApiController>(_quillonApiController.get())] {
            return api ? api->apiUrl.value() : std::optional<QString>();
        };
    if (!_options.clearCloudLogin)
        _options.clearCloudLogin = [api = QPointer<QuillonApiController>(_quillonApiController.get())]()
            -> QCoro::Task<void> {
            if (api)
                api->clearAuthLocally();
            co_return;
        };

    // 11. Version check: a stored version other than this one drops the cloud login
    //     (ignoring any failure); then this version is stored, also on a first start.
    const std::optional<QString> storedVersion = main_store::text(*_database, QStringLiteral("app_version"));
    if (storedVersion && *storedVersion != version && _options.clearCloudLogin) {
        devLog(QStringLiteral("[main] Updated from %1 to %2: clearing the cloud login").arg(*storedVersion, version));
        try {
            co_await _options.clearCloudLogin();
        } catch (const std::exception &error) {
            devLogError(QStringLiteral("main@versionCheck"), QStringLiteral("Could not clear the cloud login"), error);
        }
        if (!self)
            co_return;
    }
    _database->store(main_store::name).put(QStringLiteral("app_version"), version.toStdString());

    // 12. The event list.
    _eventsController = co_await EventsController::create(*_quillonApiController, *_database);
    if (!self)
        co_return;

    // 13. The print controller.
    _printController = co_await PrintController::create(_analytics.get(), version, *_remoteConfig, *_database);
    if (!self)
        co_return;

    // 14. Print pools, wired into the print controller.
    _printPoolController = co_await PrintPoolController::create(*_database);
    if (!self)
        co_return;
    _printController->printPoolController = _printPoolController.get();

    // 15. The share site follows the cloud API address at every print.
    _printController->shareBaseUrl = [apiAddress = _options.apiAddress] { return shareBaseUrlFor(apiAddress()); };

    // 16. The photo store and its pollers. Their downloads and the phones' documents share one
    //     room on the disk; the operator is told once when it runs short.
    _diskRoom = _options.diskRoom ? _options.diskRoom : std::make_shared<DiskRoom>();
    connect(_diskRoom.get(), &DiskRoom::lowSpace, this, [this] {
        const std::vector<Toast> &shown = _notices.toastModel().rows();
        if (std::any_of(shown.begin(), shown.end(), [this](const Toast &toast) { return toast.id == _lowDiskNotice; }))
            return; // the last one is still on screen
        _lowDiskNotice = _notices.showToast(NoticeCenter::Warning, QStringLiteral("Disk almost full"),
                                            QStringLiteral("Less than 1 GiB is free for the station's photos: phone "
                                                           "prints are refused and photo downloads wait until space is "
                                                           "freed."));
    });
    {
        PhotoControllerTiming timing;
        timing.diskRoom = _diskRoom;
        _photoController = co_await PhotoController::create(_remoteConfig.get(), *_quillonApiController, *_database,
                                                            _devicesController.get(), *_eventsController,
                                                            _printController.get(), std::move(timing));
    }
    if (!self)
        co_return;
    connect(_photoController.get(), &PhotoController::warningRequested, this,
            [this](const QString &title) { _notices.showToast(NoticeCenter::Warning, title); });

    // 17. Navigation.
    _navigationController = co_await NavigationController::create(*_database);
    if (!self)
        co_return;

    // 18. Set-up health; its first refresh starts now, without being waited for.
    {
        SetupHealthOperations operations = _options.setupHealth ? *_options.setupHealth : SetupHealthOperations::system();
        QCoro::Task<std::unique_ptr<SetupHealthController>> creating = SetupHealthController::create(std::move(operations));
        _setupHealthController = co_await std::move(creating);
    }
    if (!self)
        co_return;

    // 19. A new remote configuration brings the printer configurations it names.
    if (_remoteConfig->changed())
        detached(loadPrinterConfigs(_remoteConfig, *_printController), QStringLiteral("main@_loadPrinterConfigs"));

    // 20. The web server: created (awaited), then started without waiting; its start
    //     records its own failures, anything that still escapes is only logged.
    {
        WebServerOptions web = _options.webServer;
        if (!web.diskRoom)
            web.diskRoom = _diskRoom;
        _webServerController = co_await WebServerController::create(
            _quillonApiController.get(), *_database, _devicesController.get(), _eventsController.get(),
            _photoController.get(), _printController.get(), std::move(web));
    }
    if (!self)
        co_return;
    // Its notices (the web API locked after wrong PINs) show on the station's own screen.
    connect(_webServerController.get(), &WebServerController::noticeRequested, this,
            [this](const QString &text) { _notices.showToast(NoticeCenter::Warning, text); });
    // The firewall check follows the port the server is bound to, and looks again once the
    // server runs on it.
    _setupHealthController->httpPort = [server = _webServerController.get()] {
        return server->isRunning.value() ? server->port.value() : 0;
    };
    connect(&_webServerController->isRunning, &ReactiveBase::changed, _setupHealthController.get(),
            [health = _setupHealthController.get(), server = _webServerController.get()] {
                if (server->isRunning.value())
                    health->startRefresh();
            });
    if (_options.startWebServer)
        [](WebServerController *server) -> QCoro::Task<void> {
            try {
                co_await server->start();
            } catch (const std::exception &error) {
                devLog(QStringLiteral("Failed to start web server: ") + QString::fromUtf8(error.what()));
            }
        }(_webServerController.get());

    // 21. Crash logs for crashes; warnings go to the developer log.
    if (_options.installCrashLog) {
        crash_log::install(_directory);
        _crashLogInstalled = true;
    }

    // 22. The provider scope: QML sees the values from here on.
    _connectedPrinters = std::make_unique<PrinterListModel>(*_printController, true);
    QStringList names;
    for (const Printer &printer : _printController->printers.value())
        names << printer.name;
    devLog(QStringLiteral("[main] Printers: ") + (names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "))));
    const auto &selected = _printController->selectedPrinter.value();
    devLog(QStringLiteral("[main] Selected printer: ") + (selected ? selected->name : QStringLiteral("none")));
    _ready = true;
    emit readyChanged();
}

QCoro::Task<> AppScope::run() {
    QPointer<AppScope> self(this);
    try {
        co_await start();
    } catch (const std::exception &error) {
        devLogError(QStringLiteral("main@main"), QStringLiteral("Start-up failed"), error);
        if (!self)
            co_return;
        _startError = QString::fromUtf8(error.what());
        emit readyChanged();
    }
}

const QStringList &AppScope::providerNames() {
    static const QStringList names{
        QStringLiteral("packageInfoProvider"),         QStringLiteral("databaseProvider"),
        QStringLiteral("analyticsProvider"),           QStringLiteral("directoryProvider"),
        QStringLiteral("remoteConfigProvider"),        QStringLiteral("devicesControllerProvider"),
        QStringLiteral("eventsControllerProvider"),    QStringLiteral("photoControllerProvider"),
        QStringLiteral("printControllerProvider"),     QStringLiteral("printPoolControllerProvider"),
        QStringLiteral("quillonApiControllerProvider"), QStringLiteral("connectivityProvider"),
        QStringLiteral("webServerControllerProvider"), QStringLiteral("navigationControllerProvider"),
        QStringLiteral("setupHealthControllerProvider")};
    return names;
}

QObject *AppScope::provider(const QString &name) {
    switch (providerNames().indexOf(name)) {
    case 1:
        return _database.get();
    case 2:
        return _analytics.get();
    case 5:
        return _devicesController.get();
    case 6:
        return _eventsController.get();
    case 7:
        return _photoController.get();
    case 8:
        return _printController.get();
    case 9:
        return _printPoolController.get();
    case 10:
        return _quillonApiController.get();
    case 11:
        return _ready ? connectivity() : nullptr;
    case 12:
        return _webServerController.get();
    case 13:
        return _navigationController.get();
    case 14:
        return _setupHealthController.get();
    default: // package information, the data folder and the remote configuration are not objects
        return nullptr;
    }
}

void AppScope::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    // Reverse provider order.
    if (_setupHealthController)
        _setupHealthController->dispose();
    if (_navigationController)
        _navigationController->dispose();
    if (_webServerController)
        _webServerController->dispose();
    if (_connectivity)
        _connectivity->dispose();
    if (_quillonApiController)
        _quillonApiController->dispose();
    if (_printPoolController)
        _printPoolController->dispose();
    if (_printController)
        _printController->dispose();
    if (_photoController)
        _photoController->dispose();
    if (_eventsController)
        _eventsController->dispose();
    if (_devicesController)
        _devicesController->dispose();
    if (_analytics)
        _analytics->dispose();
    // The app-wide values.
    _notices.dispose();
    _dialogs.dispose();
    _pages.dispose();
    if (_crashLogInstalled) {
        crash_log::uninstall();
        _crashLogInstalled = false;
    }
}

void AppScope::_closeWriters() {
    dispose();
    devlog::setFileEnabled(false);
    if (_database) {
        try {
            _database->close();
        } catch (const std::exception &) {
            // Nothing more is written either way.
        }
    }
}

void AppScope::_closeWindowAndQuit() {
    if (_options.closeWindow) {
        _options.closeWindow();
        return;
    }
    if (auto *engine = qobject_cast<QQmlApplicationEngine *>(_engine.data()))
        for (QObject *root : engine->rootObjects())
            if (auto *window = qobject_cast<QWindow *>(root))
                _windowManager->closeWindow(window); // also while the kiosk holds it open
    QCoreApplication::exit(0);
}

void AppScope::clearApplicationData() {
    const QString folder = _directory;
    _closeWriters();
    if (!folder.isEmpty()) {
        try {
            removeFolderTree(folder);
        } catch (const std::exception &error) {
            devLog(QStringLiteral("Failed to delete directory: ") + QString::fromUtf8(error.what()));
        }
    }
    _closeWindowAndQuit();
}

QCoro::Task<void> AppScope::stop(QString reason) {
    if (_stopping)
        co_return;
    _stopping = true;
    QPointer<AppScope> self(this);
    const QDeadlineTimer deadline(kStopLimit);
    devLog(QStringLiteral("[main] Stopping (%1)").arg(reason));
    const QDeadlineTimer drain(_options.stopDrainLimit.value_or(kStopDrainLimit));
    QPointer<WebServerController> web = _webServerController.get();
    // Phone jobs are answered busy from here on, and every document received that is not
    // printing yet is kept at once as a photo. The prints on the road, whoever sent them,
    // have until the drain's end; those that did not reach the printer by then are named.
    std::optional<QCoro::Task<void>> finishing;
    if (web)
        finishing = web->receivedJobs.finish(drain);
    std::optional<QCoro::Task<void>> printing;
    if (_printController)
        printing = _printController->finishPrints(drain);
    if (finishing)
        co_await std::move(*finishing);
    if (printing && self)
        co_await std::move(*printing);
    if (!self)
        co_return;
    if (web) {
        // The server and its advertisements go before anything they serve.
        auto stopped = std::make_shared<bool>(false);
        [](QCoro::Task<void> stopping, std::shared_ptr<bool> done) -> QCoro::Task<void> {
            try {
                co_await std::move(stopping);
            } catch (const std::exception &error) {
                devLogError(QStringLiteral("main@stop"), QStringLiteral("Stopping the web server failed"), error);
            }
            *done = true;
        }(web->stop(), stopped);
        QCoro::Task<bool> waiting = awaitUntil([stopped] { return *stopped; }, deadline);
        if (!co_await std::move(waiting))
            devLog(QStringLiteral("[main] The web server did not stop in time; closing it with the rest"));
        if (!self)
            co_return;
    }
    devLog(QStringLiteral("[main] Stopped (%1)").arg(reason));
    _closeWriters();
    _closeWindowAndQuit();
}

void AppScope::setEngine(QQmlEngine *engine) { _engine = engine; }

QObject *AppScope::eventsController() const { return _eventsController.get(); }
QObject *AppScope::photoController() const { return _photoController.get(); }
QObject *AppScope::devicesController() const { return _devicesController.get(); }
QObject *AppScope::quillonApiController() const { return _quillonApiController.get(); }
QObject *AppScope::setupHealthController() const { return _setupHealthController.get(); }

Connectivity *AppScope::connectivity() {
    if (!_connectivity && _ready && !_disposed)
        _connectivity = std::make_unique<Connectivity>(*_http, [this] {
            Connectivity::Options options = _options.connectivity;
            options.apiAddress = _options.apiAddress;
            return options;
        }());
    return _connectivity.get();
}

void AppScope::setKioskActive(bool active) {
    if (_kioskActive == active)
        return;
    _kioskActive = active;
    emit kioskActiveChanged();
}

QObject *AppScope::databaseObject() const { return _database.get(); }
QObject *AppScope::printControllerObject() const { return _printController.get(); }
QObject *AppScope::printPoolControllerObject() const { return _printPoolController.get(); }

QString AppScope::remoteText(const QString &key, const QString &fallback) const {
    return _remoteConfig ? _remoteConfig->getString(key, fallback) : fallback;
}

QString AppScope::missingPrinterHelpUrl() const {
    return remoteText(QStringLiteral("missingPrinterHelpUrl"));
}

namespace {
bool launch(const AppScopeOptions &options, const QUrl &url) {
    return options.launchUrl ? options.launchUrl(url) : QDesktopServices::openUrl(url);
}
} // namespace

bool AppScope::openFile(const QString &path) const {
    if (path.isEmpty())
        return false;
    return launch(_options, QUrl::fromLocalFile(path));
}

bool AppScope::startProgram(const QString &program, const QStringList &arguments) const {
    if (_options.startProgram)
        return _options.startProgram(program, arguments);
    return QProcess::startDetached(program, arguments);
}

bool AppScope::isWebAddress(const QString &url) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !parsed.host().isEmpty();
}

bool AppScope::openUrl(const QString &url) const {
    if (!isWebAddress(url)) {
        devLog(QStringLiteral("[launcher] Not a web address, not opened: %1").arg(devlog::clientText(url)));
        return false;
    }
    return launch(_options, QUrl(url, QUrl::StrictMode));
}

bool AppScope::takePrinterChoice() { return !std::exchange(_printerChoiceTaken, true); }
