#include "controllers/quillon_api_controller.h"

#include "platform/database.h"
#include "platform/http_client.h"
#include "models/iso_time.h"
#include "platform/log.h"

#include <QPointer>

#include <algorithm>
#include <climits>
#include <functional>

using nlohmann::ordered_json;

namespace {

const QString kAuthStore = QStringLiteral("auth-store");
const QString kCloudStore = QStringLiteral("cloud-store");
const QString kConfigStore = QStringLiteral("config-store");
const QString kCurrent = QStringLiteral("current");
const QString kWatching = QStringLiteral("watching");
const QString kApiUrlKey = QStringLiteral("apiUrl");
// Pages of a collection listing: at most this many, requested this many at a time.
constexpr int kMaxPages = 50;
constexpr int kPagesAtOnce = 5;

HttpRequestOptions options(std::vector<std::pair<QByteArray, QByteArray>> headers = {}) {
    HttpRequestOptions o;
    o.timeoutMs = QuillonApiController::requestTimeoutMs;
    o.headers = std::move(headers);
    o.throwOnStatus = false;
    return o;
}

// The body as JSON; JsonFormatError with the decoder's text otherwise.
ordered_json decode(const QByteArray &body) {
    try {
        return ordered_json::parse(body.constData(), body.constData() + body.size());
    } catch (const ordered_json::parse_error &e) {
        throw JsonFormatError(QString::fromUtf8(e.what()));
    }
}

// "meta"."last_page" as an integer or numeric text; none otherwise.
std::optional<int> lastPageOf(const ordered_json &body) {
    const auto meta = body.find("meta");
    if (meta == body.end() || !meta->is_object())
        return std::nullopt;
    const auto last = meta->find("last_page");
    if (last == meta->end())
        return std::nullopt;
    if (last->is_number_integer()) {
        const auto value = model_json::integerValue(*last);
        return value ? std::optional<int>(int(std::clamp<qint64>(*value, INT_MIN, INT_MAX))) : std::nullopt;
    }
    if (last->is_string()) {
        const auto value = model_json::parseDecimalInt(model_json::fromJsonText(*last));
        return value ? std::optional<int>(int(std::clamp<qint64>(*value, INT_MIN, INT_MAX))) : std::nullopt;
    }
    return std::nullopt;
}

// Page 1 is in; fetches pages 2 to min(lastPage, 50) in groups requested together, each
// group appended in page order before the next starts. A failing page fails the call.
// Takes references and copies them before suspending (it is awaited; HACKING.md).
template <typename Page, typename Fetch, typename Append>
QCoro::Task<void> fetchRemainingPages(const std::optional<int> &lastPageRef, const QString &logPrefixRef,
                                      const Fetch &fetchRef, const Append &appendRef,
                                      const std::function<int()> &countRef) {
    const std::optional<int> lastPage = lastPageRef;
    const QString logPrefix = logPrefixRef;
    const Fetch fetch = fetchRef;
    const Append append = appendRef;
    const std::function<int()> count = countRef;
    if (!lastPage || *lastPage <= 1)
        co_return;
    const int last = std::min(*lastPage, kMaxPages);
    for (int first = 2; first <= last; first += kPagesAtOnce) {
        const int end = std::min(first + kPagesAtOnce - 1, last);
        std::vector<QCoro::Task<Page>> group;
        for (int page = first; page <= end; ++page)
            group.push_back(fetch(page));
        for (auto &task : group) {
            Page page = co_await std::move(task);
            append(std::move(page));
        }
        devLog(QStringLiteral("%1 batch %2-%3 done, total=%4").arg(logPrefix).arg(first).arg(end).arg(count()));
    }
}

} // namespace

Store QuillonApiController::configStore(Database &db) { return db.store(kConfigStore); }

bool QuillonApiController::isAllowedApiUrl(const QUrl &url) {
    return url.isValid() && !url.host().isEmpty() && HttpClient::redirectAllowed(url);
}

QCoro::Task<std::unique_ptr<QuillonApiController>> QuillonApiController::create(Database &db, const QString &deviceId,
                                                                                 HttpClient *http) {
    std::optional<AuthState> stored;
    if (auto record = db.store(kAuthStore).get(kCurrent); record && record->is_object()) {
        ordered_json map = *record;
        if (auto token = map.find("access_token"); token != map.end() && token->is_string()) {
            const std::optional<QString> plain = SecretBox().open(model_json::fromJsonText(*token));
            if (!plain)
                devLog(QStringLiteral("[auth] The stored cloud login cannot be unsealed; log in again"));
            *token = plain ? ordered_json(plain->toStdString()) : ordered_json();
        }
        try {
            stored = AuthState::fromJson(map);
        } catch (const ModelError &e) {
            devLog(QStringLiteral("[auth] Ignoring a stored cloud login that does not read: ") + e.message());
        }
    }
    QStringList watching;
    if (auto record = db.store(kCloudStore).get(kWatching); record && record->is_object()) {
        const auto codes = record->find("eventcodes");
        if (codes != record->end() && codes->is_array()) {
            for (const ordered_json &code : *codes) {
                if (code.is_string())
                    watching << model_json::fromJsonText(code);
                else
                    devLog(QStringLiteral("[auth] Ignoring a watched event code that is not a text"));
            }
        }
    }
    std::unique_ptr<QuillonApiController> controller(
        new QuillonApiController(db, deviceId, http, std::move(stored), std::move(watching)));
    QuillonApiController *self = controller.get();
    co_await self->apiUrl.load([self]() -> QCoro::Task<QString> { co_return self->getApiUrl(); });
    co_return controller;
}

QuillonApiController::QuillonApiController(Database &db, QString deviceId, HttpClient *http,
                                           std::optional<AuthState> stored, QStringList watching)
    : authState(std::move(stored)), _db(db), _deviceId(std::move(deviceId)),
      _ownHttp(http ? nullptr : std::make_unique<HttpClient>()), _http(http ? http : _ownHttp.get()),
      _watchingEventcodes(std::move(watching)) {
    connect(&isAuthenticated, &ReactiveBase::changed, this, &QuillonApiController::isAuthenticatedChanged);
    connect(&user, &ResourceState::changed, this, &QuillonApiController::userChanged);
    connect(&apiUrl, &ResourceState::changed, this, &QuillonApiController::apiUrlChanged);
    _effects.push_back(effect(authState, this, [this] {
        isAuthenticated.set(authState.value() && authState.value()->hasToken());
        _saveAuthState();
    }));
    _effects.push_back(effect(_watchingEventcodes, this, [this] { _saveWatching(); }));
    auto reloadUser = [this] {
        QCoro::Task<> load = refreshUser();
        Q_UNUSED(load); // runs on; the resource keeps only the latest outcome
    };
    _effects.push_back(effect(authState, this, reloadUser));
}

QuillonApiController::~QuillonApiController() { dispose(); }

void QuillonApiController::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    for (const auto &connection : _effects)
        QObject::disconnect(connection);
    _effects.clear();
    _collectionsByEvent.clear();
}

void QuillonApiController::_saveAuthState() {
    Store store = _db.store(kAuthStore);
    const std::optional<AuthState> &state = authState.value();
    if (!state) {
        store.remove(kCurrent);
        return;
    }
    ordered_json map = state->toMap();
    if (state->accessToken) {
        try {
            map["access_token"] = _secretBox.seal(*state->accessToken).toStdString();
        } catch (const AppError &e) {
            // Never store the token in the clear: the login then lasts for this run only.
            devLogError(QStringLiteral("quillon_api_controller@_authStateDbSaver"),
                        QStringLiteral("Cannot seal the cloud login"), e);
            return;
        }
    }
    store.put(kCurrent, map);
}

void QuillonApiController::_saveWatching() {
    ordered_json codes = ordered_json::array();
    for (const QString &code : _watchingEventcodes.value())
        codes.push_back(code.toStdString());
    _db.store(kCloudStore).put(kWatching, ordered_json{{"eventcodes", codes}});
}

void QuillonApiController::_dropStores() {
    _db.store(kCloudStore).clear();
    _db.store(kAuthStore).clear();
}

QString QuillonApiController::getApiUrl() const {
    const auto stored = _db.store(kConfigStore).get(kApiUrlKey);
    if (!stored)
        return productionApiUrl;
    if (!stored->is_string()) {
        devLog(QStringLiteral("[auth] Stored cloud API address is not a text; using the default"));
        return productionApiUrl;
    }
    const QString url = model_json::fromJsonText(*stored);
    if (!isAllowedApiUrl(QUrl(url))) {
        devLog(QStringLiteral("[auth] Stored cloud API address is not https; using the default"));
        return productionApiUrl;
    }
    return url;
}

QCoro::Task<void> QuillonApiController::setApiUrl(const QString &url) {
    const QString value = url.trimmed();
    if (!isAllowedApiUrl(QUrl(value)))
        throw AppError(QStringLiteral("The cloud API address must start with https:// (http:// only for this computer)"));
    _db.store(kConfigStore).put(kApiUrlKey, value.toStdString());
    co_await apiUrl.load([this]() -> QCoro::Task<QString> { co_return getApiUrl(); });
    _dropStores();
}

QString QuillonApiController::segment(const QString &value) {
    if (value.isEmpty() || value == QLatin1String(".") || value == QLatin1String(".."))
        throw AppError(QStringLiteral("Invalid name in a cloud address: \"%1\"").arg(eventcodeForLog(value)));
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QUrl QuillonApiController::endpoint(const QString &path) const {
    QString base = apiUrl.value().value_or(productionApiUrl);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + path, QUrl::StrictMode);
}

QUrl QuillonApiController::withQuery(QUrl url, const std::vector<std::pair<QString, QString>> &items) {
    QString query;
    for (const auto &[key, value] : items) {
        if (!query.isEmpty())
            query += QLatin1Char('&');
        query += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                 QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

QString QuillonApiController::accessToken() const {
    const auto &state = authState.value();
    return state && state->accessToken ? *state->accessToken : QString();
}

std::vector<std::pair<QByteArray, QByteArray>> QuillonApiController::authHeaders() const {
    const QString token = accessToken();
    if (!authState.value() || !authState.value()->accessToken)
        throw AppError(QStringLiteral("Not authenticated"));
    return {{"Authorization", "Bearer " + token.toUtf8()}};
}

QCoro::Task<std::optional<QString>> QuillonApiController::login(const QString &emailArg, const QString &passwordArg) {
    const QString email = emailArg.trimmed().toLower();
    const QString password = passwordArg;
    QPointer<QuillonApiController> alive(this);
    try {
        const QList<QPair<QString, QString>> fields{{QStringLiteral("email"), email},
                                                    {QStringLiteral("password"), password},
                                                    {QStringLiteral("name"), QStringLiteral("Velloway")},
                                                    {QStringLiteral("device_id"), _deviceId}};
        const QUrl url = endpoint(QStringLiteral("/api/v5/devices/login"));
        HttpClientResponse response = co_await _http->postForm(url, fields, options());
        if (!alive)
            co_return QStringLiteral("Login cancelled");
        const ordered_json body = decode(response.body);
        const auto token = body.find("access_token");
        if (!body.is_object() || token == body.end() || token->is_null()) {
            if (!body.is_object())
                co_return QStringLiteral("Unknown error occured");
            for (const char *key : {"message", "error"}) {
                const auto it = body.find(key);
                if (it != body.end() && !it->is_null())
                    co_return model_json::textOf(*it);
            }
            co_return QStringLiteral("Unknown error occured");
        }
        authState.set(AuthState::fromJson(body));
        devLog(QStringLiteral("[auth] Logged in as %1").arg(email));
        co_return std::nullopt;
    } catch (const std::exception &e) {
        co_return errorMessage(e);
    }
}

QCoro::Task<void> QuillonApiController::logout() {
    if (!isAuthenticated.value())
        co_return;
    QPointer<QuillonApiController> alive(this);
    const QUrl url = endpoint(QStringLiteral("/api/v5/devices/logout"));
    HttpRequestOptions o = options(authHeaders());
    co_await _http->post(url, QByteArray(), QByteArray(), o);
    if (!alive)
        co_return;
    clearAuthLocally();
    devLog(QStringLiteral("[auth] Logged out"));
}

void QuillonApiController::clearAuthLocally() {
    authState.set(std::nullopt);
    _watchingEventcodes.set({});
    _dropStores();
}

QCoro::Task<std::optional<User>> QuillonApiController::_getUser() {
    if (!authState.value())
        co_return std::nullopt;
    const QUrl url = endpoint(QStringLiteral("/api/user/current"));
    HttpRequestOptions o = options(authHeaders());
    HttpClientResponse response = co_await _http->get(url, o);
    const ordered_json body = decode(response.body);
    if (!body.is_object())
        throw AppError(QStringLiteral("Unexpected response format"));
    const auto it = body.find("user");
    co_return User::fromJson(it == body.end() ? ordered_json() : *it);
}

QCoro::Task<std::vector<Event>> QuillonApiController::searchEvents(const QString &searchArg,
                                                                  const std::optional<QString> &typeArg) {
    if (!authState.value())
        co_return std::vector<Event>();
    const QString search = searchArg;
    const std::optional<QString> type = typeArg;
    try {
        std::vector<std::pair<QString, QString>> query;
        if (!search.isEmpty())
            query.emplace_back(QStringLiteral("search"), search);
        else
            query.emplace_back(QStringLiteral("type"), type.value_or(QStringLiteral("current")));
        query.emplace_back(QStringLiteral("page"), QStringLiteral("1"));
        query.emplace_back(QStringLiteral("limit"), QStringLiteral("6"));
        const QUrl url = withQuery(endpoint(QStringLiteral("/api/events")), query);
        HttpRequestOptions o = options(authHeaders());
        HttpClientResponse response = co_await _http->get(url, o);
        if (response.status == 401)
            throw AppError(sessionExpired);
        if (response.status != 200)
            throw AppError(QStringLiteral("Server error (%1)").arg(response.status));
        const ordered_json body = decode(response.body);
        const auto data = body.is_object() ? body.find("data") : body.end();
        if (!body.is_object() || data == body.end() || data->is_null())
            throw AppError(QStringLiteral("Invalid response from server"));
        if (!data->is_array())
            throw ModelTypeError("\"data\": expected a list");
        std::vector<Event> events;
        for (const ordered_json &item : *data) {
            Event event = Event::fromCloudMap(item);
            if (acceptSourceEventcode(event.eventcode, QStringLiteral("the cloud event search")))
                events.push_back(std::move(event));
        }
        co_return events;
    } catch (const HttpClientError &) {
        throw AppError(QStringLiteral("No internet connection"));
    } catch (const JsonFormatError &) {
        throw AppError(QStringLiteral("Invalid response from server"));
    } catch (const ModelError &) {
        throw AppError(QStringLiteral("Failed to load events"));
    } catch (const AppError &) {
        throw;
    } catch (const std::exception &) {
        throw AppError(QStringLiteral("Failed to load events"));
    }
}

bool QuillonApiController::toggleWatchingEvent(const QString &eventcode) {
    QStringList list = _watchingEventcodes.value();
    if (list.contains(eventcode)) {
        list.removeAll(eventcode);
    } else {
        if (!canWatchMore()) {
            devLog(QStringLiteral("[auth] Not watching %1: %2 events are watched already")
                       .arg(devlog::clientText(eventcode))
                       .arg(list.size()));
            return false;
        }
        list.append(eventcode);
    }
    _watchingEventcodes.set(std::move(list));
    return true;
}

Reactive<std::vector<Collection>> &QuillonApiController::collectionsFor(const QString &eventcode) {
    auto &slot = _collectionsByEvent[eventcode];
    if (!slot)
        slot = std::make_unique<Reactive<std::vector<Collection>>>();
    return *slot;
}

QCoro::Task<ordered_json> QuillonApiController::_fetchPage(QUrl url, int page, QString logPrefix, QString failure) {
    HttpRequestOptions o = options(authHeaders());
    HttpClientResponse response = co_await _http->get(url, o);
    if (response.status == 401)
        throw AppError(sessionExpired);
    if (response.status != 200) {
        devLog(QStringLiteral("%1 page=%2 error body: %3").arg(logPrefix).arg(page).arg(QString::fromUtf8(response.body)));
        throw AppError(QStringLiteral("%1 (%2)").arg(failure).arg(response.status));
    }
    ordered_json body = decode(response.body);
    if (!body.is_object())
        throw AppError(QStringLiteral("Unexpected response format"));
    const auto data = body.find("data");
    if (data == body.end() || !data->is_array())
        throw AppError(QStringLiteral("Unexpected response shape (no data array)"));
    co_return body;
}

QCoro::Task<QuillonApiController::CollectionsPage> QuillonApiController::_fetchCollectionsPage(const QString &eventcode,
                                                                                             int page) {
    const QUrl url = withQuery(endpoint(QStringLiteral("/api/events/%1/collections").arg(segment(eventcode))),
                               {{QStringLiteral("page"), QString::number(page)}});
    const ordered_json body = co_await _fetchPage(url, page, QStringLiteral("[collections]"),
                                                  QStringLiteral("Failed to load collections"));
    CollectionsPage result;
    for (const ordered_json &item : body["data"]) {
        try {
            result.collections.push_back(Collection::fromJson(item));
        } catch (const ModelError &e) {
            devLog(QStringLiteral("[collections] failed to parse item on page %1: %2").arg(page).arg(e.message()));
        }
    }
    result.lastPage = lastPageOf(body);
    co_return result;
}

QCoro::Task<std::vector<Collection>> QuillonApiController::listCollections(const QString &eventcodeArg,
                                                                          std::optional<qint64> since) {
    if (!authState.value())
        co_return std::vector<Collection>();
    const QString eventcode = eventcodeArg;
    try {
        CollectionsPage first = co_await _fetchCollectionsPage(eventcode, 1);
        std::vector<Collection> all = std::move(first.collections);
        devLog(QStringLiteral("[collections] page=1 items=%1 lastPage=%2")
                   .arg(all.size())
                   .arg(first.lastPage ? QString::number(*first.lastPage) : QStringLiteral("null")));
        // The lambda captures a text: named before the co_await (HACKING.md).
        const QString logPrefix = QStringLiteral("[collections]");
        const auto fetch = [this, eventcode](int page) { return _fetchCollectionsPage(eventcode, page); };
        const auto take = [&all](CollectionsPage page) {
            for (Collection &c : page.collections)
                all.push_back(std::move(c));
        };
        const std::function<int()> count = [&all] { return int(all.size()); };
        co_await fetchRemainingPages<CollectionsPage>(first.lastPage, logPrefix, fetch, take, count);
        std::stable_sort(all.begin(), all.end(), Collection::newerFirst);
        if (since) {
            const size_t before = all.size();
            std::erase_if(all, [&](const Collection &c) { return c.createdAt && *c.createdAt <= *since; });
            devLog(QStringLiteral("[collections] filtered %1 -> %2 (since=%3)")
                       .arg(before)
                       .arg(all.size())
                       .arg(iso_time::formatUtcMicros(*since)));
        }
        co_return all;
    } catch (const HttpClientError &e) {
        devLog((e.kind() == HttpClientError::NoConnection ? QStringLiteral("[collections] socket error: ")
                                                          : QStringLiteral("[collections] http client error: ")) +
               e.message());
        throw AppError(QStringLiteral("No internet connection"));
    } catch (const JsonFormatError &e) {
        devLog(QStringLiteral("[collections] format error: ") + e.message());
        throw AppError(QStringLiteral("Invalid response from server"));
    }
}

QCoro::Task<QuillonApiController::CollectionPhotosPage>
QuillonApiController::_fetchCollectionPhotosPage(const QString &eventcode, const QString &collectionId, int page) {
    const QUrl url = withQuery(
        endpoint(QStringLiteral("/api/events/%1/photos/%2").arg(segment(eventcode), segment(collectionId))),
        {{QStringLiteral("page"), QString::number(page)}});
    const ordered_json body = co_await _fetchPage(url, page, QStringLiteral("[collection-photos]"),
                                                  QStringLiteral("Failed to load collection photos"));
    CollectionPhotosPage result;
    result.lastPage = lastPageOf(body);
    for (const ordered_json &item : body["data"])
        result.photos.push_back(item);
    co_return result;
}

QCoro::Task<std::vector<ordered_json>> QuillonApiController::listCollectionPhotos(const QString &eventcodeArg,
                                                                                 const QString &collectionIdArg) {
    if (!authState.value())
        co_return std::vector<ordered_json>();
    const QString eventcode = eventcodeArg;
    const QString collectionId = collectionIdArg;
    CollectionPhotosPage first = co_await _fetchCollectionPhotosPage(eventcode, collectionId, 1);
    std::vector<ordered_json> all = std::move(first.photos);
    devLog(QStringLiteral("[collection-photos] page=1 items=%1 lastPage=%2")
               .arg(all.size())
               .arg(first.lastPage ? QString::number(*first.lastPage) : QStringLiteral("null")));
    // The lambda captures texts: named before the co_await (HACKING.md).
    const QString logPrefix = QStringLiteral("[collection-photos]");
    const auto fetch = [this, eventcode, collectionId](int page) {
        return _fetchCollectionPhotosPage(eventcode, collectionId, page);
    };
    const auto take = [&all](CollectionPhotosPage page) {
        for (ordered_json &photo : page.photos)
            all.push_back(std::move(photo));
    };
    const std::function<int()> count = [&all] { return int(all.size()); };
    co_await fetchRemainingPages<CollectionPhotosPage>(first.lastPage, logPrefix, fetch, take, count);
    co_return all;
}

QCoro::Task<std::optional<Collection>> QuillonApiController::getCollection(const QString &eventcodeArg,
                                                                          const QString &idArg) {
    if (!authState.value())
        co_return std::nullopt;
    const QString eventcode = eventcodeArg;
    const QString id = idArg;
    try {
        const QUrl url = endpoint(QStringLiteral("/api/events/%1/collections/%2").arg(segment(eventcode), segment(id)));
        HttpRequestOptions o = options(authHeaders());
        HttpClientResponse response = co_await _http->get(url, o);
        if (response.status != 200)
            co_return std::nullopt;
        ordered_json body = decode(response.body);
        if (body.is_object()) {
            const auto data = body.find("data");
            if (data != body.end() && !data->is_null()) {
                ordered_json inner = *data;
                body = std::move(inner);
            }
        }
        if (!body.is_object())
            co_return std::nullopt;
        co_return Collection::fromJson(body);
    } catch (const std::exception &e) {
        devLog(QStringLiteral("[collections] getCollection(%1) failed: %2").arg(id, errorMessage(e)));
        co_return std::nullopt;
    }
}

QCoro::Task<void> QuillonApiController::shareCollection(const QString &eventcode, const QString &id,
                                                        const std::optional<QString> &emails,
                                                        const std::optional<QString> &phones) {
    HttpRequestOptions o = options(authHeaders());
    const QUrl url =
        endpoint(QStringLiteral("/api/events/%1/collections/%2/share").arg(segment(eventcode), segment(id)));
    ordered_json body = ordered_json::object();
    if (emails && !emails->isEmpty())
        body["emails"] = emails->toStdString();
    if (phones && !phones->isEmpty())
        body["phones"] = phones->toStdString();
    HttpClientResponse response = co_await _http->postJson(url, body, o);
    if (response.status == 200)
        co_return;
    if (response.status == 401)
        throw AppError(sessionExpired);
    throw AppError(QStringLiteral("Failed to share collection (%1)").arg(response.status));
}

QCoro::Task<void> QuillonApiController::deleteCollection(const QString &eventcode, const QString &id) {
    HttpRequestOptions o = options(authHeaders());
    const QUrl url = endpoint(QStringLiteral("/api/events/%1/collections/%2").arg(segment(eventcode), segment(id)));
    HttpClientResponse response = co_await _http->del(url, o);
    if (response.status == 200) {
        _deletedCollections[eventcode].insert(id);
        co_return;
    }
    if (response.status == 401)
        throw AppError(sessionExpired);
    throw AppError(QStringLiteral("Failed to delete collection (%1)").arg(response.status));
}

bool QuillonApiController::isDeletedCollection(const QString &eventcode, const QString &id) const {
    const auto found = _deletedCollections.find(eventcode);
    return found != _deletedCollections.end() && found->second.contains(id);
}
