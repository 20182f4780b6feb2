#include "services/connectivity.h"

#include "platform/http_client.h"
#include "platform/log.h"

#include <QPointer>
#include <QUrl>

Connectivity::Connectivity(HttpClient &http, Options options, QObject *parent)
    : QObject(parent), _http(http), _options(std::move(options)) {
    checkAndUpdate();
    if (_options.followNetworkChanges) {
        _monitor = std::make_unique<NetworkMonitor>();
        connect(_monitor.get(), &NetworkMonitor::changed, this, [this] { networkChanged(_options.connectionKinds()); });
    }
    _timer.setInterval(_options.interval);
    connect(&_timer, &QTimer::timeout, this, &Connectivity::checkAndUpdate);
    _timer.start();
}

Connectivity::~Connectivity() { dispose(); }

QString Connectivity::statusName(Status status) {
    switch (status) {
    case Status::unknown:
        return QStringLiteral("unknown");
    case Status::online:
        return QStringLiteral("online");
    case Status::noNetwork:
        return QStringLiteral("noNetwork");
    case Status::noInternet:
        return QStringLiteral("noInternet");
    case Status::noServer:
        return QStringLiteral("noServer");
    }
    return {};
}

void Connectivity::checkAndUpdate() {
    if (!_disposed)
        _probe(_options.connectionKinds());
}

void Connectivity::networkChanged(const Kinds &kinds) {
    if (_disposed || (_lastChangeKinds && *_lastChangeKinds == kinds))
        return;
    _lastChangeKinds = kinds;
    _probe(kinds);
}

void Connectivity::dispose() {
    _disposed = true;
    _timer.stop();
    _monitor.reset();
}

void Connectivity::_probe(Kinds kinds) {
    _pendingKinds = std::move(kinds);
    if (!_probing)
        _runProbes();
}

QCoro::Task<void> Connectivity::_runProbes() {
    QPointer<Connectivity> self(this);
    _probing = true;
    while (_pendingKinds) {
        const Kinds kinds = std::move(*_pendingKinds);
        _pendingKinds.reset();
        ++_probesStarted;
        const std::optional<QString> address = _options.apiAddress();
        const std::chrono::milliseconds timeout = _options.probeTimeout;
        const Status status = co_await getConnectivityStatus(kinds, address, _http, timeout);
        if (!self)
            co_return;
        _setStatus(status);
        emit probeFinished();
        if (!self)
            co_return;
    }
    _probing = false;
}

void Connectivity::_setStatus(Status status) {
    if (_status == status)
        return;
    _status = status;
    emit statusChanged();
}

QCoro::Task<Connectivity::Status> Connectivity::getConnectivityStatus(const Kinds &kinds,
                                                                      const std::optional<QString> &apiAddress,
                                                                      HttpClient &http,
                                                                      std::chrono::milliseconds timeout) {
    using Kind = NetworkInterfaceInfo::Kind;
    if (!kinds.contains(Kind::Ethernet) && !kinds.contains(Kind::Wifi) && !kinds.contains(Kind::Mobile))
        co_return Status::noNetwork;
    if (!apiAddress || apiAddress->isEmpty())
        co_return Status::noServer;
    const QUrl url(*apiAddress);
    HttpRequestOptions options;
    options.timeoutMs = int(timeout.count());
    options.throwOnStatus = false;
    options.maxBodyBytes = 64 * 1024;
    try {
        const HttpClientResponse response = co_await http.head(url, options);
        co_return response.status == 200 ? Status::online : Status::noServer;
    } catch (const std::exception &error) {
        devLog(QStringLiteral("[connectivity] ") + QString::fromUtf8(error.what()));
        co_return Status::noInternet;
    }
}
