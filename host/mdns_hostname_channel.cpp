#include "mdns_hostname_channel.h"

#include "native_print_log.h"

#include <QHostAddress>
#include <QPointer>

#include <arpa/inet.h>

namespace host {

namespace {

void mdnsLog(const QString &text) { consoleLine(QStringLiteral("MDNSHostname: ") + text); }

// A present string value, else the empty text (absent, null or another kind).
QString stringArgument(const QVariantMap &arguments, const QString &key) {
    const QVariant value = arguments.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Dotted IPv4 only, as inet_pton reads it ("10.0.0.5"; not "10.5", not IPv6).
std::optional<QHostAddress> parseIPv4(const QString &text) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text.toLatin1().constData(), &parsed) != 1 || text.toLatin1() != text.toUtf8())
        return std::nullopt;
    return QHostAddress(ntohl(parsed.s_addr));
}

} // namespace

MdnsHostnameChannel::MdnsHostnameChannel(int daemonWaitMs, QObject *parent)
    : QObject(parent), _waitMs(daemonWaitMs) {
    connect(&_publisher, &DnsSdPublisher::entryLost, this, [this](quint64 handle, const QString &error) {
        if (handle != _record)
            return;
        _record = 0;
        mdnsLog(QStringLiteral("Record registration callback error: ") + error);
    });
}

MdnsHostnameChannel::~MdnsHostnameChannel() { unregisterHostname(); }

void MdnsHostnameChannel::bind(MethodChannelRegistry &registry) {
    QPointer<MdnsHostnameChannel> self(this);
    registry.setHandler(kMdnsHostnameChannelName,
                        [self](const QString &method, const QVariant &arguments, MethodResult result) {
                            if (self)
                                self->handle(method, arguments, result);
                            else
                                result.notImplemented();
                        });
}

void MdnsHostnameChannel::handle(const QString &method, const QVariant &arguments, const MethodResult &result) {
    if (method == QLatin1String("register")) {
        if (arguments.typeId() != QMetaType::QVariantMap) {
            result.error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Missing arguments"));
            return;
        }
        const QVariantMap map = arguments.toMap();
        const QString hostname = stringArgument(map, QStringLiteral("hostname"));
        const QString ipAddress = stringArgument(map, QStringLiteral("ipAddress"));
        if (hostname.isEmpty() || ipAddress.isEmpty()) {
            result.error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Missing hostname or ipAddress"));
            return;
        }
        registerHostname(hostname, ipAddress, result);
    } else if (method == QLatin1String("unregister")) {
        unregisterHostname();
        result.success();
    } else if (method == QLatin1String("isBonjourAvailable")) {
        checkAvailable(result);
    } else {
        result.notImplemented();
    }
}

void MdnsHostnameChannel::registerHostname(const QString &hostname, const QString &ipAddress,
                                           const MethodResult &result) {
    // Each registration replaces the one before.
    unregisterHostname();
    const std::optional<QHostAddress> address = parseIPv4(ipAddress);
    if (!address) {
        mdnsLog(QStringLiteral("Invalid IP address: ") + ipAddress);
        result.success(false);
        return;
    }
    const QString fullName = hostname + QStringLiteral(".local");
    QPointer<MdnsHostnameChannel> self(this);
    _record = _publisher.publishAddress(fullName, *address, _waitMs,
        [self, result, fullName, ipAddress](const DnsSdResult &outcome) {
            if (outcome.ok) {
                mdnsLog(QStringLiteral("Registered %1. -> %2").arg(fullName, ipAddress));
                mdnsLog(QStringLiteral("Record registration confirmed"));
                result.success(true);
                return;
            }
            // Refused, not running or silent past the wait: nothing stays published, and the
            // caller hears false rather than a success the daemon never gave.
            if (self && self->_record == outcome.handle)
                self->_record = 0;
            if (outcome.error.startsWith(QLatin1String("avahi-daemon is not")))
                mdnsLog(QStringLiteral("Cannot register - Bonjour not available (%1)").arg(outcome.error));
            else
                mdnsLog(QStringLiteral("Failed to register A record: ") + outcome.error);
            result.success(false);
        });
}

void MdnsHostnameChannel::unregisterHostname() {
    if (_record == 0)
        return;
    const quint64 record = _record;
    _record = 0;
    _publisher.withdraw(record);
    mdnsLog(QStringLiteral("Unregistered hostname"));
}

void MdnsHostnameChannel::checkAvailable(const MethodResult &result) {
    _publisher.checkDaemon(_waitMs, [result](bool reachable, const QString &error) {
        if (!reachable)
            mdnsLog(QStringLiteral("Bonjour not available (%1)").arg(error));
        result.success(reachable);
    });
}

} // namespace host
