#include "services/network_profile.h"

#include "platform/app_error.h"
#include "platform/log.h"
#include "platform/method_channel.h"
#include "platform/network_monitor.h"
#include "platform/network_setup.h"

#include <QFileInfo>
#include <QNetworkInterface>

namespace {

MethodChannelRegistry &channels(MethodChannelRegistry *registry) {
    return registry ? *registry : MethodChannelRegistry::instance();
}

// An elevated change: the exit code, or AppError when it could not even start.
QCoro::Task<netsetup::CommandResult> elevated(QStringList argv) {
    netsetup::CommandResult result = co_await netsetup::runElevated(argv);
    if (!result.started)
        throw AppError(QStringLiteral("Could not start pkexec to run ") + argv.value(0));
    co_return result;
}

} // namespace

QCoro::Task<QString> NetworkProfile::getNetworkProfile(MethodChannelRegistry *registry) {
    QString method = QStringLiteral("getNetworkProfile");
    QVariant none;
    const MethodReply reply = co_await channels(registry).invokeMethod(channelName, method, none);
    if (reply.isSuccess())
        co_return reply.value.isNull() ? QStringLiteral("unknown") : reply.value.toString();
    const QString error = reply.isError() ? reply.code + QStringLiteral(": ") + reply.message
                                          : QStringLiteral("not implemented");
    devLog(QStringLiteral("Failed to get network profile: ") + error);
    co_return QStringLiteral("unknown");
}

QString NetworkProfile::getProfileDescription(const QString &category) {
    if (category == QLatin1String("public"))
        return QStringLiteral("Public (may block device discovery)");
    if (category == QLatin1String("private"))
        return QStringLiteral("Private (device discovery enabled)");
    if (category == QLatin1String("domain"))
        return QStringLiteral("Domain (corporate network)");
    return QStringLiteral("Unknown");
}

void NetworkProfile::openNetworkSettings() {
    if (netsetup::openNetworkSettings().isEmpty())
        devLog(QStringLiteral("[network] No network settings program (nm-connection-editor, gnome-control-center)"));
}

QCoro::Task<std::optional<bool>> NetworkProfile::getFirewallStatus(int httpPort) {
    co_return co_await netsetup::firewallAllows(httpPort);
}

QCoro::Task<EthernetSetupState> NetworkProfile::getEthernetSetupState() {
    EthernetSetupState state;
    state.adapter = netsetup::directLinkInterface();
    state.ipConfigured = state.adapter.has_value();
    state.taskRegistered = QFileInfo::exists(netsetup::autostartEntryPath());
    co_return state;
}

QCoro::Task<int> NetworkProfile::setToPrivate() {
    QStringList argv{netsetup::installedScript(netsetup::kFixScript), QStringLiteral("private")};
    const netsetup::CommandResult result = co_await elevated(argv);
    co_return result.exitCode;
}

QCoro::Task<int> NetworkProfile::addAppToFirewall(int httpPort) {
    QStringList argv{netsetup::installedScript(netsetup::kFixScript), QStringLiteral("firewall")};
    if (httpPort > 0)
        argv << QString::number(httpPort);
    const netsetup::CommandResult result = co_await elevated(argv);
    co_return result.exitCode;
}

QCoro::Task<ProvisioningResult> NetworkProfile::runProvisioningScript(QString programPath, QString scriptPath,
                                                                     int httpPort) {
    QStringList argv{scriptPath};
    if (httpPort > 0)
        argv << QStringLiteral("--http-port") << QString::number(httpPort);
    const netsetup::CommandResult run = co_await elevated(argv);
    ProvisioningResult result{run.exitCode, run.output.trimmed()};
    if (result.exitCode != 0)
        co_return result;
    // The entry belongs to the operator's own session, so it is written as the operator.
    QString line;
    try {
        netsetup::writeAutostartEntry(programPath);
        line = QStringLiteral("Autostart entry: ") + netsetup::autostartEntryPath();
    } catch (const std::exception &error) {
        line = QStringLiteral("Could not write the autostart entry: ") + QString::fromUtf8(error.what());
        result.exitCode = 1;
    }
    result.output = result.output.isEmpty() ? line : result.output + QLatin1Char('\n') + line;
    co_return result;
}

QCoro::Task<bool> MDNSHostname::registerHostname(QString hostname, QString ipAddress,
                                                 MethodChannelRegistry *registry) {
    QString method = QStringLiteral("register");
    QVariant arguments = QVariantMap{{QStringLiteral("hostname"), hostname}, {QStringLiteral("ipAddress"), ipAddress}};
    const MethodReply reply = co_await channels(registry).invokeMethod(channelName, method, arguments);
    switch (reply.kind) {
    case MethodReply::Kind::Success:
        co_return reply.value.typeId() == QMetaType::Bool && reply.value.toBool();
    case MethodReply::Kind::Error:
        devLog(QStringLiteral("mDNS hostname registration failed: ") + reply.message);
        co_return false;
    case MethodReply::Kind::NotImplemented:
        devLog(QStringLiteral("mDNS hostname registration not available on this platform"));
        co_return false;
    }
    co_return false;
}

QCoro::Task<void> MDNSHostname::unregister(MethodChannelRegistry *registry) {
    QString method = QStringLiteral("unregister");
    QVariant none;
    const MethodReply reply = co_await channels(registry).invokeMethod(channelName, method, none);
    if (reply.isError())
        devLog(QStringLiteral("mDNS hostname unregister error: ") + reply.code + QStringLiteral(": ") + reply.message);
}

QCoro::Task<bool> MDNSHostname::isBonjourAvailable(MethodChannelRegistry *registry) {
    QString method = QStringLiteral("isBonjourAvailable");
    QVariant none;
    const MethodReply reply = co_await channels(registry).invokeMethod(channelName, method, none);
    co_return reply.isSuccess() && reply.value.typeId() == QMetaType::Bool && reply.value.toBool();
}

std::optional<QString> MDNSHostname::getPrimaryIPv4() {
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (!iface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback())
                continue;
            const QString text = ip.toString();
            if (!isLinkLocalIpv4(text))
                return text;
        }
    }
    return std::nullopt;
}
