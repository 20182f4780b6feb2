#include "server/web_server_controller.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/print_controller.h"
#include "models/settings_reader.h"
#include "services/network_profile.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/dnssd_publisher.h"
#include "platform/http_server.h"
#include "platform/log.h"
#include "platform/network_monitor.h"
#include "platform/paths.h"
#include "server/received_ipp_job.h"
#include "server/server_pin.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QSet>
#include <QScopeGuard>
#include <QSysInfo>
#include <QUuid>

#include <QCoro/QCoroTimer>

#include <cerrno>

namespace {

void webLog(const QString &text) { devLog(QStringLiteral("[web_server] ") + text); }

// A connection that the peer ended: nothing anyone can act on.
bool isPeerGone(const QString &error) {
    const QString lower = error.toLower();
    return lower.contains(QLatin1String("connection reset")) || lower.contains(QLatin1String("broken pipe")) ||
           lower.contains(QLatin1String("connection closed")) || lower.contains(QLatin1String("connection abort"));
}

QCoro::Task<void> sleepMs(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

} // namespace

// ---- RateLimitEntry ----

void RateLimitEntry::recordFailure(qint64 nowMs) {
    lastAttemptMs = nowMs;
    if (++failures >= kMaxFailures) {
        lockedUntilMs = nowMs + kLockMs;
        failures = 0;
    }
}

bool RateLimitEntry::isLocked(qint64 nowMs) const { return lockedUntilMs && nowMs < *lockedUntilMs; }

bool RateLimitEntry::isExpired(qint64 nowMs) const {
    if (lockedUntilMs && nowMs > *lockedUntilMs)
        return true;
    return nowMs - lastAttemptMs > kExpiryMs;
}

// ---- StationPinFailures ----

std::optional<int> StationPinFailures::recordWrong(qint64 nowMs, const QString &address) {
    lastWrongMs = nowMs;
    if (locked)
        return std::nullopt; // the lock lasts on from this one
    while (!wrong.empty() && nowMs - wrong.front().atMs >= kWindowMs)
        wrong.pop_front();
    wrong.push_back({nowMs, address});
    if (int(wrong.size()) < kMaxWrong)
        return std::nullopt;
    locked = true;
    const bool repeated = lastEndMs && nowMs - *lastEndMs <= kRepeatMs;
    lockMs = repeated ? std::min(lockMs * 2, kMaxLockMs) : kFirstLockMs;
    QSet<QString> addresses;
    for (const Wrong &w : wrong)
        addresses.insert(w.address);
    wrong.clear();
    lockAddresses = int(addresses.size());
    return lockAddresses;
}

bool StationPinFailures::isLocked(qint64 nowMs) {
    if (locked && nowMs >= lockedUntilMs()) {
        // A quiet lock's length ends it, and the count starts again.
        locked = false;
        lastEndMs = lockedUntilMs();
    }
    return locked;
}

void StationPinFailures::clear() { *this = StationPinFailures(); }

// ---- creation ----

QCoro::Task<std::unique_ptr<WebServerController>> WebServerController::create(
    QuillonApiController *cloudApi, Database &database, DevicesController *devices, EventsController *events,
    PhotoController *photo, PrintController *print, Options options) {
    SettingsReader settings(database.store(settingsStoreName), QStringLiteral("[web_server]"));
    const int storedPort = settings.integer(serverPortKey, kDefaultPort);
    std::optional<QString> storedPin;
    if (const std::optional<QString> stored = settings.text(serverPinKey)) {
        SecretBox box;
        storedPin = box.open(*stored);
        if (!storedPin) {
            // Never fall open: the API stays behind a PIN nobody knows until a new one is set.
            webLog(QStringLiteral("Stored server PIN could not be read; the API is locked until a new PIN is set"));
            storedPin = QUuid::createUuid().toString(QUuid::Id128);
        }
    }
    if (!options.diskRoom)
        options.diskRoom = std::make_shared<DiskRoom>();
    std::unique_ptr<WebServerController> controller(new WebServerController(
        cloudApi, database, devices, events, photo, print, storedPort, storedPin, std::move(options)));
    co_await controller->_loadWebAssets();
    co_return controller;
}

WebServerController::WebServerController(QuillonApiController *cloudApi, Database &database,
                                         DevicesController *devices, EventsController *events,
                                         PhotoController *photo, PrintController *print, int storedPort,
                                         std::optional<QString> storedPin, Options options)
    : port(storedPort), pin(std::move(storedPin)), hostname(options.hostname),
      receivedJobs([services = ReceivedIppJob::Services{events, photo, print, options.diskRoom}](
                       ReceivedJobQueue::Document document) {
          return ReceivedIppJob::process(std::move(document.job), std::move(document.bytes), std::move(document.entry),
                                         services, std::move(document.room), document.keepOnly);
      }),
      _cloudApi(cloudApi), _database(database), _devices(devices), _events(events), _photo(photo), _print(print),
      _options(std::move(options)) {
    _cleanupTimer.setInterval(_options.rateLimitCleanupMs);
    connect(&_cleanupTimer, &QTimer::timeout, this, [this] { _cleanupExpiredRateLimits(); });
}

struct WebServerController::TurnEnd {
    WebServerController *controller;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) { controller->_turnWaiters.push_back(waiting); }
    void await_resume() const noexcept {}
};

void WebServerController::_wakeTurnWaiters() {
    // Those whose turn has not come wait again.
    for (const std::coroutine_handle<> waiting : std::exchange(_turnWaiters, {}))
        waiting.resume();
}

WebServerController::~WebServerController() {
    for (const std::coroutine_handle<> waiting : std::exchange(_turnWaiters, {}))
        if (QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] { waiting.resume(); },
                                      Qt::QueuedConnection);
    _disposed = true;
    _disposeReconcileEffect();
    if (_server)
        _server->stop();
    _server.reset();
}

// ---- start and stop ----

QCoro::Task<void> WebServerController::_inTurn(std::function<QCoro::Task<void>()> body) {
    QPointer<WebServerController> self(this);
    const quint64 ticket = _turnsTaken++;
    while (self && ticket != _turnsEnded) {
        TurnEnd turnEnd{this};
        co_await turnEnd;
    }
    if (!self)
        co_return;
    std::exception_ptr failure;
    try {
        co_await body();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        ++_turnsEnded;
        // Announced from the event loop, never inside the turn that ends.
        QMetaObject::invokeMethod(this, [this] { _wakeTurnWaiters(); }, Qt::QueuedConnection);
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> WebServerController::start() {
    co_await _inTurn([this]() -> QCoro::Task<void> {
        if (_server) {
            webLog(QStringLiteral("Web server already running"));
            co_return;
        }
        co_await _startInternal();
    });
}

void WebServerController::_listen(HttpServer &server, quint16 port) {
    try {
        server.listen(port, QHostAddress::Any); // dual-stack: IPv4 clients arrive mapped
    } catch (const HttpListenError &e) {
        // No IPv6 on this machine: the same port on every IPv4 address.
        if (e.kind() != HttpListenError::Other ||
            (e.osErrorCode() != EAFNOSUPPORT && e.osErrorCode() != EADDRNOTAVAIL))
            throw;
        server.listen(port, QHostAddress::AnyIPv4);
    }
}

QCoro::Task<void> WebServerController::_startInternal() {
    QPointer<WebServerController> self(this);
    try {
        http::Handler handler = _buildHandler();
        std::unique_ptr<HttpServer> server;
        for (const quint16 candidate : _options.ports) {
            auto attempt = std::make_unique<HttpServer>(handler, _options.http);
            try {
                _listen(*attempt, candidate);
            } catch (const HttpListenError &e) {
                if (e.kind() == HttpListenError::PermissionDenied) {
                    webLog(QStringLiteral("Port %1 unavailable (permission denied), trying next...").arg(candidate));
                    continue;
                }
                if (e.kind() == HttpListenError::InUse) {
                    webLog(QStringLiteral("Port %1 unavailable (already in use), trying next...").arg(candidate));
                    continue;
                }
                throw;
            }
            webLog(QStringLiteral("Successfully bound to port %1").arg(attempt->port()));
            server = std::move(attempt);
            break;
        }
        if (!server)
            throw AppError(QStringLiteral("Failed to bind to any port"));
        connect(server.get(), &HttpServer::handlerFailed, this, &WebServerController::_onServerZoneError);
        _server = std::move(server);

        const int bound = _server->port();
        port.set(bound);
        isRunning.set(true);
        _putSetting(serverPortKey, bound);
        _cleanupTimer.start();
        webLog(QStringLiteral("Web server running at http://%1:%2").arg(boundAddress()).arg(bound));

        // A stop or restart asked for meanwhile has its turn next: this start sets up
        // nothing more that the stop would have to take back.
        const quint64 epoch = _publishGeneration;
        co_await _registerMdnsService();
        if (!self || _disposed || !_server || epoch != _publishGeneration)
            co_return;
        _createReconcileEffect();

        _networkMonitor = std::make_unique<NetworkMonitor>();
        connect(_networkMonitor.get(), &NetworkMonitor::changed, this, [this] { _onNetworkChanged(); });
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // A failure after the bind leaves the server bound but not running.
        isRunning.set(false);
        webLog(QStringLiteral("Failed to start web server: ") + QString::fromUtf8(e.what()));
    }
}

void WebServerController::_beginWithdrawal(bool endLockOuts) {
    ++_publishGeneration;
    _cleanupTimer.stop();
    if (endLockOuts) {
        rateLimits.clear();
        stationPinFailures.clear();
    }
    _disposeReconcileEffect();
    _networkMonitor.reset();
}

QCoro::Task<void> WebServerController::stop() {
    _beginWithdrawal(true);
    co_await _inTurn([this] { return _stopInternal(true); });
}

QCoro::Task<void> WebServerController::_stopInternal(bool endLockOuts) {
    QPointer<WebServerController> self(this);
    // Again: a start that ran before this turn may have set them up after the call.
    _beginWithdrawal(endLockOuts);
    co_await _unregisterMdnsService();
    if (!self)
        co_return;
    if (_server) {
        // Every connection ends now; event streams run their clean-up as they close.
        std::unique_ptr<HttpServer> server = std::move(_server);
        server->stop();
        server.reset();
        if (!_disposed)
            isRunning.set(false);
        webLog(QStringLiteral("Web server stopped"));
    }
}

QCoro::Task<void> WebServerController::restart() { co_await _restart(false); }

QCoro::Task<void> WebServerController::_restart(bool forPortChange) {
    // A restart keeps the PIN lock-outs: a port change is no way around them. One for a port
    // change withdraws in its turn, as it may find nothing to do then.
    if (!forPortChange)
        _beginWithdrawal(false);
    co_await _inTurn([this, forPortChange]() -> QCoro::Task<void> {
        QPointer<WebServerController> self(this);
        if (forPortChange) {
            _portRestartWaiting = false;
            ++_portRestartsBegun;
        }
        // Counted as ended before the turn is handed on, also when it fails, so the
        // changes that joined it stop waiting with it.
        const auto ended = qScopeGuard([self, forPortChange] {
            if (self && forPortChange)
                ++self->_portRestartsEnded;
        });
        // The changes that joined this one may have come back to the port the server is
        // bound to: then nothing restarts.
        const bool served = forPortChange && _server && _server->isListening() && _portWanted == _server->port();
        if (!served)
            co_await _stopInternal(false);
        if (!served && self && !_disposed)
            co_await _startInternal();
    });
}

void WebServerController::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    _disposeReconcileEffect();
    stop(); // runs on by itself
}

QString WebServerController::boundAddress() const {
    return _server ? _server->address().toString() : QString();
}

// ---- settings ----

QCoro::Task<void> WebServerController::setPort(int newPort) {
    if (newPort == port.value())
        co_return;
    port.set(newPort);
    _putSetting(serverPortKey, newPort);
    _portWanted = newPort;
    if (!isRunning.value())
        co_return;
    // The port already bound: nothing to restart (a restart still waiting for its turn
    // finds that out in its turn).
    if (!_portRestartWaiting && _server && newPort == _server->port())
        co_return;
    // Every restart drops every connection: a change asked for while one still waits for
    // its turn joins that one instead of queueing another, so at most one runs and one waits.
    if (_portRestartWaiting) {
        QPointer<WebServerController> self(this);
        const quint64 joined = _portRestartsBegun + 1;
        while (self && _portRestartsEnded < joined) {
            TurnEnd turnEnd{this};
            co_await turnEnd;
        }
        co_return;
    }
    _portRestartWaiting = true;
    co_await _restart(true);
}

QCoro::Task<bool> WebServerController::setPin(std::optional<QString> newPin) {
    if (newPin && !newPin->isEmpty() && !server_pin::isPin(*newPin)) {
        webLog(QStringLiteral("Refused a server PIN that is not 4-6 digits; the PIN in force stays"));
        co_return false;
    }
    // The PIN takes effect only once it is stored: a PIN the station enforced but could not
    // keep would lock the API behind a value the settings say is not there.
    try {
        Store settings = _database.store(settingsStoreName);
        if (newPin && !newPin->isEmpty())
            settings.put(serverPinKey, _secretBox.seal(*newPin).toStdString());
        else
            settings.remove(serverPinKey);
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("web_server@setPin"), QStringLiteral("Could not store the server PIN"), e);
        co_return false;
    }
    pin.set(newPin);
    co_return true;
}

bool WebServerController::hasPinEnabled() const { return pin.value() && !pin.value()->isEmpty(); }

std::optional<QString> WebServerController::currentPin() const { return pin.value(); }

void WebServerController::_putSetting(const QString &key, const nlohmann::ordered_json &value) {
    try {
        _database.store(settingsStoreName).put(key, value);
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("web_server@settings"), QStringLiteral("Failed to store ") + key, e);
    }
}

// ---- addresses ----

QCoro::Task<QStringList> WebServerController::getNetworkUrls() {
    QStringList urls;
    if (!isRunning.value())
        co_return urls;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal())
                continue;
            urls << QStringLiteral("http://%1:%2").arg(ip.toString()).arg(port.value());
        }
    }
    co_return urls;
}

QString WebServerController::localUrl() const {
    if (!isRunning.value() || _httpPublication == 0)
        return {};
    if (port.value() == 80)
        return QStringLiteral("http://%1.local").arg(hostname.value());
    return QStringLiteral("http://%1.local:%2").arg(hostname.value()).arg(port.value());
}

// ---- DNS-SD ----

DnsSdPublisher &WebServerController::_dnsSd() {
    if (!_publisher)
        _publisher = std::make_unique<DnsSdPublisher>();
    return *_publisher;
}

QCoro::Task<void> WebServerController::_registerMdnsService() {
    QPointer<WebServerController> self(this);
    // A withdrawal (stop, network change) while this runs makes what it still publishes
    // stale: it is taken back and the rest is left to the next publication.
    const quint64 generation = _publishGeneration;
    auto stale = [&] { return !self || generation != _publishGeneration; };
    const QString name = hostname.value();
    DnsSdService service;
    service.name = name;
    service.type = QStringLiteral("_http._tcp");
    service.port = quint16(port.value());
    const DnsSdResult published = co_await _dnsSd().publish(service, _options.serviceTimeoutMs);
    if (stale()) {
        if (self && published.ok)
            _dnsSd().withdraw(published.handle);
        co_return;
    }
    if (published.ok) {
        _httpPublication = published.handle;
        apiHostNames->setStationNames(name, QSysInfo::machineHostName(), published.hostName);
        webLog(QStringLiteral("mDNS service registered: %1._http._tcp.local").arg(name));
        emit localUrlChanged();
    } else {
        webLog(QStringLiteral("Failed to register mDNS service: ") + published.error);
    }

    co_await _reconcileIppPrinters(generation);
    if (stale())
        co_return;

    try {
        const std::optional<QString> address = MDNSHostname::getPrimaryIPv4();
        if (!address) {
            webLog(QStringLiteral("No network IP found for mDNS hostname registration"));
            co_return;
        }
        const bool registered = co_await MDNSHostname::registerHostname(name, *address, _options.channels);
        if (!self)
            co_return;
        if (registered)
            webLog(QStringLiteral("mDNS hostname registered: %1.local -> %2").arg(name, *address));
        else
            webLog(QStringLiteral("mDNS hostname registration failed (service discovery still works)"));
    } catch (const std::exception &e) {
        webLog(QStringLiteral("Error registering mDNS hostname: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> WebServerController::_unregisterMdnsService() {
    QPointer<WebServerController> self(this);
    ++_publishGeneration;
    co_await registry.stopAll();
    if (!self)
        co_return;
    co_await MDNSHostname::unregister(_options.channels);
    if (!self)
        co_return;
    if (_httpPublication != 0) {
        _dnsSd().withdraw(_httpPublication);
        _httpPublication = 0;
        webLog(QStringLiteral("mDNS service unregistered"));
        emit localUrlChanged();
    }
}

QCoro::Task<void> WebServerController::_onNetworkChanged() {
    if (!_server || _disposed)
        co_return;
    QPointer<WebServerController> self(this);
    webLog(QStringLiteral("Network changed, re-registering mDNS..."));
    co_await _unregisterMdnsService();
    if (!self)
        co_return;
    // A stop, restart or later network change meanwhile publishes (or not) by itself.
    const quint64 epoch = _publishGeneration;
    co_await sleepMs(_options.republishDelayMs);
    if (!self || !_server || _disposed || epoch != _publishGeneration)
        co_return;
    co_await _registerMdnsService();
}

// ---- virtual printers ----

void WebServerController::_createReconcileEffect() {
    if (!_print)
        return;
    // The reconcile runs on its own turn of the event loop, so what it reads never becomes
    // a trigger of the effect. One queued before a withdrawal does nothing when it runs.
    _disposeReconcileEffect();
    auto schedule = [this] {
        if (_reconcileQueued)
            return;
        _reconcileQueued = true;
        QMetaObject::invokeMethod(this, [this, epoch = _publishGeneration] {
            if (epoch != _publishGeneration)
                return;
            _reconcileQueued = false;
            _reconcileIppPrinters(epoch);
        }, Qt::QueuedConnection);
    };
    schedule();
    _reconcileEffect.push_back(connect(&_print->printSizes, &ResourceState::changed, this, schedule));
    _reconcileEffect.push_back(connect(&_print->selectedPrinter, &ReactiveBase::changed, this, schedule));
}

void WebServerController::_disposeReconcileEffect() {
    for (const QMetaObject::Connection &connection : _reconcileEffect)
        disconnect(connection);
    _reconcileEffect.clear();
    _reconcileQueued = false; // a queued one is stale now and does nothing
}

QCoro::Task<void> WebServerController::_reconcileIppPrinters(quint64 epoch) {
    if (_disposed || !isRunning.value() || !_print || epoch != _publishGeneration)
        co_return;
    const std::optional<Printer> printer = _print->selectedPrinter.value();
    // While the list loads it still holds the previous printer's sizes: the effect runs
    // again once it is ready.
    const std::optional<PrintSizesByMode> sizes = _print->currentPrintSizes();
    if (!printer || !sizes || sizes->empty())
        co_return;
    IppPrinterRegistry::SizesByMode wanted = *sizes;
    QString host = hostname.value();
    QString printerName = printer->name;
    const int boundPort = port.value();
    try {
        co_await registry.reconcile(std::move(wanted), std::move(host), boundPort, std::move(printerName));
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("web_server@_reconcileIppPrinters"), QStringLiteral("Reconcile failed"), e);
    }
}

IppJobIntake WebServerController::_onIppJobReceived(std::shared_ptr<IppJob> job,
                                                   std::optional<IppServiceTarget> target) {
    if (!ReceivedIppJob::admit(*job, {_events, _photo, _print, _options.diskRoom}))
        return IppJobIntake::taken; // refused, and the answer says so
    if (receivedJobs.finishing()) {
        devLog(QStringLiteral("[IPP] Job #%1: The station is stopping, answered busy").arg(job->id));
        return IppJobIntake::noRoom; // the phone sends it again to the next start
    }
    QByteArray document = job->documentData;
    // Room for it unpacked beside what the documents before it and the downloads under way
    // are promised; without it the phone tries again later.
    const qint64 unpacked = ReceivedIppJob::unpackedSize(document);
    receivedJobs.dropCanceled();
    std::shared_ptr<DiskRoom::Hold> room = _options.diskRoom->reserve(unpacked);
    if (!room) {
        _options.diskRoom->refused(QStringLiteral("phone"), ReceivedIppJob::lowDiskLine(*_options.diskRoom, unpacked));
        return IppJobIntake::noRoom;
    }
    if (!receivedJobs.push({std::move(job), std::move(document), target ? target->entry : nullptr, std::move(room)}))
        return IppJobIntake::noRoom;
    return IppJobIntake::taken;
}

void WebServerController::_onServerZoneError(const QString &error) {
    if (isPeerGone(error))
        return;
    devLog(QStringLiteral("[web_server] Unhandled async error: ") + error);
}
