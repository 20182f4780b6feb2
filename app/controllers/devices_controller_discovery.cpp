// The discovery passes of DevicesController: USB through the bridge library, DNS-SD
// through the `dns-sd` command, and the probes of remembered addresses. The subnet scan
// is in devices_controller_subnet_scan.cpp.
#include "controllers/devices_controller.h"

#include "models/model_json.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/network_monitor.h"
#include "tetherkit/tether_link.h"

#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QCoro/QCoroAbstractSocket>

#include <memory>

using nlohmann::ordered_json;

namespace {

// Runs a command for a fixed time, handing each line of its standard output (UTF-8) to
// onLine, then kills it; the owner's disposal ends the wait at once. Throws when the
// command cannot be started.
QCoro::Task<void> runForLines(DevicesController *owner, QString program, QStringList args, int ms,
                              std::function<void(const QString &)> onLine) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(process.get(), &QProcess::readyReadStandardOutput, process.get(),
                     [p = process.get(), pending, onLine] {
                         *pending += p->readAllStandardOutput();
                         for (qsizetype end; (end = pending->indexOf('\n')) >= 0; pending->remove(0, end + 1))
                             onLine(QString::fromUtf8(pending->left(end)).remove(QLatin1Char('\r')));
                     });
    process->start(program, args);
    const bool started = process->waitForStarted(5000);
    if (!started) {
        const QString error = process->errorString();
        throw AppError(QStringLiteral("Cannot run %1: %2").arg(program, error));
    }
    // The wait ends when the time is up or when the owner goes away, whichever is first.
    auto gate = std::make_unique<DiscoveryGate>();
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, gate.get(), [g = gate.get()] { g->open(); });
    if (owner)
        QObject::connect(owner, &DevicesController::disposing, gate.get(), [g = gate.get(), t = timer.get()] {
            t->stop();
            g->open();
        });
    timer->start(ms);
    co_await qCoro(gate.get(), &DiscoveryGate::opened);
    timer->stop();
    // Its output is abandoned and its exit code not read.
    QObject::disconnect(process.get(), &QProcess::readyReadStandardOutput, nullptr, nullptr);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(2000);
    }
}

QString braces(const QStringList &items) { return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}'); }

} // namespace

// ---- USB ----

QCoro::Task<void> DevicesController::_discoverUsb() {
    if (!_usb || !_usb->isAvailable()) {
        devLog(QStringLiteral("[USB] tetherlink unavailable; skipping USB discovery"));
        co_return;
    }
    QList<UsbMuxDeviceInfo> listed;
    try {
        listed = _usb->listDevices();
    } catch (const std::exception &e) {
        devLog(QStringLiteral("[USB] listDevices() failed: ") + errorMessage(e));
        co_return;
    }
    QSet<QString> usbIds;
    QStringList described;
    int usbCount = 0;
    for (const UsbMuxDeviceInfo &info : listed) {
        described << QStringLiteral("%1:type%2").arg(devlog::clientText(info.udid)).arg(info.connType);
        if (info.connType == 1) {
            usbIds.insert(info.udid);
            ++usbCount;
        }
    }
    devLog(QStringLiteral("[USB] poll: %1 device(s) total, %2 via USB [%3]")
               .arg(listed.size())
               .arg(usbCount)
               .arg(described.join(QStringLiteral(", "))));

    std::vector<Device> copy = devices.value();
    const std::vector<Device> before = copy;
    for (const Device &device : before) {
        if (!device.isUsb())
            continue;
        if (!usbIds.contains(device.id)) {
            const int count = _usbMissCounts.value(device.id, 0) + 1;
            if (count < usbMissLimit) {
                _usbMissCounts.insert(device.id, count);
                devLog(QStringLiteral("[USB] %1 missing this cycle (%2/%3), keeping")
                           .arg(devlog::clientText(device.name))
                           .arg(count)
                           .arg(usbMissLimit));
                continue;
            }
            devLog(QStringLiteral("[USB] %1 absent for %2 cycles, removing").arg(devlog::clientText(device.name)).arg(count));
            _usbMissCounts.remove(device.id);
            _healthFailures.remove(device.id);
            if (device.proxy) {
                try {
                    device.proxy->close();
                } catch (const std::exception &e) {
                    devLog(QStringLiteral("[USB] closing the forward of %1 failed: %2")
                               .arg(devlog::clientText(device.name), errorMessage(e)));
                }
            }
            if (auto it = std::find(copy.begin(), copy.end(), device); it != copy.end())
                copy.erase(it);
            continue;
        }
        _usbMissCounts.remove(device.id);
        if (device.name == usbPlaceholderName) {
            try {
                const QString name = _usb->getDeviceName(device.id);
                if (!name.isEmpty() && name != device.name) {
                    for (Device &listedDevice : copy)
                        if (listedDevice == device && listedDevice.id == device.id) {
                            listedDevice = listedDevice.withName(name);
                            listedDevice.isLinkLocal = false;
                        }
                    devLog(QStringLiteral("[USB] upgraded name to \"%1\" for %2")
                               .arg(devlog::clientText(name), devlog::clientText(device.id)));
                }
            } catch (...) {
            }
        }
    }

    QPointer<DevicesController> alive(this);
    std::vector<Device> added;
    for (const UsbMuxDeviceInfo &info : listed) {
        if (info.connType != 1)
            continue;
        if (std::any_of(copy.begin(), copy.end(), [&](const Device &d) { return d.id == info.udid; }))
            continue;
        if (qsizetype(copy.size()) >= maxDevices) {
            devLog(QStringLiteral("[USB] %1: %2 not added (%3 devices listed)")
                       .arg(tooManyDevicesText, devlog::clientText(info.udid))
                       .arg(copy.size()));
            continue;
        }
        QString name;
        try {
            name = _usb->getDeviceName(info.udid);
        } catch (const std::exception &e) {
            devLog(QStringLiteral("[USB] getDeviceName failed for %1: %2 (using placeholder)")
                       .arg(devlog::clientText(info.udid), errorMessage(e)));
        }
        if (name.isEmpty())
            name = usbPlaceholderName;
        // A free port or a forward that cannot be had ends the cycle (the next one retries).
        const int port = co_await getRandomOpenPort();
        if (!alive)
            co_return;
        // Each forward reaches the device it was started for.
        std::shared_ptr<UsbMuxProxy> proxy = _usb->startProxy(port, info.udid);
        Device device;
        device.id = info.udid;
        device.name = name;
        device.host = QStringLiteral("127.0.0.1");
        device.port = port;
        device.connection = DeviceConnection::usb;
        device.autoRemove = true;
        device.proxy = std::move(proxy);
        device.isLinkLocal = false;
        copy.push_back(device);
        added.push_back(device);
        devLog(QStringLiteral("[USB] added \"%1\" (%2) proxy 127.0.0.1:%3 -> device:6000")
                   .arg(devlog::clientText(name), devlog::clientText(info.udid))
                   .arg(port));
    }
    if (_disposed)
        co_return;
    devices.set(std::move(copy));
    for (const Device &device : added)
        if (!isEnabled(device.id) && !_disabledByUser.value().contains(device.name))
            setEnabled(device, true);
}

// ---- DNS-SD ----

QCoro::Task<void> DevicesController::_discoverMDns() {
    discoveryAttempts.set(discoveryAttempts.value() + 1);
    QPointer<DevicesController> alive(this);
    try {
        co_await refreshNetworkInterfaces();
        auto names = std::make_shared<QStringList>();
        const QStringList browseArgs{QStringLiteral("-B"), QStringLiteral("_http._tcp"), QStringLiteral("local")};
        const std::function<void(const QString &)> onLine1 = [names](const QString &line) {
                                 devLog(QStringLiteral("dns-sd browse: ") + devlog::clientText(line));
                                 const QString type = QStringLiteral("_http._tcp.");
                                 if (!line.contains(QLatin1String("Add")) || !line.contains(type))
                                     return;
                                 const QString name = line.mid(line.indexOf(type) + type.size()).trimmed();
                                 if (!name.isEmpty() && !names->contains(name)) {
                                     *names << name;
                                     devLog(QStringLiteral("dns-sd found service: ") + devlog::clientText(name));
                                 }
                             };
        const QString program1 = dnsSdProgram();
        co_await runForLines(this, program1, browseArgs, _options.browseMs, onLine1);
        if (!alive || _disposed)
            co_return;
        QStringList shown;
        for (const QString &name : std::as_const(*names))
            shown << devlog::clientText(name);
        devLog(QStringLiteral("dns-sd found %1 services: %2").arg(names->size()).arg(braces(shown)));
        std::vector<QCoro::Task<bool>> resolves;
        for (const QString &name : std::as_const(*names))
            resolves.push_back(_resolveService(name));
        int found = 0;
        for (auto &task : resolves)
            found += (co_await std::move(task)) ? 1 : 0;
        if (!alive || _disposed)
            co_return;
        lastDiscoveryTime.set(clock_now::now().toLocalTime());
        if (found > 0) {
            lastError.set(std::nullopt);
            consecutiveFailures.set(0);
        }
        devLog(QStringLiteral("Linux mDNS discovery completed: found %1 device(s)").arg(found));
    } catch (const std::exception &e) {
        if (!alive || _disposed)
            co_return;
        consecutiveFailures.set(consecutiveFailures.value() + 1);
        lastError.set(errorMessage(e));
        devLog(QStringLiteral("Linux mDNS discovery error: ") + errorMessage(e));
    }
}

QCoro::Task<bool> DevicesController::_resolveService(const QString &nameArg) {
    const QString name = nameArg;
    QPointer<DevicesController> alive(this);
    try {
        struct Found {
            QString host;
            std::optional<int> port;
            QString address;
        };
        auto found = std::make_shared<Found>();
        const QRegularExpression portPattern(QStringLiteral(":(\\d+)\\s"));
        const QRegularExpression hostPattern(QStringLiteral("at\\s+(\\S+):"));
        const QStringList lookupArgs{QStringLiteral("-L"), name, QStringLiteral("_http._tcp"), QStringLiteral("local")};
        const std::function<void(const QString &)> onLine2 = [found, portPattern, hostPattern](const QString &line) {
                                 devLog(QStringLiteral("dns-sd lookup: ") + devlog::clientText(line));
                                 if (const auto m = portPattern.match(line); m.hasMatch()) {
                                     bool ok = false;
                                     const int port = m.captured(1).toInt(&ok);
                                     found->port = ok ? std::optional<int>(port) : std::nullopt;
                                 }
                                 if (const auto m = hostPattern.match(line); m.hasMatch())
                                     found->host = m.captured(1);
                             };
        const QString program2 = dnsSdProgram();
        co_await runForLines(this, program2, lookupArgs, _options.resolveMs, onLine2);
        if (!alive || _disposed)
            co_return false;
        devLog(QStringLiteral("dns-sd resolved %1: host=%2 port=%3")
                   .arg(devlog::clientText(name), found->host.isEmpty() ? QStringLiteral("null") : devlog::clientText(found->host),
                        found->port ? QString::number(*found->port) : QStringLiteral("null")));
        // Other programs' web services (the station's own among them) end here.
        if (found->host.isEmpty() || found->port != _options.devicePort)
            co_return false;
        const QRegularExpression addressPattern(QStringLiteral("(\\d+\\.\\d+\\.\\d+\\.\\d+)"));
        const QStringList addressArgs{QStringLiteral("-G"), QStringLiteral("v4"), found->host};
        const std::function<void(const QString &)> onLine3 = [found, addressPattern](const QString &line) {
                                 devLog(QStringLiteral("dns-sd resolve: ") + devlog::clientText(line));
                                 if (const auto m = addressPattern.match(line); m.hasMatch())
                                     found->address = m.captured(1);
                             };
        const QString program3 = dnsSdProgram();
        co_await runForLines(this, program3, addressArgs, _options.resolveMs, onLine3);
        if (!alive || _disposed)
            co_return false;
        if (found->address.isEmpty()) {
            devLog(QStringLiteral("Could not resolve IP for ") + devlog::clientText(found->host));
            co_return false;
        }
        devLog(QStringLiteral("dns-sd resolved %1 to %2:%3").arg(devlog::clientText(name), found->address).arg(*found->port));
        Device device;
        device.id = QStringLiteral("%1_%2").arg(found->address).arg(*found->port);
        device.name = name;
        device.host = found->address;
        device.connection = DeviceConnection::wireless;
        device.port = *found->port;
        device.autoRemove = true;
        device.isLinkLocal = DeviceNetworkInterface::isLinkLocalAddress(found->address);
        add(device);
        co_return true;
    } catch (const std::exception &e) {
        devLog(QStringLiteral("Error resolving service %1: %2").arg(devlog::clientText(name), errorMessage(e)));
        co_return false;
    }
}

// ---- Remembered addresses and probes ----

QCoro::Task<int> DevicesController::_scanKnownDevices() {
    const std::vector<DbRecord> records = _db.store(knownDevicesStore).find();
    if (records.empty())
        co_return 0;
    devLog(QStringLiteral("Scanning %1 known device(s)...").arg(records.size()));
    struct Known {
        QString host;
        int port;
        std::optional<QString> name;
    };
    std::vector<Known> known;
    for (const DbRecord &record : records) {
        Known k{record.key.toString(), _options.devicePort, std::nullopt};
        if (record.value.is_object()) {
            if (const auto it = record.value.find("port"); it != record.value.end())
                if (const auto port = model_json::integerValue(*it))
                    k.port = int(*port);
            if (const auto it = record.value.find("name"); it != record.value.end() && it->is_string())
                k.name = model_json::fromJsonText(*it);
        }
        known.push_back(std::move(k));
    }
    QPointer<DevicesController> alive(this);
    std::vector<QCoro::Task<bool>> checks;
    for (const Known &k : known)
        checks.push_back(_validateDeviceHttp(k.host, k.port));
    int found = 0;
    for (size_t i = 0; i < checks.size(); ++i) {
        const bool ok = co_await std::move(checks[i]);
        if (!alive || _disposed)
            co_return found;
        if (ok) {
            _addScannedDevice(known[i].host, known[i].port, known[i].name);
            ++found;
        }
    }
    devLog(QStringLiteral("Known devices scan complete: found %1 device(s)").arg(found));
    co_return found;
}

void DevicesController::_addScannedDevice(const QString &host, int port, const std::optional<QString> &name) {
    const std::vector<Device> &list = devices.value();
    if (std::any_of(list.begin(), list.end(), [&](const Device &d) { return d.host == host && d.port == port; }))
        return;
    Device device;
    device.id = QStringLiteral("%1_%2").arg(host).arg(port);
    device.name = name.value_or(QStringLiteral("Device at ") + host);
    device.host = host;
    device.connection = DeviceConnection::wireless;
    device.port = port;
    device.autoRemove = true;
    device.isLinkLocal = isLinkLocalIpv4(host);
    add(device);
}

QCoro::Task<bool> DevicesController::_testDeviceConnection(const QString &hostArg) {
    const QString host = hostArg;
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(host, quint16(_options.devicePort));
    const bool connected = co_await qCoro(socket.get()).waitForConnected(std::chrono::milliseconds(_options.tcpProbeMs));
    socket->abort();
    co_return connected;
}

QCoro::Task<bool> DevicesController::_validateDeviceHttp(const QString &hostArg, int port) {
    const QString host = hostArg;
    try {
        const QUrl url = printConnectionUrl(host, port);
        HttpRequestOptions options;
        options.timeoutMs = _options.httpCheckMs;
        options.throwOnStatus = false;
        options.maxBodyBytes = 64 * 1024;
        const HttpClientResponse response = co_await _http->get(url, options);
        co_return response.status == 200;
    } catch (const std::exception &) {
        co_return false;
    }
}
