// The last resort of discovery: every host of each local /24 probed on the capture app's
// port, 25 at a time. It never runs when switched off ("settings" key "subnetScanEnabled"
// false, or VELLOWAY_SUBNET_SCAN=0).
#include "controllers/devices_controller.h"

#include "models/settings_reader.h"
#include "platform/database.h"
#include "platform/log.h"
#include "platform/network_monitor.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QPointer>

namespace {

constexpr int kBatch = 25;

// (adapter name, its IPv4 addresses), loopback adapters left out.
std::vector<std::pair<QString, QStringList>> ipv4Adapters() {
    std::vector<std::pair<QString, QStringList>> adapters;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        QStringList addresses;
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                addresses << entry.ip().toString();
        if (!addresses.isEmpty())
            adapters.emplace_back(iface.name(), addresses);
    }
    return adapters;
}

} // namespace

bool DevicesController::subnetScanAllowed() const {
    if (_options.subnetScan)
        return *_options.subnetScan;
    if (qEnvironmentVariable("VELLOWAY_SUBNET_SCAN") == QLatin1String("0"))
        return false;
    return SettingsReader(_db.store(settingsStore), QStringLiteral("[device]")).boolean(subnetScanKey, true);
}

bool DevicesController::_isVirtualAdapter(const QString &nameArg) {
    static const char *const marks[] = {"hyper-v", "vethernet", "vmware", "virtualbox", "vbox",    "wsl",
                                        "loopback", "vpn",      "docker", "veth",       "br-",     "virbr",
                                        "tailscale", "tunnel"};
    const QString name = nameArg.toLower();
    for (const char *mark : marks)
        if (name.contains(QLatin1String(mark)))
            return true;
    return false;
}

QCoro::Task<int> DevicesController::_scanSubnet() {
    if (_disposed || isScanningSubnet.value())
        co_return 0;
    if (!subnetScanAllowed()) {
        devLog(QStringLiteral("Subnet scan: switched off"));
        co_return 0;
    }
    isScanningSubnet.set(true);
    subnetScanProgress.set(0);
    QPointer<DevicesController> alive(this);
    int found = 0;
    try {
        QStringList prefixes;
        for (const auto &[name, addresses] : ipv4Adapters()) {
            if (_isVirtualAdapter(name)) {
                devLog(QStringLiteral("Subnet scan: skipping virtual adapter ") + name);
                continue;
            }
            for (const QString &address : addresses) {
                if (QHostAddress(address).isLoopback())
                    continue;
                if (isLinkLocalIpv4(address)) {
                    devLog(QStringLiteral("Subnet scan: skipping link-local address ") + address);
                    continue;
                }
                const QString prefix = address.section(QLatin1Char('.'), 0, 2);
                if (!prefixes.contains(prefix))
                    prefixes << prefix;
            }
        }
        if (prefixes.isEmpty()) {
            devLog(QStringLiteral("Subnet scan: no suitable subnets found"));
            isScanningSubnet.set(false);
            co_return 0;
        }
        devLog(QStringLiteral("Scanning %1 subnet(s): {%2}").arg(prefixes.size()).arg(prefixes.join(QStringLiteral(", "))));
        for (const QString &prefix : std::as_const(prefixes)) {
            if (!alive || _disposed)
                co_return found;
            devLog(QStringLiteral("Scanning subnet %1.1-254 for port %2...").arg(prefix).arg(_options.devicePort));
            for (int first = 1; first <= 254; first += kBatch) {
                if (!alive || _disposed)
                    co_return found;
                const int last = std::min(254, first + kBatch - 1);
                QStringList hosts;
                std::vector<QCoro::Task<bool>> probes;
                for (int i = first; i <= last; ++i) {
                    hosts << QStringLiteral("%1.%2").arg(prefix).arg(i);
                    probes.push_back(_testDeviceConnection(hosts.back()));
                }
                std::vector<bool> open;
                for (auto &probe : probes)
                    open.push_back(co_await std::move(probe));
                if (!alive || _disposed)
                    co_return found;
                for (qsizetype i = 0; i < hosts.size(); ++i) {
                    if (!open[size_t(i)])
                        continue;
                    const bool isDevice = co_await _validateDeviceHttp(hosts[i], _options.devicePort);
                    if (!alive || _disposed)
                        co_return found;
                    if (isDevice) {
                        _addScannedDevice(hosts[i], _options.devicePort);
                        ++found;
                    } else {
                        devLog(QStringLiteral("TCP hit at %1:%2 but not a Quillon device, skipping")
                                   .arg(hosts[i])
                                   .arg(_options.devicePort));
                    }
                }
                subnetScanProgress.set(last);
            }
        }
        devLog(QStringLiteral("Subnet scan complete: found %1 device(s)").arg(found));
        isScanningSubnet.set(false);
        co_return found;
    } catch (...) {
        if (alive && !_disposed)
            isScanningSubnet.set(false);
        throw;
    }
}
