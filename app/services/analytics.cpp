#include "services/analytics.h"

#include "platform/database.h"
#include "platform/http_client.h"
#include "platform/log.h"

#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

using json = nlohmann::ordered_json;

AnalyticsSettings AnalyticsSettings::fromEnvironment() {
    AnalyticsSettings settings;
    settings.measurementId = qEnvironmentVariable("VELLOWAY_GA_MEASUREMENT_ID");
    settings.apiSecret = qEnvironmentVariable("VELLOWAY_GA_API_SECRET");
    if (const QString endpoint = qEnvironmentVariable("VELLOWAY_GA_ENDPOINT"); !endpoint.isEmpty())
        settings.endpoint = QUrl(endpoint);
    return settings;
}

QCoro::Task<std::unique_ptr<Analytics>> Analytics::create(const QString &clientId, Database &db, HttpClient &http,
                                                          AnalyticsSettings settings) {
    co_return std::unique_ptr<Analytics>(new Analytics(clientId, db, http, std::move(settings)));
}

Analytics::Analytics(QString clientId, Database &db, HttpClient &http, AnalyticsSettings settings)
    : _clientId(std::move(clientId)), _db(db), _http(http), _settings(std::move(settings)) {
    if (!_settings.canSend())
        devLog(QStringLiteral("[analytics] No measurement id or API secret configured; events stay queued"));
    _subscription = _db.store(QString::fromLatin1(kStoreName)).onChanged(this, [this] { _onQueueChanged(); });
    _onQueueChanged(); // what an earlier run left goes out now
}

Analytics::~Analytics() { dispose(); }

void Analytics::dispose() {
    _disposed = true;
    QObject::disconnect(_subscription);
    // What was logged is kept for the next start.
    while (!_unwritten.empty())
        _writeSome();
}

void Analytics::logEvent(const json &params) { logEvents(params, 1); }

void Analytics::logEvents(const json &params, int count) {
    if (count < 1)
        return;
    json event = json::object();
    event["name"] = "photo_printed";
    json copy = params.is_object() ? params : json::object();
    copy["engagement_time_msec"] = 1;
    event["params"] = std::move(copy);
    _unwritten.emplace_back(std::move(event), count);
    if (!_writeScheduled)
        _writeSome();
}

int Analytics::unwrittenCount() const {
    int count = 0;
    for (const auto &[event, left] : _unwritten)
        count += left;
    return count;
}

void Analytics::_writeSome() {
    // This turn's share: up to one batch, oldest first.
    std::vector<std::pair<const json *, int>> share;
    int room = kMaxBatch;
    for (auto it = _unwritten.begin(); it != _unwritten.end() && room > 0; ++it) {
        const int n = std::min(room, it->second);
        share.emplace_back(&it->first, n);
        room -= n;
    }
    try {
        _db.transaction([&] {
            Store queue = _db.store(QString::fromLatin1(kStoreName));
            for (const auto &[event, n] : share)
                for (int i = 0; i < n; ++i)
                    queue.add(*event);
        });
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("analytics@logEvent"), QStringLiteral("Could not queue event"), e);
    }
    // Written or not, this share is done with (a failed write is not retried).
    for (const auto &[event, n] : share) {
        if ((_unwritten.front().second -= n) == 0)
            _unwritten.pop_front();
    }
    if (!_unwritten.empty() && !_writeScheduled && !_disposed) {
        _writeScheduled = true;
        QTimer::singleShot(0, this, [this] {
            _writeScheduled = false;
            if (!_unwritten.empty())
                _writeSome();
        });
    }
}

void Analytics::_onQueueChanged() {
    if (_disposed || !_settings.canSend())
        return;
    if (_sending) {
        _again = true; // one more pass once the running one ends
        return;
    }
    _drain(); // runs on its own; the task frees itself when done
}

QCoro::Task<void> Analytics::_drain() {
    QPointer<Analytics> self(this);
    _sending = true;
    do {
        _again = false;
        // Batches go out one at a time, oldest first. The database transaction never spans
        // the post: records are read, posted, and only then deleted by key, so a record
        // deleted by an earlier batch is never posted again.
        while (true) {
            std::vector<DbRecord> batch;
            try {
                batch = _db.store(QString::fromLatin1(kStoreName)).find(Finder().withLimit(kMaxBatch));
            } catch (const std::exception &e) {
                devLogError(QStringLiteral("analytics@_drain"), QStringLiteral("Could not read the queue"), e);
                break;
            }
            if (batch.empty())
                break;
            json events = json::array();
            for (const DbRecord &record : batch)
                events.push_back(record.value);
            try {
                co_await _sendEvents(events);
            } catch (const std::exception &e) {
                if (!self)
                    co_return;
                devLog(QStringLiteral("[analytics] %1 events not sent, kept for later: %2")
                           .arg(batch.size())
                           .arg(QString::fromUtf8(e.what())));
                break; // kept; retried at the next change or the next start
            }
            if (!self)
                co_return;
            try {
                _db.transaction([&] {
                    Store store = _db.store(QString::fromLatin1(kStoreName));
                    for (const DbRecord &record : batch)
                        store.remove(record.key);
                });
            } catch (const std::exception &e) {
                devLogError(QStringLiteral("analytics@_drain"), QStringLiteral("Could not remove sent events"), e);
                break;
            }
            emit batchSent(int(batch.size()));
            if (_disposed)
                break;
        }
    } while (_again && !_disposed);
    _sending = false;
}

QCoro::Task<void> Analytics::_sendEvents(const json &events) {
    QUrl url = _settings.endpoint;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("measurement_id"), _settings.measurementId);
    query.addQueryItem(QStringLiteral("api_secret"), _settings.apiSecret);
    url.setQuery(query);

    json body = json::object();
    body["client_id"] = _clientId.toStdString();
    body["events"] = events;

    HttpRequestOptions options;
    options.timeoutMs = int(_settings.timeout.count());
    // Any answer, whatever its status, counts as sent; only a failure to get one throws.
    options.throwOnStatus = false;
    co_await _http.post(url, QByteArray::fromStdString(body.dump()), QByteArrayLiteral("application/json"), options);
}
