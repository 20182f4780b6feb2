#include "ui/settings/manual_device_dialog.h"

#include "platform/app_error.h"
#include "platform/http_client.h"
#include "platform/network_monitor.h"

#include <QPointer>
#include <QUrl>

#include <memory>

namespace manual_device {

namespace {

// A whole number in [low, high] written in ASCII decimal digits only: no sign, no blanks,
// no other script's digits.
std::optional<int> number(const QString &text, int low, int high) {
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QString> validateAddress(const QString &text) {
    if (text.isEmpty())
        return QStringLiteral("Please enter an IP address");
    QString host = text;
    if (text.contains(QLatin1Char(':'))) {
        const QStringList parts = text.split(QLatin1Char(':'));
        if (!number(parts.at(1), 1, 65535))
            return QStringLiteral("Invalid port number");
        host = parts.at(0);
    }
    switch (ipv4AddressProblem(host)) {
    case Ipv4Problem::none: return std::nullopt;
    case Ipv4Problem::format: return QStringLiteral("Invalid IP address format");
    default: return QStringLiteral("Invalid IP address");
    }
}

std::pair<QString, int> parseAddress(const QString &text) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {text, defaultPort};
    const QString port = text.mid(colon + 1).section(QLatin1Char(':'), 0, 0);
    return {text.left(colon), number(port, 0, 999'999'999).value_or(defaultPort)};
}

QStringList suggestions(const std::vector<DeviceNetworkInterface> &interfaces) {
    QStringList found;
    for (const DeviceNetworkInterface &info : interfaces) {
        if (!info.isLinkLocal)
            continue;
        for (const QString &address : info.addresses)
            if (isLinkLocalIpv4(address))
                found << address.section(QLatin1Char('.'), 0, 2) + QStringLiteral(".1");
    }
    return found;
}

QString probeSucceeded(const QString &host, int port) {
    return QStringLiteral("Connection successful! Device found at %1:%2").arg(host).arg(port);
}

QString probeAnsweredStatus(int status) { return QStringLiteral("Device responded with error (%1)").arg(status); }

QString probeFailed(const QString &error) {
    return QStringLiteral("Could not connect: ") + QString(error).remove(QStringLiteral("Exception: "));
}

} // namespace manual_device

ManualDeviceBackend::~ManualDeviceBackend() {
    for (const auto &connection : _connections)
        QObject::disconnect(connection);
}

void ManualDeviceBackend::attach() {
    if (DevicesController *devices = scope()->devices())
        _connections.push_back(connect(&devices->networkInterfaces, &ReactiveBase::changed, this,
                                       &ManualDeviceBackend::_readSuggestions));
    _readSuggestions();
}

void ManualDeviceBackend::_readSuggestions() {
    DevicesController *devices = scope() ? scope()->devices() : nullptr;
    const QStringList next = devices ? manual_device::suggestions(devices->networkInterfaces.value()) : QStringList();
    if (next == _suggestions)
        return;
    _suggestions = next;
    emit suggestionsChanged();
}

bool ManualDeviceBackend::validate(const QString &text) {
    _validationMessage = manual_device::validateAddress(text).value_or(QString());
    emit validationChanged();
    return _validationMessage.isEmpty();
}

QVariant ManualDeviceBackend::submit(const QString &text) {
    if (!validate(text))
        return {};
    ++_probeSerial;
    if (_testing) {
        _testing = false;
        emit probeChanged();
    }
    const auto [host, port] = manual_device::parseAddress(text);
    return QVariantMap{{QStringLiteral("host"), host}, {QStringLiteral("port"), port}};
}

void ManualDeviceBackend::testConnection(const QString &text) { probe(text); }

QCoro::Task<void> ManualDeviceBackend::probe(QString text) {
    if (!validate(text))
        co_return;
    const int serial = ++_probeSerial;
    _testing = true;
    _resultMessage.clear();
    emit probeChanged();
    const auto [host, port] = manual_device::parseAddress(text);

    // The client goes with this probe, not with the dialog: a dialog closed mid-probe
    // leaves the request to end on its own time limit.
    const auto client = std::make_unique<HttpClient>();
    QPointer<ManualDeviceBackend> self(this);
    QString message;
    bool success = false;
    const QUrl url = printConnectionUrl(host, port);
    HttpRequestOptions options;
    options.timeoutMs = timeoutMs;
    options.throwOnStatus = false;
    options.headersOnly = true;
    try {
        const HttpClientResponse response = co_await client->get(url, options);
        success = response.status == 200;
        message = success ? manual_device::probeSucceeded(host, port) : manual_device::probeAnsweredStatus(response.status);
    } catch (const HttpClientError &error) {
        message = manual_device::probeFailed(error.kind() == HttpClientError::TimeOut
                                                 ? QStringLiteral("Connection timed out")
                                                 : failureText(error));
    } catch (const std::exception &error) {
        message = manual_device::probeFailed(failureText(error));
    }
    if (!self || serial != _probeSerial)
        co_return;
    _resultSuccess = success;
    _resultMessage = message;
    _testing = false;
    emit probeChanged();
}
