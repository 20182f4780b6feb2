#pragma once

// Outgoing HTTP over QNetworkAccessManager, awaited as coroutines.
//
//   HttpClient client;
//   HttpClientResponse r = co_await client.get(QUrl(base + "/events"),
//                                              {.timeoutMs = 30'000, .headers = {{"Authorization", token}}});
//   nlohmann::ordered_json events = r.json();
//
// Every request has a time limit and a cap on the body it downloads. Redirects are followed
// only to https addresses or to this machine (loopback). Failures throw HttpClientError:
// no connection, time-out, an error status (4xx/5xx, unless throwOnStatus is false), a
// body over the cap, a body whose content encoding cannot be decoded, or a refused
// redirect.

#include "platform/app_error.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

class QNetworkAccessManager;

class HttpClientError : public AppError {
public:
    // SinkFailed (the file could not be written) and Cancelled come from FileDownloader.
    // Undecodable: a body sent with a Content-Encoding that could not be decoded (a broken
    // stream, or one that unpacks past Qt's bound, as a compression bomb does).
    enum Kind { NoConnection, TimeOut, Status, TooLarge, RedirectRefused, SinkFailed, Cancelled, Undecodable };
    HttpClientError(Kind kind, const QString &message, int status = 0, QByteArray body = {})
        : AppError(message), _kind(kind), _status(status), _body(std::move(body)) {}
    Kind kind() const noexcept { return _kind; }
    // The HTTP status for Status (0 otherwise) and the answer's body, if any.
    int status() const noexcept { return _status; }
    const QByteArray &body() const noexcept { return _body; }

private:
    Kind _kind;
    int _status;
    QByteArray _body;
};

struct HttpClientResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The address that answered (after redirects).
    QUrl url;

    // Header by name, any case; empty when absent.
    QByteArray header(QByteArrayView name) const;
    // The body as JSON; throws AppError when it is not JSON or nests deeper than
    // bounded_json::kMaxDepth.
    nlohmann::ordered_json json() const;
};

struct HttpRequestOptions {
    // Whole request, connection to last byte (each caller sets its own).
    int timeoutMs = 30'000;
    std::vector<std::pair<QByteArray, QByteArray>> headers = {};
    // Largest body accepted; a longer one is cut off and reported as TooLarge.
    qint64 maxBodyBytes = 64 * 1024 * 1024;
    // False: a 4xx/5xx answer is returned instead of thrown.
    bool throwOnStatus = true;
    int maxRedirects = 5;
    // True: the request ends once the status and headers are in; the body is never read.
    bool headersOnly = false;
};

class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    QCoro::Task<HttpClientResponse> get(QUrl url, HttpRequestOptions options = {});
    QCoro::Task<HttpClientResponse> head(QUrl url, HttpRequestOptions options = {});
    QCoro::Task<HttpClientResponse> del(QUrl url, HttpRequestOptions options = {});
    QCoro::Task<HttpClientResponse> post(QUrl url, QByteArray body, QByteArray contentType,
                                         HttpRequestOptions options = {});
    QCoro::Task<HttpClientResponse> postJson(QUrl url, const nlohmann::ordered_json &body,
                                             HttpRequestOptions options = {});
    // application/x-www-form-urlencoded, fields in the given order.
    QCoro::Task<HttpClientResponse> postForm(QUrl url, const QList<QPair<QString, QString>> &fields,
                                             HttpRequestOptions options = {});
    // Any method, for what the helpers above do not cover (PUT, PATCH).
    QCoro::Task<HttpClientResponse> send(QByteArray method, QUrl url, QByteArray body,
                                         QByteArray contentType, HttpRequestOptions options = {});

    // True for a redirect this client follows: https, or a loopback host.
    static bool redirectAllowed(const QUrl &target);

private:
    QNetworkAccessManager *_manager;
};
