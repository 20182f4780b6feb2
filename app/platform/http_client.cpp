#include "platform/http_client.h"

#include "models/bounded_json.h"
#include "platform/log.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <QCoro/QCoroNetworkReply>

#include <memory>
#include <optional>

namespace {

// Set on a reply while a request's coroutine waits for it.
constexpr const char *kAwaitedProperty = "vellowayAwaited";

bool isLoopbackHost(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The body was sent encoded (gzip, deflate, ...), so Qt unpacks it.
bool hasContentEncoding(const QNetworkReply &reply) {
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    return !encoding.isEmpty() && encoding != "identity";
}

// How many bytes of the body a Content-Length declared and the connection did not bring.
// Bodies Qt decoded (Content-Encoding) and answers without a body are not counted.
qint64 bytesMissing(const QNetworkReply &reply, const QByteArray &method, int status, qint64 received) {
    if (method == "HEAD" || status < 200 || status == 204 || status == 304)
        return 0;
    if (hasContentEncoding(reply))
        return 0;
    const QVariant declared = reply.header(QNetworkRequest::ContentLengthHeader);
    return declared.isValid() ? declared.toLongLong() - received : 0;
}

} // namespace

QByteArray HttpClientResponse::header(QByteArrayView name) const {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

nlohmann::ordered_json HttpClientResponse::json() const {
    try {
        return bounded_json::parse(body.constData(), body.constData() + body.size(), bounded_json::kMaxDepth);
    } catch (const bounded_json::TooDeep &e) {
        throw AppError(QStringLiteral("The server's answer is not JSON: ") + QString::fromUtf8(e.what()));
    } catch (const nlohmann::json::parse_error &) {
        throw AppError(QStringLiteral("The server's answer is not JSON"));
    }
}

HttpClient::HttpClient(QObject *parent) : QObject(parent), _manager(new QNetworkAccessManager(this)) {
    _manager->setAutoDeleteReplies(false);
    _manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

HttpClient::~HttpClient() {
    // The manager deletes its replies, and a deleted reply never resumes the coroutine
    // waiting for it (QCoro resumes through a queued connection on the reply itself), which
    // then stays suspended with all it holds. Each reply still awaited is taken from the
    // manager, and an unfinished one aborted: its request ends with an error at the next
    // turn of the event loop, and its frame deletes the reply as usual.
    const QList<QNetworkReply *> replies = _manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply *reply : replies) {
        if (!reply->property(kAwaitedProperty).toBool())
            continue;
        reply->setParent(nullptr);
        if (!reply->isFinished())
            reply->abort();
    }
}

bool HttpClient::redirectAllowed(const QUrl &target) {
    if (!target.isValid())
        return false;
    if (target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return true;
    return target.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 &&
           isLoopbackHost(target.host());
}

QCoro::Task<HttpClientResponse> HttpClient::get(QUrl url, HttpRequestOptions options) {
    return send("GET", std::move(url), {}, {}, std::move(options));
}

QCoro::Task<HttpClientResponse> HttpClient::head(QUrl url, HttpRequestOptions options) {
    return send("HEAD", std::move(url), {}, {}, std::move(options));
}

QCoro::Task<HttpClientResponse> HttpClient::del(QUrl url, HttpRequestOptions options) {
    return send("DELETE", std::move(url), {}, {}, std::move(options));
}

QCoro::Task<HttpClientResponse> HttpClient::post(QUrl url, QByteArray body, QByteArray contentType,
                                                 HttpRequestOptions options) {
    return send("POST", std::move(url), std::move(body), std::move(contentType), std::move(options));
}

QCoro::Task<HttpClientResponse> HttpClient::postJson(QUrl url, const nlohmann::ordered_json &body,
                                                     HttpRequestOptions options) {
    return send("POST", std::move(url), QByteArray::fromStdString(body.dump()), "application/json",
                std::move(options));
}

QCoro::Task<HttpClientResponse> HttpClient::postForm(QUrl url, const QList<QPair<QString, QString>> &fields,
                                                     HttpRequestOptions options) {
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body.append('&');
        body.append(QUrl::toPercentEncoding(name));
        body.append('=');
        body.append(QUrl::toPercentEncoding(value));
    }
    return send("POST", std::move(url), std::move(body), "application/x-www-form-urlencoded",
                std::move(options));
}

QCoro::Task<HttpClientResponse> HttpClient::send(QByteArray method, QUrl url, QByteArray body,
                                                 QByteArray contentType, HttpRequestOptions options) {
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(options.maxRedirects);
    for (const auto &[name, value] : options.headers)
        request.setRawHeader(name, value);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        body.isEmpty() && method != "POST" && method != "PUT" && method != "PATCH"
            ? _manager->sendCustomRequest(request, method)
            : _manager->sendCustomRequest(request, method, body),
        [](QNetworkReply *r) { r->deleteLater(); });
    QNetworkReply *r = reply.get();
    // Context of the connections below: they go with this frame, before the reply does.
    QObject guard;

    bool timedOut = false;
    bool tooLarge = false;
    QUrl refusedRedirect;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &guard, [&, r] {
        timedOut = true;
        r->abort();
    });

    timer.start(options.timeoutMs);

    QObject::connect(r, &QNetworkReply::redirected, &guard, [&, r](const QUrl &target) {
        if (redirectAllowed(target)) {
            emit r->redirectAllowed();
        } else {
            refusedRedirect = target;
            r->abort();
        }
    });
    const qint64 cap = options.maxBodyBytes;
    auto checkSize = [&, r, cap] {
        if (tooLarge)
            return;
        const QVariant declared = r->header(QNetworkRequest::ContentLengthHeader);
        if ((declared.isValid() && declared.toLongLong() > cap) || r->bytesAvailable() > cap) {
            tooLarge = true;
            r->abort();
        }
    };
    QObject::connect(r, &QNetworkReply::metaDataChanged, &guard, checkSize);
    QObject::connect(r, &QNetworkReply::readyRead, &guard, checkSize);
    // Headers only: the answer is kept as it stands when its final status line is in.
    std::optional<HttpClientResponse> headersAnswer;
    if (options.headersOnly)
        QObject::connect(r, &QNetworkReply::metaDataChanged, &guard, [&, r] {
            const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (headersAnswer || !status.isValid() || (status.toInt() >= 300 && status.toInt() < 400))
                return;
            headersAnswer.emplace();
            headersAnswer->status = status.toInt();
            headersAnswer->url = r->url();
            for (const auto &pair : r->rawHeaderPairs())
                headersAnswer->headers.append({pair.first, pair.second});
            r->abort();
        });

    r->setProperty(kAwaitedProperty, true);
    co_await qCoro(r).waitForFinished();
    r->setProperty(kAwaitedProperty, false);
    timer.stop();

    const QString where = url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    if (headersAnswer && !timedOut) {
        if (options.throwOnStatus && headersAnswer->status >= 400)
            throw HttpClientError(HttpClientError::Status,
                                  QStringLiteral("%1 answered %2").arg(where).arg(headersAnswer->status),
                                  headersAnswer->status);
        co_return *headersAnswer;
    }
    if (timedOut)
        throw HttpClientError(HttpClientError::TimeOut,
                              QStringLiteral("Request to %1 timed out after %2 s")
                                  .arg(where)
                                  .arg(options.timeoutMs / 1000.0));
    if (tooLarge)
        throw HttpClientError(HttpClientError::TooLarge,
                              QStringLiteral("Answer from %1 is larger than %2 bytes").arg(where).arg(cap));
    if (refusedRedirect.isValid() || !refusedRedirect.isEmpty())
        throw HttpClientError(HttpClientError::RedirectRefused,
                              QStringLiteral("Refused redirect from %1 to %2 (only https is followed)")
                                  .arg(where, refusedRedirect.toDisplayString(QUrl::RemoveUserInfo)));

    const QVariant statusAttribute = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        if (r->error() == QNetworkReply::TooManyRedirectsError || r->error() == QNetworkReply::InsecureRedirectError)
            throw HttpClientError(HttpClientError::RedirectRefused,
                                  QStringLiteral("Too many redirects from %1").arg(where));
        throw HttpClientError(HttpClientError::NoConnection,
                              QStringLiteral("Cannot reach %1: %2").arg(where, r->errorString()));
    }

    HttpClientResponse response;
    response.status = statusAttribute.toInt();
    response.url = r->url();
    for (const auto &pair : r->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    response.body = r->readAll();
    if (response.body.size() > cap)
        throw HttpClientError(HttpClientError::TooLarge,
                              QStringLiteral("Answer from %1 is larger than %2 bytes").arg(where).arg(cap));
    // A connection that broke after the status line: the body is incomplete. Qt does not
    // always say so (a close that comes apart from the headers finishes the reply without
    // an error), so the declared length is checked too.
    if (const qint64 missing = bytesMissing(*r, method, response.status, response.body.size()); missing > 0)
        throw HttpClientError(HttpClientError::NoConnection,
                              QStringLiteral("Connection to %1 closed %2 bytes before the end of the answer")
                                  .arg(where)
                                  .arg(missing));
    const QNetworkReply::NetworkError error = r->error();
    // Qt reports a body it could not unpack (Content-Encoding) as an unknown content error
    // on the answer's own status, keeping what it unpacked so far: that is no answer.
    if (error == QNetworkReply::UnknownContentError && response.status < 400 && hasContentEncoding(*r))
        throw HttpClientError(HttpClientError::Undecodable,
                              QStringLiteral("Answer from %1 could not be decoded (Content-Encoding %2)")
                                  .arg(where, devlog::clientText(r->rawHeader("Content-Encoding").trimmed(), 40)));
    // Qt files 400 Bad Request under its protocol errors; it is an answer like any other.
    const bool httpError = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
                           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError) ||
                           (error == QNetworkReply::ProtocolInvalidOperationError && response.status == 400);
    if (error != QNetworkReply::NoError && !httpError)
        throw HttpClientError(HttpClientError::NoConnection,
                              QStringLiteral("Connection to %1 failed: %2").arg(where, r->errorString()));
    if (options.throwOnStatus && response.status >= 400)
        throw HttpClientError(HttpClientError::Status,
                              QStringLiteral("%1 answered %2").arg(where).arg(response.status),
                              response.status, response.body);
    co_return response;
}
