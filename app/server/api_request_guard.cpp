#include "server/api_request_guard.h"

#include "platform/http_message.h"
#include "server/routes/router.h"

#include <QHostAddress>

#include <algorithm>

namespace {

bool allDigits(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// "a.b.c.d", each part a number from 0 to 255.
bool isIPv4Literal(QByteArrayView host) {
    int parts = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != '.')
            continue;
        const QByteArrayView part = host.sliced(start, i - start);
        if (!allDigits(part) || part.size() > 3 || part.toInt() > 255)
            return false;
        ++parts;
        start = i + 1;
    }
    return parts == 4;
}

// The host of an authority ("name:port", "[v6]:port"), without port and final dot; an IPv6
// literal keeps its brackets. Empty when the port is not a number.
QByteArrayView hostOf(QByteArrayView authority) {
    QByteArrayView host = authority;
    const qsizetype colon = host.lastIndexOf(':');
    if (colon >= 0 && host.indexOf(']', colon) < 0) {
        if (!allDigits(host.sliced(colon + 1)))
            return {};
        host = host.first(colon);
    }
    if (host.endsWith('.'))
        host.chop(1);
    return host;
}

// The authority with ":80" left out, so "name:80" and "name" compare equal.
QByteArrayView withoutPort80(QByteArrayView authority) {
    if (authority.endsWith(":80") && authority.indexOf(']', authority.size() - 3) < 0)
        return authority.first(authority.size() - 3);
    return authority;
}

// An Origin of "http://" + host, port 80 written or left out on either side.
bool isSameOrigin(QByteArrayView origin, QByteArrayView host) {
    constexpr QByteArrayView scheme("http://");
    if (origin.size() < scheme.size() || !http::sameName(origin.first(scheme.size()), scheme))
        return false;
    return http::sameName(withoutPort80(origin.sliced(scheme.size())), withoutPort80(host));
}

bool changesState(const QByteArray &method) { return method == "POST" || method == "PUT" || method == "DELETE"; }

} // namespace

bool isApiPath(const QString &path) {
    return path.startsWith(QLatin1String("/api/")) || path == QLatin1String("/api");
}

void ApiHostNames::setNames(const QStringList &names) {
    _names.clear();
    for (const QString &name : names) {
        QByteArray lower = name.trimmed().toUtf8().toLower();
        if (lower.endsWith('.'))
            lower.chop(1);
        if (!lower.isEmpty() && std::find(_names.begin(), _names.end(), lower) == _names.end())
            _names.push_back(std::move(lower));
    }
}

void ApiHostNames::setStationNames(const QString &stationName, const QString &machineName, const QString &avahiName) {
    QStringList names{QStringLiteral("localhost")};
    if (!stationName.isEmpty())
        names << stationName + QStringLiteral(".local");
    if (!machineName.isEmpty())
        names << machineName << machineName + QStringLiteral(".local");
    names << avahiName;
    setNames(names);
}

bool ApiHostNames::allows(QByteArrayView value) const {
    const QByteArrayView host = hostOf(value);
    if (host.isEmpty())
        return false;
    if (host.startsWith('[') && host.endsWith(']'))
        return QHostAddress(QString::fromLatin1(host.sliced(1, host.size() - 2))).protocol() ==
               QAbstractSocket::IPv6Protocol;
    if (isIPv4Literal(host))
        return true;
    for (const QByteArray &name : _names)
        if (http::sameName(host, name))
            return true;
    return false;
}

http::Middleware apiRequestGuard(std::shared_ptr<const ApiHostNames> names) {
    return [names = std::move(names)](http::Handler next) -> http::Handler {
        return [names, next = std::move(next)](http::Request &request) -> QCoro::Task<http::Response> {
            if (!isApiPath(request.path()))
                return next(request);
            const QByteArray host = request.headerValue("host");
            if (!host.isEmpty() && !names->allows(host))
                return answerNow(http::Response::json(421, {{"error", "Host not allowed"}}));
            if (const std::optional<QByteArray> origin = request.header("origin"); origin && !isSameOrigin(*origin, host))
                return answerNow(http::Response::json(403, {{"error", "Cross-origin request refused"}}));
            if (changesState(request.method()) && !isJsonContentType(request.headerValue("content-type")))
                return answerNow(http::Response::json(415, {{"error", "Content-Type must be application/json"}}));
            return next(request);
        };
    };
}
