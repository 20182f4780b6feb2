#pragma once

// The app's object graph. AppScope::start brings the app up once per run, every step in
// its fixed order and awaited; the scope then hands the values to QML (the root window's
// required property `scope`) through its 15 provider slots, in this order:
//   1 packageInfo         2 database              3 analytics            4 directory
//   5 remoteConfig        6 devicesController     7 eventsController     8 photoController
//   9 printController    10 printPoolController  11 quillonApiController 12 connectivity
//  13 webServerController 14 navigationController 15 setupHealthController
// and disposes them in reverse order when the app goes away. Beside them it holds the
// app-wide values: whether the guest kiosk is shown, the notice centre and the dialogs.
//
// A slot whose controller the app does not have yet stays null; screens check for it.

#include "services/connectivity.h"
#include "controllers/devices_controller.h"
#include "controllers/navigation_controller.h"
#include "controllers/setup_health_controller.h"
#include "ui/dialog_service.h"
#include "ui/notice_center.h"
#include "ui/page_service.h"
#include "ui/printer_list_model.h"

#include "services/analytics.h"
#include "services/remote_config.h"
#include "server/web_server_controller.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Database;
class DevicesController;
class EventsController;
class PhotoController;
class QuillonApiController;
class HttpClient;
class PrintController;
class PrintPoolController;
class QQmlEngine;
class SetupHealthController;
class WindowManager;


struct AppScopeOptions {
    // The cloud API address (the connectivity probe and the share-site choice read it at
    // every use). Until the cloud API controller is wired in, the address is unset.
    // Empty: the cloud API controller's address.
    std::function<std::optional<QString>()> apiAddress;
    // The version check's log-out: drops the stored cloud login and watched events without
    // calling the cloud (the cloud API controller's clearAuthLocally). Empty: nothing to drop.
    std::function<QCoro::Task<void>()> clearCloudLogin;
    RemoteConfigSettings remoteConfig = RemoteConfigSettings::fromEnvironment();
    AnalyticsSettings analytics = AnalyticsSettings::fromEnvironment();
    Connectivity::Options connectivity = {};
    // Write crash logs for crashes (off for tests that run several scopes).
    bool installCrashLog = true;
    // The room on the data folder's disk that phone documents and photo downloads share;
    // null: the disk's own.
    std::shared_ptr<DiskRoom> diskRoom;
    // The web server is always created; tests that need no port or DNS-SD leave it stopped.
    WebServerOptions webServer = {};
    bool startWebServer = true;
    // Capture-device discovery (the kiosk check, the notices and the host's checks are
    // filled in by the scope).
    DevicesControllerOptions devices = {};
    // The network set-up probes and fixes; unset: the machine's own (NetworkProfile).
    std::optional<SetupHealthOperations> setupHealth;
    // Opens an address or a local file in the desktop's application for it and answers
    // whether something opened it (QDesktopServices by default). Tests record through it.
    std::function<bool(const QUrl &)> launchUrl;
    // Starts a desktop program without waiting for it (an argument vector, never a shell
    // line) and answers whether it started (QProcess::startDetached by default).
    std::function<bool(const QString &program, const QStringList &arguments)> startProgram;
    // The window's full-screen switch (the Qt window API when empty). Tests put a fake here.
    std::shared_ptr<WindowManager> windowManager;
    // Closes the main window once the application data is cleared (the program then ends
    // with exit code 0). Empty: the engine's window closes and the event loop exits with 0.
    std::function<void()> closeWindow;
    // How long a stop waits for the prints on the road (AppScope::kStopDrainLimit when
    // empty); tests shorten it.
    std::optional<std::chrono::milliseconds> stopDrainLimit;
};

class AppScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app makes its one scope at start-up")
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)
    // Why start-up stopped; empty while it runs or after it succeeded.
    Q_PROPERTY(QString startError READ startError NOTIFY readyChanged)

    Q_PROPERTY(QVariantMap packageInfo READ packageInfo NOTIFY readyChanged)
    Q_PROPERTY(QObject *database READ databaseObject NOTIFY readyChanged)
    Q_PROPERTY(QObject *analytics READ analyticsObject NOTIFY readyChanged)
    Q_PROPERTY(QString directory READ directory NOTIFY readyChanged)
    Q_PROPERTY(QObject *devicesController READ devicesController NOTIFY readyChanged)
    Q_PROPERTY(QObject *eventsController READ eventsController NOTIFY readyChanged)
    Q_PROPERTY(QObject *photoController READ photoController NOTIFY readyChanged)
    Q_PROPERTY(QObject *printController READ printControllerObject NOTIFY readyChanged)
    Q_PROPERTY(QObject *printPoolController READ printPoolControllerObject NOTIFY readyChanged)
    Q_PROPERTY(QObject *quillonApiController READ quillonApiController NOTIFY readyChanged)
    // Made the first time it is read (the app bar).
    Q_PROPERTY(Connectivity *connectivity READ connectivity NOTIFY readyChanged)
    Q_PROPERTY(QObject *webServerController READ webServerController NOTIFY readyChanged)
    Q_PROPERTY(NavigationController *navigationController READ navigationController NOTIFY readyChanged)
    Q_PROPERTY(QObject *setupHealthController READ setupHealthController NOTIFY readyChanged)

    Q_PROPERTY(bool kioskActive READ kioskActive WRITE setKioskActive NOTIFY kioskActiveChanged)
    Q_PROPERTY(NoticeCenter *notices READ notices CONSTANT)
    Q_PROPERTY(DialogService *dialogs READ dialogs CONSTANT)
    // Full pages pushed above the shell that flows await.
    Q_PROPERTY(PageService *pages READ pages CONSTANT)
    // The printers that can print now, with the selection (the printer choice).
    Q_PROPERTY(PrinterListModel *connectedPrinters READ connectedPrinters NOTIFY readyChanged)
    // Where "Not seeing your printer?" leads: the remote "missingPrinterHelpUrl" ("" when absent).
    Q_PROPERTY(QString missingPrinterHelpUrl READ missingPrinterHelpUrl NOTIFY readyChanged)

public:
    explicit AppScope(QObject *parent = nullptr) : AppScope(AppScopeOptions(), parent) {}
    explicit AppScope(AppScopeOptions options, QObject *parent = nullptr);
    ~AppScope() override;

    // The start-up sequence. Throws when a step fails (the database cannot be opened, a
    // controller cannot be created); a stored or remote value of the wrong type only falls
    // back to its default.
    QCoro::Task<> start();
    // start() that records a failure in startError instead of throwing.
    QCoro::Task<> run();
    // Disposes the providers in reverse order, then the app-wide values (idempotent).
    void dispose();
    // "Clear Application Data": stops everything that writes (dispose), closes the
    // developer log's file (later lines go to standard error) and the database, deletes
    // the data folder found at start-up (only a real folder; links inside are removed, not
    // followed) and closes the window. The program ends with exit code 0 whatever failed.
    void clearApplicationData();
    // The stop a signal asks for (SIGTERM, SIGINT, SIGHUP): what closing the window does,
    // with nothing accepted lost. Phone jobs are answered busy at once, and every document
    // received that is not printing yet is kept at once as a photo; the prints on the road
    // (a phone's, a guest's, the operator's, a poller's) have until kStopDrainLimit, and
    // each photo that did not reach the printer by then is logged as not printed; the web
    // server and its advertisements stop (by kStopLimit); then everything that writes stops
    // (dispose), the developer log's file and the database close, the window closes and
    // the program ends with exit code 0, also when a step failed or ran out of time.
    // A second call does nothing.
    QCoro::Task<void> stop(QString reason);
    static constexpr std::chrono::milliseconds kStopDrainLimit{6000};
    static constexpr std::chrono::milliseconds kStopLimit{8000};

    // The engine whose windows the app closes when it ends itself.
    void setEngine(QQmlEngine *engine);

    bool isReady() const { return _ready; }
    QString startError() const { return _startError; }

    // "<version>.<build number>", e.g. 1.0.0.1.
    static QString appVersion();
    // The station's identity: "device_id" of store "_main", created on the first start.
    static QString getDeviceId(Database &db);
    // The share site for QR links: staging for a staging cloud API address, else production.
    static QString shareBaseUrlFor(const std::optional<QString> &apiAddress);
    static const QStringList &providerNames();
    // The value of the provider slot of that name (null while the app has none).
    QObject *provider(const QString &name);

    QVariantMap packageInfo() const;
    Database *database() const { return _database.get(); }
    Analytics *analytics() const { return _analytics.get(); }
    QString directory() const { return _directory; }
    RemoteConfig *remoteConfig() const { return _remoteConfig.get(); }
    QObject *devicesController() const;
    DevicesController *devices() const { return _devicesController.get(); }
    QObject *eventsController() const;
    QObject *photoController() const;
    PrintController *printController() const { return _printController.get(); }
    PrintPoolController *printPoolController() const { return _printPoolController.get(); }
    QObject *quillonApiController() const;
    Connectivity *connectivity();
    QObject *webServerController() const { return _webServerController.get(); }
    NavigationController *navigationController() const { return _navigationController.get(); }
    QObject *setupHealthController() const;
    SetupHealthController *setupHealth() const { return _setupHealthController.get(); }

    bool kioskActive() const { return _kioskActive; }
    void setKioskActive(bool active);
    NoticeCenter *notices() { return &_notices; }
    DialogService *dialogs() { return &_dialogs; }
    WindowManager *windowManager() const { return _windowManager.get(); }
    PageService *pages() { return &_pages; }
    PrinterListModel *connectedPrinters() const { return _connectedPrinters.get(); }
    QString missingPrinterHelpUrl() const;

    // The remote configuration's text for key, or fallback (help addresses for QML).
    Q_INVOKABLE QString remoteText(const QString &key, const QString &fallback = QString()) const;
    // The app's one launcher. openFile opens a file or folder with its default
    // application; openUrl opens only a web address (isWebAddress). Both answer whether
    // the launcher opened it: false is the launcher's error, or an address that is not a
    // web address, which is logged and not handed on. Where an address from outside
    // (remote configuration, cloud) should count as absent instead, check isWebAddress
    // first.
    Q_INVOKABLE bool openFile(const QString &path) const;
    Q_INVOKABLE bool openUrl(const QString &url) const;
    // Starts a program of the desktop (found on PATH), detached; whether it started.
    bool startProgram(const QString &program, const QStringList &arguments) const;
    // An absolute http or https address with a host.
    static bool isWebAddress(const QString &url);

    // The start-up printer choice is offered once per run.
    bool takePrinterChoice();

signals:
    void readyChanged();
    void kioskActiveChanged();

private:
    // Stops everything that writes, then closes the developer log's file and the database.
    void _closeWriters();
    // Closes the window (also while the kiosk holds it) and ends the event loop with 0.
    void _closeWindowAndQuit();
    QObject *databaseObject() const;
    QObject *analyticsObject() const { return _analytics.get(); }
    QObject *printControllerObject() const;
    QObject *printPoolControllerObject() const;

    AppScopeOptions _options;
    // Declared first, destroyed last: everything below uses it.
    std::unique_ptr<Database> _database;
    std::unique_ptr<HttpClient> _http;
    QString _directory;
    std::unique_ptr<Analytics> _analytics;
    std::shared_ptr<RemoteConfig> _remoteConfig;
    std::unique_ptr<DevicesController> _devicesController;
    std::unique_ptr<QuillonApiController> _quillonApiController;
    std::unique_ptr<EventsController> _eventsController;
    std::unique_ptr<PrintController> _printController;
    std::unique_ptr<PrintPoolController> _printPoolController;
    std::shared_ptr<DiskRoom> _diskRoom;
    int _lowDiskNotice = 0; // the low-disk toast on screen, 0: none
    std::unique_ptr<PhotoController> _photoController;
    std::unique_ptr<NavigationController> _navigationController;
    std::unique_ptr<SetupHealthController> _setupHealthController;
    std::unique_ptr<WebServerController> _webServerController;
    std::unique_ptr<Connectivity> _connectivity;
    std::unique_ptr<PrinterListModel> _connectedPrinters;

    bool _kioskActive = false;
    std::shared_ptr<WindowManager> _windowManager;
    NoticeCenter _notices;
    DialogService _dialogs;
    PageService _pages;
    QPointer<QObject> _engine; // the QQmlEngine
    bool _ready = false;
    QString _startError;
    bool _started = false;
    bool _disposed = false;
    bool _stopping = false;
    bool _printerChoiceTaken = false;
    bool _crashLogInstalled = false;
};
