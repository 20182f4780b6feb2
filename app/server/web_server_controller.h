#pragma once

// The station's one HTTP server: on one port it carries IPP, the REST API (with its event
// stream) and the web client, behind the request pipeline
// (web_server_controller_pipeline.cpp). Around the server it publishes "_http._tcp" over
// DNS-SD, registers the host name
// "<hostname>.local" through the host program, keeps the virtual IPP printers in step with
// the print controller, and publishes everything anew after a network change.
//
//   auto web = co_await WebServerController::create(cloud, db, devices, events, photo, print);
//   web->start();            // not awaited by start-up; the outcome is in isRunning
//   ...
//   web->dispose();
//
// Binding tries port 80, then 8080 (on the IPv6 wildcard, dual-stack; on the IPv4 wildcard
// when the machine has no IPv6). Everything runs on the app thread.

#include "ipp/ipp_print_service.h"
#include "ipp/ipp_printer_registry.h"
#include "platform/disk_room.h"
#include "platform/http_router.h"
#include "platform/http_server.h"
#include "platform/reactive.h"
#include "platform/secret_box.h"
#include "server/api_request_guard.h"
#include "server/received_ipp_job.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class Database;
class DevicesController;
class DnsSdPublisher;
class EventsController;
class HttpServer;
class MethodChannelRegistry;
class NetworkMonitor;
class PhotoController;
class PrintController;
class QuillonApiController;

// The PIN failures of one client address.
struct RateLimitEntry {
    static constexpr int kMaxFailures = 3;
    static constexpr qint64 kLockMs = 30'000;
    static constexpr qint64 kExpiryMs = 600'000; // 10 minutes without a failure

    int failures = 0;
    std::optional<qint64> lockedUntilMs; // epoch ms; end of the current or last lock-out
    qint64 lastAttemptMs = 0;            // epoch ms of the last failure (or of the record's making)

    void recordFailure(qint64 nowMs);
    bool isLocked(qint64 nowMs) const;
    bool isExpired(qint64 nowMs) const;
};

// Wrong PINs of the whole station, from any address: one address is locked out after a few
// tries, but a peer with many addresses (or IPv6) would otherwise try on for ever. After
// kMaxWrong within kWindowMs the API is locked for every address. Wrong PINs keep the lock:
// it ends lockMs after the last one. A lock that begins within kRepeatMs of the end of the
// one before lasts twice as long as that one, up to kMaxLockMs. Only a PIN that was sent
// and is wrong counts: guests opening the web page send none, and never lock it.
struct StationPinFailures {
    static constexpr int kMaxWrong = 10;
    static constexpr qint64 kWindowMs = 60'000;
    static constexpr qint64 kFirstLockMs = 60'000;
    static constexpr qint64 kMaxLockMs = 3'600'000;
    static constexpr qint64 kRepeatMs = 3'600'000;

    struct Wrong {
        qint64 atMs; // epoch ms
        QString address;
    };
    std::deque<Wrong> wrong;         // the wrong PINs within the window, oldest first
    bool locked = false;
    qint64 lastWrongMs = 0;          // epoch ms of the last wrong PIN
    qint64 lockMs = 0;               // length of the current (or last) lock
    std::optional<qint64> lastEndMs; // epoch ms when the last lock ended
    int lockAddresses = 0;           // how many addresses the wrong PINs that began it came from

    // A wrong PIN from address at nowMs. When it begins a lock: the number of addresses the
    // wrong PINs of the window came from.
    std::optional<int> recordWrong(qint64 nowMs, const QString &address);
    bool isLocked(qint64 nowMs);
    // Epoch ms when the current lock ends, unless more wrong PINs come.
    qint64 lockedUntilMs() const { return lastWrongMs + lockMs; }
    // Whether a lock holds at nowMs, read without ending it (for the station's screen).
    bool holdsAt(qint64 nowMs) const { return locked && nowMs < lockedUntilMs(); }
    void clear();
};

// How a WebServerController binds and publishes; the defaults are the station's.
struct WebServerOptions {
    // Tried in order; a port that is in use or denied passes to the next.
    QList<quint16> ports{80, 8080};
    QString hostname = QStringLiteral("quillonprint");
    int republishDelayMs = 500;
    int rateLimitCleanupMs = 300'000;
    // Longest wait for avahi to establish the "_http._tcp" service.
    int serviceTimeoutMs = 10'000;
    // Where "web/index.html" and the other client files are; empty: the app's assets.
    QString assetsFolder;
    // The host's channels; null: the app's registry.
    MethodChannelRegistry *channels = nullptr;
    // Routes added to the "/api" router after the built-in ones.
    std::function<void(http::Router &api)> extraApiRoutes;
    // The room left on the data folder's disk, shared with the photo downloads; null: one of
    // the server's own that reads the disk.
    std::shared_ptr<DiskRoom> diskRoom;
    // The HTTP server's limits (connections, time limits).
    HttpServerOptions http;
};

class WebServerController : public QObject {
    Q_OBJECT
public:
    static inline const QString settingsStoreName = QStringLiteral("settings");
    static inline const QString serverPortKey = QStringLiteral("server_port");
    static inline const QString serverPinKey = QStringLiteral("server_pin");
    static constexpr int kDefaultPort = 8080;
    static constexpr std::size_t kMaxRateLimitRecords = 1000;

    using Options = WebServerOptions;

    // Reads "server_port" and "server_pin", loads the web client; the server is not started.
    // The controllers the station does not have yet may be null.
    static QCoro::Task<std::unique_ptr<WebServerController>> create(
        QuillonApiController *cloudApi, Database &database, DevicesController *devices, EventsController *events,
        PhotoController *photo, PrintController *print, Options options = {});
    ~WebServerController() override;

    // Start, stop and restart take turns: each runs whole, in call order. A stop or restart
    // asked for while a start still publishes makes that start stand down at its next step.
    //
    // Binds and publishes; completes normally also when the start fails (see isRunning).
    QCoro::Task<void> start();
    // Closes the server and every connection (event streams and taken-over ones included),
    // withdraws everything published, and ends every PIN lock-out.
    QCoro::Task<void> stop();
    QCoro::Task<void> restart();
    // Ends the controller for good (stop runs on without being waited for).
    void dispose();

    QCoro::Task<void> setPort(int port);
    // A non-empty PIN is stored sealed; none or the empty text removes it. False when it is
    // not 4-6 digits or could not be sealed or stored: the PIN in force (or none) then stays.
    QCoro::Task<bool> setPin(std::optional<QString> pin);
    bool hasPinEnabled() const;
    std::optional<QString> currentPin() const;
    // "http://<address>:<port>" for each IPv4 address of the machine (loopback and
    // link-local left out); empty while stopped.
    QCoro::Task<QStringList> getNetworkUrls();
    // "http://<hostname>.local[:<port>]" while running and published, else empty.
    QString localUrl() const;

    Reactive<bool> isRunning{false};
    Reactive<int> port;
    Reactive<int> sseConnectionCount{0};
    Reactive<std::optional<QString>> pin;
    Reactive<QString> hostname;

    // The web client, by file name ("" is index.html); filled once by create().
    QHash<QString, QByteArray> webAssets;
    // PIN failure records by client address.
    std::map<QString, RateLimitEntry> rateLimits;
    // Wrong PINs of the whole station.
    StationPinFailures stationPinFailures;
    // The names API requests may carry as their Host (set at start, and with the name avahi
    // holds once the server is published).
    std::shared_ptr<ApiHostNames> apiHostNames = std::make_shared<ApiHostNames>();
    IppPrinterRegistry registry;
    // Documents received by the virtual printers, printed one at a time. Once it finishes
    // (the station stops), phone jobs are answered busy.
    ReceivedJobQueue receivedJobs;

    Database &database() const { return _database; }
    PrintController *printController() const { return _print; }
    // The change notifier followed while running (tests emit its changed()).
    NetworkMonitor *networkMonitor() const { return _networkMonitor.get(); }
    // The bound server's address, e.g. "::" (none while stopped).
    QString boundAddress() const;

    // Pipeline (web_server_controller_pipeline.cpp).
    http::Handler _buildHandler();
    QCoro::Task<void> _loadWebAssets();
    void _cleanupExpiredRateLimits();
    http::Response _serveStaticFile(const http::Request &request) const;
    static QByteArray _getContentType(const QString &name);

    // DNS-SD and the virtual printers.
    QCoro::Task<void> _registerMdnsService();
    QCoro::Task<void> _unregisterMdnsService();
    // Brings the virtual printers in step with the print controller, unless a withdrawal
    // (stop, restart, network change) came after `epoch` was read, or the selected
    // printer's size list is still loading (what it holds then may be another printer's).
    QCoro::Task<void> _reconcileIppPrinters(quint64 epoch);
    // The withdrawal epoch: counts stops, restarts and network changes.
    quint64 _withdrawalEpoch() const { return _publishGeneration; }
    // Connections of the effect that follows the print controller (two while running).
    std::size_t _reconcileEffectConnections() const { return _reconcileEffect.size(); }
    // A document that arrived whole at a virtual printer: checked for the answer, then
    // queued (no room: the client is told to try again).
    IppJobIntake _onIppJobReceived(std::shared_ptr<IppJob> job, std::optional<IppServiceTarget> target);
    // Errors of the server's own work that reached no handler.
    void _onServerZoneError(const QString &error);

signals:
    // The "_http._tcp" service was published or withdrawn (localUrl follows it besides
    // isRunning and port).
    void localUrlChanged();
    // A notice for the station's own screen (the web API locked for every address).
    void noticeRequested(const QString &text);

private:
    WebServerController(QuillonApiController *cloudApi, Database &database, DevicesController *devices,
                        EventsController *events, PhotoController *photo, PrintController *print, int storedPort,
                        std::optional<QString> storedPin, Options options);

    QCoro::Task<void> _startInternal();
    QCoro::Task<void> _stopInternal(bool endLockOuts);
    // A restart; one for a port change is counted in _portRestarts*.
    QCoro::Task<void> _restart(bool forPortChange);
    // Runs body when every start, stop and restart asked for before it has ended.
    QCoro::Task<void> _inTurn(std::function<QCoro::Task<void>()> body);
    // What a stop ends at once, before its turn: the timer, the effect and the network
    // listener, and with endLockOuts the PIN lock-outs; and the epoch moves on, so work
    // under way stands down.
    void _beginWithdrawal(bool endLockOuts);
    void _listen(HttpServer &server, quint16 port);
    void _createReconcileEffect();
    void _disposeReconcileEffect();
    QCoro::Task<void> _onNetworkChanged();
    void _putSetting(const QString &key, const nlohmann::ordered_json &value);
    DnsSdPublisher &_dnsSd();

    QuillonApiController *_cloudApi;
    Database &_database;
    DevicesController *_devices;
    EventsController *_events;
    PhotoController *_photo;
    PrintController *_print;
    Options _options;
    SecretBox _secretBox;

    std::unique_ptr<HttpServer> _server;
    QTimer _cleanupTimer;
    std::vector<QMetaObject::Connection> _reconcileEffect;
    bool _reconcileQueued = false;
    std::unique_ptr<DnsSdPublisher> _publisher;
    quint64 _httpPublication = 0;
    quint64 _publishGeneration = 0; // counts withdrawals (the withdrawal epoch)
    quint64 _turnsTaken = 0;        // lifecycle turns handed out
    quint64 _turnsEnded = 0;        // lifecycle turns ended
    // Waits for the end of a start, stop or restart (the next in line may begin). Each waiter
    // goes on from the event loop, also when this controller goes (then it finds `self` null).
    struct TurnEnd;
    std::vector<std::coroutine_handle<>> _turnWaiters;
    void _wakeTurnWaiters();
    // Restarts for port changes: one that waits for its turn serves every later change.
    bool _portRestartWaiting = false;
    int _portWanted = 0; // the port the last change asked for
    quint64 _portRestartsBegun = 0;
    quint64 _portRestartsEnded = 0;
    std::unique_ptr<NetworkMonitor> _networkMonitor;
    bool _disposed = false;
};
