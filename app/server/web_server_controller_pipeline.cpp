// The request pipeline of the web server: every request passes, outermost first, request
// logging, CORS, the IPP print service, error mapping, the checks that keep other web pages
// out of the API, the PIN check, and the API router with the web client behind it.
#include "server/web_server_controller.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "server/api_request_guard.h"
#include "server/routes/router.h"

#include <QFile>
#include <QHostAddress>
#include <QVarLengthArray>
#include <QSysInfo>

#include <algorithm>
#include <vector>

namespace {

const QByteArray kAllowMethods = QByteArrayLiteral("GET, POST, PUT, DELETE, OPTIONS");
const QByteArray kAllowHeaders = QByteArrayLiteral("Content-Type, X-Pin, Authorization");
const QByteArray kMaxAge = QByteArrayLiteral("86400");

void setCorsHeaders(http::Response &response) {
    response.setHeader("Access-Control-Allow-Methods", kAllowMethods);
    response.setHeader("Access-Control-Allow-Headers", kAllowHeaders);
    response.setHeader("Access-Control-Max-Age", kMaxAge);
}

// A request's log line is built on the stack: most lines fit, so logging a request costs
// no allocation of its own.
using LineBuffer = QVarLengthArray<char, 512>;

void append(LineBuffer &line, QByteArrayView text) { line.append(text.data(), text.size()); }

// Client text for the log: at most 256 bytes, control characters escaped.
void appendClientText(LineBuffer &line, QByteArrayView text) {
    constexpr qsizetype kMax = 256;
    const QByteArrayView cut = text.first(std::min(text.size(), kMax));
    for (const char c : cut) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            static const char hex[] = "0123456789abcdef";
            const char escaped[4] = {'\\', 'x', hex[u >> 4], hex[u & 15]};
            line.append(escaped, 4);
        } else {
            line.append(c);
        }
    }
    if (text.size() > kMax)
        append(line, "...");
}

// The client's address as text. A connection's requests come one after another from one
// address, so the text is worked out again only when the address changes (the log line and
// the PIN stage both need it).
const QString &peerText(const http::Request &request) {
    thread_local QHostAddress lastPeer;
    thread_local QString lastText = QStringLiteral("unknown");
    const QHostAddress &peer = request.peerAddress();
    if (peer != lastPeer || peer.scopeId() != lastPeer.scopeId()) {
        lastText = request.peerAddressText();
        lastPeer = peer;
    }
    return lastText;
}

// "[HTTP] <method> <path> Content-Type: <type> From: <address>", before the request is
// handled. The path as sent: no query (the PIN may ride in it), nothing decoded.
void logRequest(const http::Request &request) {
    LineBuffer line;
    append(line, "[HTTP] ");
    appendClientText(line, request.method());
    line.append(' ');
    const QByteArrayView target(request.target());
    const qsizetype query = target.indexOf('?');
    appendClientText(line, query < 0 ? target : target.first(query));
    append(line, " Content-Type: ");
    if (const std::optional<QByteArray> type = request.header("content-type"))
        appendClientText(line, *type);
    else
        append(line, "none");
    append(line, " From: ");
    devLog(QString::fromUtf8(line.constData(), line.size()) + peerText(request));
}

// The path of a request without its leading "/" (the query is never part of it).
QString pathName(const http::Request &request) {
    const QString &path = request.path();
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}

} // namespace

http::Handler WebServerController::_buildHandler() {
    QPointer<WebServerController> self(this);

    // 1. One line per request, before it is handled.
    http::Middleware requestLogging = [](http::Handler next) -> http::Handler {
        return [next = std::move(next)](http::Request &request) -> QCoro::Task<http::Response> {
            logRequest(request);
            return next(request);
        };
    };

    // 2. CORS: preflights answered here, the same three headers on every other answer.
    http::Middleware cors = [](http::Handler next) -> http::Handler {
        return [next = std::move(next)](http::Request &request) -> QCoro::Task<http::Response> {
            if (request.method() == "OPTIONS") {
                http::Response preflight(200);
                setCorsHeaders(preflight);
                co_return preflight;
            }
            http::Response response = co_await next(request);
            setCorsHeaders(response);
            co_return response;
        };
    };

    // 3. IPP: the print service answers its requests before the PIN stage sees them.
    http::Middleware ipp = ippMiddleware(
        [self]() -> std::vector<IppServiceTarget> {
            return self ? self->registry.serviceTargets() : std::vector<IppServiceTarget>{};
        },
        [self](std::shared_ptr<IppJob> job, std::optional<IppServiceTarget> target) {
            if (self)
                return self->_onIppJobReceived(std::move(job), std::move(target));
            job->abort();
            return IppJobIntake::taken;
        });

    // 4. Errors of the inner stages as JSON answers. http::StatusError passes on: the server
    // answers it with its own status (413 for a body over its limit, a client gone).
    http::Middleware errors = [](http::Handler next) -> http::Handler {
        return [next = std::move(next)](http::Request &request) -> QCoro::Task<http::Response> {
            try {
                co_return co_await next(request);
            } catch (const BadRequestException &e) {
                co_return http::Response::json(400, {{"error", e.message().toStdString()}});
            } catch (const http::StatusError &) {
                throw;
            } catch (const std::exception &e) {
                devLog(QStringLiteral("Server error: ") + QString::fromUtf8(e.what()));
                co_return http::Response::json(500, {{"error", "Internal server error"}});
            }
        };
    };

    // 5. Host, Origin and content type of API requests (api_request_guard.h).
    apiHostNames->setStationNames(hostname.value(), QSysInfo::machineHostName());
    http::Middleware guard = apiRequestGuard(apiHostNames);

    // 6. The PIN, for the API only and only while one is set.
    http::Middleware pinCheck = [self](http::Handler next) -> http::Handler {
        return [self, next = std::move(next)](http::Request &request) -> QCoro::Task<http::Response> {
            if (!self || !self->hasPinEnabled() || !request.path().startsWith(QLatin1String("/api/")))
                return next(request);
            WebServerController &controller = *self;
            const qint64 now = clock_now::nowMs();
            const QString &client = peerText(request);
            const auto record = controller.rateLimits.find(client);
            auto lockedOut = [](qint64 leftMs) {
                return answerNow(http::Response::json(
                    403, {{"error", "Too many failed attempts"}, {"retry_after_seconds", leftMs / 1000}}));
            };
            if (record != controller.rateLimits.end() && record->second.isLocked(now))
                return lockedOut(*record->second.lockedUntilMs - now);
            std::optional<QString> given;
            if (const std::optional<QByteArray> header = request.header("x-pin"))
                given = QString::fromUtf8(*header);
            else
                given = request.queryParam(QStringLiteral("pin"));
            // Only a PIN sent and wrong counts for the whole station: a guest's browser that
            // opens the web page sends none.
            const bool right = given && secretsEqual(*given, *controller.pin.value());
            const bool wrongPinSent = given && !given->isEmpty() && !right;
            StationPinFailures &station = controller.stationPinFailures;
            if (station.isLocked(now)) {
                // Wrong PINs keep the lock; nothing else is looked at while it holds.
                if (wrongPinSent)
                    station.recordWrong(now, client);
                return lockedOut(station.lockedUntilMs() - now);
            }
            if (!right) {
                auto [entry, made] = controller.rateLimits.try_emplace(client);
                if (made)
                    entry->second.lastAttemptMs = now;
                entry->second.recordFailure(now);
                if (const std::optional<int> addresses = wrongPinSent ? station.recordWrong(now, client) : std::nullopt) {
                    devLog(QStringLiteral("[web_server] %1 wrong PINs within %2 s: the API is locked for every address "
                                          "until %3 s pass without one (wrong PINs from %4 addresses)")
                               .arg(StationPinFailures::kMaxWrong)
                               .arg(StationPinFailures::kWindowMs / 1000)
                               .arg(station.lockMs / 1000)
                               .arg(*addresses));
                    emit controller.noticeRequested(
                        QStringLiteral("Web access paused: wrong PINs from %1 addresses").arg(*addresses));
                }
                return answerNow(http::Response::json(401, {{"error", "Invalid PIN"}}));
            }
            if (record != controller.rateLimits.end())
                controller.rateLimits.erase(record);
            return next(request);
        };
    };

    // 7. The API router; the web client answers everything outside "/api". An unknown API
    // path keeps its 404 JSON answer: an API client never gets the web page instead.
    ApiRouterContext context;
    context.cloudApi = _cloudApi;
    context.database = &_database;
    context.devices = _devices;
    context.events = _events;
    context.getSseConnectionCount = [self] { return self ? self->sseConnectionCount.value() : 0; };
    context.photo = _photo;
    context.print = _print;
    context.setSseConnectionCount = [self](int count) {
        if (self)
            self->sseConnectionCount.set(count);
        return count;
    };
    context.webServer = this;
    http::Handler api = buildApiRouter(context, _options.extraApiRoutes);
    http::Handler handler = [self, api = std::move(api)](http::Request &request) -> QCoro::Task<http::Response> {
        if (isApiPath(request.path()))
            return api(request);
        if (!self)
            return answerNow(http::Response::json(404, {{"error", "Not found"}}));
        return answerNow(self->_serveStaticFile(request));
    };

    return http::Pipeline()
        .add(std::move(requestLogging))
        .add(std::move(cors))
        .add(std::move(ipp))
        .add(std::move(errors))
        .add(std::move(guard))
        .add(std::move(pinCheck))
        .handler(std::move(handler));
}

// ---- the web client ----

QCoro::Task<void> WebServerController::_loadWebAssets() {
    const QString folder =
        (_options.assetsFolder.isEmpty() ? assetsFolder() : _options.assetsFolder) + QStringLiteral("/web/");
    QFile index(folder + QStringLiteral("index.html"));
    if (!index.open(QIODevice::ReadOnly)) {
        devLog(QStringLiteral("[web_server] Failed to load web assets: %1: %2").arg(index.fileName(), index.errorString()));
        co_return;
    }
    const QByteArray page = index.readAll();
    webAssets.insert(QStringLiteral("index.html"), page);
    webAssets.insert(QString(), page);
    for (const char *name : {"app.js", "styles.css", "tailwind.js"}) {
        QFile file(folder + QLatin1String(name));
        if (file.open(QIODevice::ReadOnly))
            webAssets.insert(QLatin1String(name), file.readAll());
    }
    devLog(QStringLiteral("[web_server] Loaded %1 web assets").arg(webAssets.size()));
}

http::Response WebServerController::_serveStaticFile(const http::Request &request) const {
    // The web client is never shown inside another site's frame, where a page could lead
    // the operator's clicks (with the PIN typed in) to buttons it hides.
    auto page = [](QByteArray body, QByteArray type) {
        http::Response response(200, std::move(body), std::move(type));
        response.setHeader("X-Frame-Options", "DENY");
        response.setHeader("Content-Security-Policy", "frame-ancestors 'none'");
        return response;
    };
    QString name = pathName(request);
    if (name == QLatin1String("/"))
        name.clear();
    if (name.isEmpty())
        name = QStringLiteral("index.html");
    if (const auto it = webAssets.constFind(name); it != webAssets.constEnd())
        return page(*it, _getContentType(name));
    if (const auto it = webAssets.constFind(QStringLiteral("index.html")); it != webAssets.constEnd())
        return page(*it, "text/html; charset=utf-8");
    return http::Response::json(404, {{"error", "Not found"}});
}

QByteArray WebServerController::_getContentType(const QString &name) {
    static const std::pair<const char *, const char *> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "application/javascript; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".svg", "image/svg+xml"},
    };
    for (const auto &[ending, type] : kTypes)
        if (name.endsWith(QLatin1String(ending)))
            return QByteArray(type);
    return QByteArrayLiteral("text/plain; charset=utf-8");
}

// ---- PIN failure records ----

void WebServerController::_cleanupExpiredRateLimits() {
    const qint64 now = clock_now::nowMs();
    std::erase_if(rateLimits, [now](const auto &record) { return record.second.isExpired(now); });
    if (rateLimits.size() <= kMaxRateLimitRecords)
        return;
    std::vector<std::pair<qint64, QString>> byAge;
    byAge.reserve(rateLimits.size());
    for (const auto &[client, entry] : rateLimits)
        byAge.emplace_back(entry.lastAttemptMs, client);
    std::sort(byAge.begin(), byAge.end());
    const std::size_t excess = rateLimits.size() - kMaxRateLimitRecords;
    for (std::size_t i = 0; i < excess; ++i)
        rateLimits.erase(byAge[i].second);
}
