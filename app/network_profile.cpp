/*
 * Turns calls on the host program's method channels into plain answers. Each coroutine sends one
 * named method through the chosen registry and awaits the MethodReply. It then reduces success,
 * error and not-implemented replies to a string, a bool or nothing, logging the failures it
 * reports. The registry pointer is only resolved at call time, so a caller can pass its own and
 * others pass none. The primary address comes from Qt's interface list, with no channel involved.
 */
#include "network_profile.h"

#include "platform/log.h"
#include "platform/method_channel.h"

#include <QNetworkInterface>

namespace {

// A null pointer falls back to the app-wide registry singleton.
MethodChannelRegistry &channels(MethodChannelRegistry *registry) {
    return registry ? *registry : MethodChannelRegistry::instance();
}

} // namespace

QCoro::Task<QString> NetworkProfile::getNetworkProfile(MethodChannelRegistry *registry) {
    // Named arguments: GCC 12 destroys temporaries of a co_await expression twice.
    QString method = QStringLiteral("getNetworkProfile");
    QVariant none;
    const MethodReply reply = co_await channels(registry).invokeMethod(channelName, method, none);
    // A success that carries no value still reads as "unknown", never as an empty string.
    if (reply.isSuccess())
        co_return reply.value.isNull() ? QStringLiteral("unknown") : reply.value.toString();
    // Any reply that is neither a success nor an error is taken as the host lacking the method.
    const QString error = reply.isError() ? reply.code + QStringLiteral(": ") + reply.message
                                          : QStringLiteral("not implemented");
    devLog(QStringLiteral("Failed to get network profile: ") + error);
    co_return QStringLiteral("unknown");
}

QCoro::Task<bool> MDNSHostname::registerHostname(QString hostname, QString ipAddress,
                                                 MethodChannelRegistry *registry) {
    QString method = QStringLiteral("register");
    QVariant arguments = QVariantMap{{QStringLiteral("hostname"), hostname}, {QStringLiteral("ipAddress"), ipAddress}};
    const MethodReply reply = co_await channels(registry).invokeMethod(channelName, method, arguments);
    switch (reply.kind) {
    case MethodReply::Kind::Success:
        // Only a bool true counts; a success carrying any other type, such as the string "true",
        // reads as false.
        co_return reply.value.typeId() == QMetaType::Bool && reply.value.toBool();
    case MethodReply::Kind::Error:
        devLog(QStringLiteral("mDNS hostname registration failed: ") + reply.message);
        co_return false;
    case MethodReply::Kind::NotImplemented:
        devLog(QStringLiteral("mDNS hostname registration not available on this platform"));
        co_return false;
    }
    // Reached only for a kind outside the three handled above.
    co_return false;
}

QCoro::Task<void> MDNSHostname::unregister(MethodChannelRegistry *registry) {
    QString method = QStringLiteral("unregister");
    QVariant none;
    const MethodReply reply = co_await channels(registry).invokeMethod(channelName, method, none);
    // A not-implemented reply passes silently; only errors are logged.
    if (reply.isError())
        devLog(QStringLiteral("mDNS hostname unregister error: ") + reply.code + QStringLiteral(": ") + reply.message);
}

QCoro::Task<bool> MDNSHostname::isBonjourAvailable(MethodChannelRegistry *registry) {
    QString method = QStringLiteral("isBonjourAvailable");
    QVariant none;
    const MethodReply reply = co_await channels(registry).invokeMethod(channelName, method, none);
    // Unlike the other calls this one logs nothing; every failure simply reads as false.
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
            // The link-local test is made on the address text. The first address that passes ends
            // the search, so later interfaces are never looked at.
            if (!text.startsWith(QLatin1String("169.254.")))
                return text;
        }
    }
    return std::nullopt;
}
