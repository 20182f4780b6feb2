#pragma once

// Usage analytics: one "photo_printed" event per printed copy, queued in the store
// "analytics-events" and sent to the GA4 Measurement Protocol whenever the queue changes
// (and once at creation, so events left from an earlier run go out at start-up). Records
// are deleted only after the post that carried them went out; a post that could not be
// sent leaves them queued for the next change or the next start. Without a measurement id
// and API secret nothing is sent and the queue stays.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <utility>

class Database;
class HttpClient;

struct AnalyticsSettings {
    // GA4 measurement id ("G-XXXXXXXXXX") and Measurement Protocol API secret. No built-in
    // values: both must be configured for anything to be sent.
    QString measurementId;
    QString apiSecret;
    // The collect endpoint ("/mp/collect" on the GA host).
    QUrl endpoint = QUrl(QStringLiteral("https://www.google-analytics.com/mp/collect"));
    std::chrono::milliseconds timeout{30'000};

    bool canSend() const { return !measurementId.isEmpty() && !apiSecret.isEmpty(); }

    // VELLOWAY_GA_MEASUREMENT_ID, VELLOWAY_GA_API_SECRET and VELLOWAY_GA_ENDPOINT.
    static AnalyticsSettings fromEnvironment();
};

class Analytics : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxBatch = 25; // Measurement Protocol limit per request
    static constexpr char kStoreName[] = "analytics-events";

    // `clientId` is the station's device id; `db` and `http` must outlive the client.
    static QCoro::Task<std::unique_ptr<Analytics>> create(const QString &clientId, Database &db, HttpClient &http,
                                                          AnalyticsSettings settings);
    ~Analytics() override;

    // Queues one "photo_printed" event with a copy of params plus "engagement_time_msec" 1.
    // Never throws: a failed store write is logged.
    void logEvent(const nlohmann::ordered_json &params);
    // Queues `count` such events (one per printed copy). At most one batch (kMaxBatch) is
    // written per transaction: the first at once, the rest on later turns of the event
    // loop, so many copies never hold the window in one long write.
    void logEvents(const nlohmann::ordered_json &params, int count);

    // Events logged but not yet in the store.
    int unwrittenCount() const;

    // Stops following the queue and writes what is still unwritten; events queued later
    // stay for the next start.
    void dispose();

    // True while a batch is on its way (tests wait for the queue to settle).
    bool isSending() const { return _sending; }

signals:
    // After each post that went out, with the number of events it carried.
    void batchSent(int events);

private:
    Analytics(QString clientId, Database &db, HttpClient &http, AnalyticsSettings settings);
    void _onQueueChanged();
    QCoro::Task<void> _drain();
    // Writes up to one batch of the unwritten events; schedules the next one when more wait.
    void _writeSome();
    // Posts one batch; throws when it could not be sent.
    QCoro::Task<void> _sendEvents(const nlohmann::ordered_json &events);

    QString _clientId;
    Database &_db;
    HttpClient &_http;
    AnalyticsSettings _settings;
    QMetaObject::Connection _subscription;
    // Events logged and not yet written, each with how many copies of it are left.
    std::deque<std::pair<nlohmann::ordered_json, int>> _unwritten;
    bool _writeScheduled = false;
    bool _sending = false;
    bool _again = false;
    bool _disposed = false;
};
