#pragma once

// The station's client of the maker's cloud API: the login (kept across restarts, the
// token sealed at rest and never logged), the current account, the event search, the
// watched events that the cloud sync follows, and an event's collections.
//
// Everything runs on the app thread. Requests get 30 s each. The API address must be https
// unless it points at this machine; event codes and ids are percent-encoded in paths.

#include "models/auth_state.h"
#include "models/collection.h"
#include "models/event.h"
#include "platform/app_error.h"
#include "platform/reactive.h"
#include "platform/resource.h"
#include "platform/secret_box.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Database;
class HttpClient;
class Store;

// The answer of the cloud API was not JSON.
class JsonFormatError : public AppError {
public:
    using AppError::AppError;
};

class QuillonApiController : public QObject {
    Q_OBJECT
    // For QML: the login and the account, following the reactive values below.
    Q_PROPERTY(bool isAuthenticated READ authenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool userLoading READ userLoading NOTIFY userChanged)
    Q_PROPERTY(bool userFailed READ userFailed NOTIFY userChanged)
    Q_PROPERTY(QString userError READ userError NOTIFY userChanged)
    // True once the account has loaded while logged in.
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY userChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY userChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userChanged)
    Q_PROPERTY(QString apiUrl READ apiUrlText NOTIFY apiUrlChanged)
public:
    // Used when "config-store" holds no "apiUrl".
    static inline const QString productionApiUrl = QStringLiteral("https://api.quillon.app");
    // The maker's test cloud, offered by the login page's environment switch.
    static inline const QString stagingApiUrl = QStringLiteral("https://api.staging.quillon.app");
    static constexpr int requestTimeoutMs = 30'000;
    static inline const QString sessionExpired = QStringLiteral("Session expired. Please log in again.");

    // Reads the stored login and watched list and the API address. http: the client to
    // use (one of its own when null).
    static QCoro::Task<std::unique_ptr<QuillonApiController>> create(Database &db, const QString &deviceId,
                                                                      HttpClient *http = nullptr);
    ~QuillonApiController() override;

    // The app-wide "config-store" (text keys, text values).
    static Store configStore(Database &db);
    // True for an address the station may talk to: https, or http to a loopback host.
    static bool isAllowedApiUrl(const QUrl &url);

    Reactive<std::optional<AuthState>> authState;
    // authState holds an access token (follows authState).
    Reactive<bool> isAuthenticated{false};
    // The logged-in account (none while logged out); reloads whenever authState changes.
    Resource<std::optional<User>> user;
    // Loads the account again; ends when it is in (or failed).
    QCoro::Task<void> refreshUser() { return user.load([this] { return _getUser(); }); }
    Resource<QString> apiUrl;
    Reactive<QStringList> &watchingEventcodes() { return _watchingEventcodes; }

    // null: logged in; otherwise the message to show (the server's, or the failure's text).
    QCoro::Task<std::optional<QString>> login(const QString &email, const QString &password);
    // Tells the cloud when logged in (a failed request is passed on and leaves the login),
    // then forgets the login and the watched list.
    QCoro::Task<void> logout();
    void clearAuthLocally();
    // Throws AppError for an address that is not https (http only to this machine).
    QCoro::Task<void> setApiUrl(const QString &apiUrl);
    QString getApiUrl() const;
    QCoro::Task<std::optional<User>> _getUser();
    // {"Authorization": "Bearer <token>"}; throws "Not authenticated" without a token.
    std::vector<std::pair<QByteArray, QByteArray>> authHeaders() const;

    // The first six matching events (or, without a search text, of `type`, "current" by
    // default). Throws AppError with the message to show.
    QCoro::Task<std::vector<Event>> searchEvents(const QString &search, const std::optional<QString> &type = {});
    // Watches the event, or stops watching it when it is watched. A new one past
    // maxWatchedEvents is refused (logged): false, and nothing changes.
    bool toggleWatchingEvent(const QString &eventcode);
    bool isWatching(const QString &eventcode) const { return _watchingEventcodes.value().contains(eventcode); }
    // The cloud sync lists a few watched events a tick: more than this many would leave each
    // waiting longer than a few ticks for its turn.
    static constexpr int maxWatchedEvents = 25;
    // Whether another event may be watched now; whether this one is or may be.
    bool canWatchMore() const { return _watchingEventcodes.value().size() < maxWatchedEvents; }
    bool mayWatch(const QString &eventcode) const { return isWatching(eventcode) || canWatchMore(); }
    // What the operator and the web API are told for one more.
    static inline const QString tooManyWatchedText =
        QStringLiteral("At most 25 events can sync with the cloud at once: turn off another event's sync first");

    // The event's collection cache: made empty on first use, the same object afterwards.
    Reactive<std::vector<Collection>> &collectionsFor(const QString &eventcode);
    // Every page (at most 50, five at a time), newest first; with `since` (µs since the
    // epoch) only those created after it and those without a time.
    QCoro::Task<std::vector<Collection>> listCollections(const QString &eventcode, std::optional<qint64> since);
    struct CollectionsPage {
        std::vector<Collection> collections;
        std::optional<int> lastPage;
    };
    QCoro::Task<CollectionsPage> _fetchCollectionsPage(const QString &eventcode, int page);
    // One page of a paged listing: its JSON object with a "data" list, or the failure.
    QCoro::Task<nlohmann::ordered_json> _fetchPage(QUrl url, int page, QString logPrefix, QString failure);
    // null for any status but 200 and for any failure (logged).
    QCoro::Task<std::optional<Collection>> getCollection(const QString &eventcode, const QString &id);
    QCoro::Task<std::vector<nlohmann::ordered_json>> listCollectionPhotos(const QString &eventcode,
                                                                        const QString &collectionId);
    struct CollectionPhotosPage {
        std::optional<int> lastPage;
        std::vector<nlohmann::ordered_json> photos;
    };
    QCoro::Task<CollectionPhotosPage> _fetchCollectionPhotosPage(const QString &eventcode,
                                                                 const QString &collectionId, int page);
    QCoro::Task<void> shareCollection(const QString &eventcode, const QString &id, const std::optional<QString> &emails,
                                      const std::optional<QString> &phones);
    QCoro::Task<void> deleteCollection(const QString &eventcode, const QString &id);
    // Whether this run deleted the collection: a listing asked for before the delete still
    // holds it, and must not bring it back.
    bool isDeletedCollection(const QString &eventcode, const QString &id) const;

    // The API address followed by `path`, whose parts the caller has encoded with segment().
    QUrl endpoint(const QString &path) const;
    // The address with this query, each key and value percent-encoded, in this order.
    static QUrl withQuery(QUrl url, const std::vector<std::pair<QString, QString>> &items);
    // A path segment: percent-encoded; throws AppError for "", "." and "..".
    static QString segment(const QString &value);
    // The access token, for the sync's own requests; empty when logged out.
    QString accessToken() const;
    HttpClient &http() { return *_http; }
    Database &database() { return _db; }

    void dispose();

    bool authenticated() const { return isAuthenticated.value(); }
    bool userLoading() const { return user.isLoading(); }
    bool userFailed() const { return user.isFailed(); }
    QString userError() const { return user.error(); }
    bool hasUser() const { return user.isReady() && user.value() && user.value()->has_value(); }
    QString userName() const { return hasUser() ? (*user.value())->name.value_or(QString()) : QString(); }
    QString userEmail() const { return hasUser() ? (*user.value())->email.value_or(QString()) : QString(); }
    QString apiUrlText() const { return apiUrl.value().value_or(QString()); }

signals:
    void isAuthenticatedChanged();
    void userChanged();
    void apiUrlChanged();

private:
    QuillonApiController(Database &db, QString deviceId, HttpClient *http, std::optional<AuthState> stored,
                         QStringList watching);
    void _saveAuthState();
    void _saveWatching();
    void _dropStores();

    Database &_db;
    QString _deviceId;
    std::unique_ptr<HttpClient> _ownHttp;
    HttpClient *_http;
    SecretBox _secretBox;
    Reactive<QStringList> _watchingEventcodes;
    std::vector<QMetaObject::Connection> _effects;
    std::map<QString, std::unique_ptr<Reactive<std::vector<Collection>>>> _collectionsByEvent;
    std::map<QString, QSet<QString>> _deletedCollections; // by event code
    bool _disposed = false;
};
