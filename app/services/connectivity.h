#pragma once

// Whether the maker's cloud can be reached: `unknown` until the first probe ends, then
// the outcome of the latest probe. A probe runs at once, on every network change that
// alters the list of connection kinds, and every 30 s:
//   no Ethernet, Wi-Fi or mobile connection  -> noNetwork (no request)
//   no cloud API address                     -> noServer  (no request)
//   HEAD <API address> answers 200           -> online
//   any other status                         -> noServer
//   no answer within 10 s, DNS, socket, TLS  -> noInternet (logged)
// Probes never pile up: one runs at a time, and what asks for another meanwhile gets one
// more right after it.

#include "platform/network_monitor.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QtQml/qqmlregistration.h>

class HttpClient;

class Connectivity : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app has one connectivity status")
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool online READ isOnline NOTIFY statusChanged)
public:
    enum class Status { unknown, online, noNetwork, noInternet, noServer };
    Q_ENUM(Status)

    using Kinds = QList<NetworkInterfaceInfo::Kind>;
    struct Options {
        // The cloud API address; nullopt while it has none.
        std::function<std::optional<QString>()> apiAddress = [] { return std::optional<QString>(); };
        // The connection kinds now (the network monitor's by default).
        std::function<Kinds()> connectionKinds = &NetworkMonitor::connectionKinds;
        std::chrono::milliseconds interval{30'000};
        std::chrono::milliseconds probeTimeout{10'000};
        // Listen to the kernel's network changes (off in tests that drive changes).
        bool followNetworkChanges = true;
    };

    // Starts at once: the first probe, the change subscription and the periodic timer.
    Connectivity(HttpClient &http, Options options, QObject *parent = nullptr);
    ~Connectivity() override;

    Status status() const { return _status; }
    bool isOnline() const { return _status == Status::online; }
    static QString statusName(Status status);

    // Looks up the kinds and probes (coalesced with a probe under way).
    void checkAndUpdate();
    // A network change with these kinds: ignored when they equal the previous change's.
    void networkChanged(const Kinds &kinds);
    // Stops the timer and the change subscription; a probe under way still ends.
    void dispose();

    bool isProbing() const { return _probing; }
    bool isTimerActive() const { return _timer.isActive(); }
    int probesStarted() const { return _probesStarted; }

    // The status for these connection kinds (sends the HEAD request when there is one).
    static QCoro::Task<Status> getConnectivityStatus(const Kinds &kinds, const std::optional<QString> &apiAddress,
                                                     HttpClient &http, std::chrono::milliseconds timeout);

signals:
    void statusChanged();
    // After every probe (tests wait for it).
    void probeFinished();

private:
    void _probe(Kinds kinds);
    QCoro::Task<void> _runProbes();
    void _setStatus(Status status);

    HttpClient &_http;
    Options _options;
    Status _status = Status::unknown;
    QTimer _timer;
    std::unique_ptr<NetworkMonitor> _monitor;
    std::optional<Kinds> _lastChangeKinds;
    std::optional<Kinds> _pendingKinds; // the kinds of the probe asked for during one
    bool _probing = false;
    bool _disposed = false;
    int _probesStarted = 0;
};
