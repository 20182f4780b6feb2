#include "services/remote_config.h"

#include "models/bounded_json.h"
#include "platform/database.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <QFile>

#include <stdexcept>

using json = nlohmann::ordered_json;

namespace {

constexpr char kStoreName[] = "remote-config-store";
constexpr char kVersionKey[] = "_configVersion";
constexpr char kLogName[] = "remote_config@_load";

QString assetPath(const QString &assetsFolder, const QString &name) {
    return assetsFolder + QStringLiteral("/config/") + name;
}

// A document refused for its size or nesting: the cached configuration stays.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string sizeBound() { return std::to_string(kMaxRemoteConfigBytes / (1024 * 1024)) + " MiB"; }

// A configuration's size as the cache holds it: its keys and values written compactly,
// without the version record. A document is measured so before it is stored and the cache
// the same way when it is read, so what was taken is never refused at a later start (the
// text as sent may be smaller: "1e9" is written out as 1000000000.0).
qint64 storedSize(json values) {
    values.erase(kVersionKey);
    return qint64(values.dump().size());
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    QByteArray bytes = file.read(kMaxRemoteConfigBytes + 1);
    if (bytes.size() > kMaxRemoteConfigBytes)
        throw Refused(path.toStdString() + " is larger than " + sizeBound());
    return bytes;
}

// Size and nesting are bounded before anything walks the value.
json parseObject(const QByteArray &bytes, const char *what) {
    if (bytes.size() > kMaxRemoteConfigBytes)
        throw Refused(std::string(what) + " is larger than " + sizeBound());
    json value;
    try {
        value = bounded_json::parse(bytes.constBegin(), bytes.constEnd(), bounded_json::kMaxDepth);
    } catch (const bounded_json::TooDeep &error) {
        throw Refused(std::string(what) + ": " + error.what());
    } catch (const std::exception &) {
        throw std::runtime_error(std::string(what) + " is not JSON");
    }
    if (!value.is_object())
        throw std::runtime_error(std::string(what) + " is not a JSON object");
    if (storedSize(value) > kMaxRemoteConfigBytes)
        throw Refused(std::string(what) + " is larger than " + sizeBound() + " once written out");
    return value;
}

// The document's version: the "etag" header read as JSON (a quoted tag gives its text).
// A missing header reads as the empty text, which is not JSON either.
json decodeVersion(const QByteArray &etag) {
    try {
        return bounded_json::parse(etag.constBegin(), etag.constEnd(), bounded_json::kMaxDepth);
    } catch (const std::exception &) {
        throw std::runtime_error(etag.isEmpty() ? std::string("response has no etag header")
                                                : "etag header is not JSON: " + etag.left(200).toStdString());
    }
}

// The cached configuration as its values, within the bounds of a downloaded one; throws
// when a record cannot be read or the whole passes the bounds.
json readCache(const Store &store) {
    json values = json::object();
    for (const DbRecord &record : store.find())
        values[record.key.toString().toStdString()] = record.value;
    if (bounded_json::nestedDeeperThan(values, bounded_json::kMaxDepth))
        throw std::runtime_error("the cached configuration is nested deeper than " +
                                 std::to_string(bounded_json::kMaxDepth) + " levels");
    if (storedSize(values) > kMaxRemoteConfigBytes)
        throw std::runtime_error("the cached configuration is larger than " + sizeBound());
    return values;
}

QString describe(const json &value) {
    switch (value.type()) {
    case json::value_t::null: return QStringLiteral("null");
    case json::value_t::boolean: return QStringLiteral("bool");
    case json::value_t::string: return QStringLiteral("text");
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return QStringLiteral("integer");
    case json::value_t::number_float: return QStringLiteral("real");
    case json::value_t::array: return QStringLiteral("list");
    default: return QStringLiteral("map");
    }
}

} // namespace

RemoteConfigSettings RemoteConfigSettings::fromEnvironment() {
    RemoteConfigSettings settings;
    if (const QString url = qEnvironmentVariable("VELLOWAY_REMOTE_CONFIG_URL"); !url.isEmpty())
        settings.configUrl = QUrl(url);
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VELLOWAY_REMOTE_CONFIG_TIMEOUT_MS", &ok);
    if (ok && ms > 0)
        settings.timeout = std::chrono::milliseconds(ms);
    settings.assetsFolder = ::assetsFolder();
    return settings;
}

RemoteConfig::RemoteConfig(json values, bool changed, Origin origin, HttpClient *http, RemoteConfigSettings settings)
    : _values(std::move(values)), _changed(changed), _origin(origin), _http(http), _settings(std::move(settings)) {}

QCoro::Task<std::shared_ptr<RemoteConfig>> RemoteConfig::initialize(Database &db, HttpClient &http,
                                                                    RemoteConfigSettings settings) {
    if (settings.assetsFolder.isEmpty())
        settings.assetsFolder = ::assetsFolder();
    auto make = [&](json values, bool changed, Origin origin) {
        return std::shared_ptr<RemoteConfig>(new RemoteConfig(std::move(values), changed, origin, &http, settings));
    };

    Store store = db.store(QString::fromLatin1(kStoreName));
    QString failure;
    bool refused = false;
    try {
        HttpRequestOptions options;
        options.timeoutMs = int(settings.timeout.count());
        options.throwOnStatus = false; // the status is not examined; the etag and body decide
        options.maxBodyBytes = kMaxRemoteConfigBytes; // a larger document stops downloading
        const HttpClientResponse response = co_await http.get(settings.configUrl, options);
        const json version = decodeVersion(response.header("etag"));
        const json stored = store.get(QString::fromLatin1(kVersionKey)).value_or(json(nullptr));

        if (stored != version) {
            json document = parseObject(response.body, "config.json");
            // The new version replaces the cached one: keys it no longer has go, so the
            // cache never grows past what one document may hold.
            db.transaction([&] {
                store.clear();
                store.put(QString::fromLatin1(kVersionKey), version);
                for (const auto &[key, value] : document.items())
                    store.put(QString::fromStdString(key), value);
            });
            devLog(QStringLiteral("[remote_config] loaded new version %1").arg(QString::fromStdString(version.dump())));
            co_return make(std::move(document), true, Origin::contentServer);
        }
        if (!version.is_null())
            co_return make(readCache(store), false, Origin::contentServer);
        co_return make(json::object(), false, Origin::contentServer);
    } catch (const Refused &e) {
        refused = true;
        failure = QString::fromUtf8(e.what());
    } catch (const HttpClientError &e) {
        // A body that cannot be decoded (a compression bomb, a broken gzip stream) is no
        // document either, like one past the bound.
        refused = e.kind() == HttpClientError::TooLarge || e.kind() == HttpClientError::Undecodable;
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }

    // A document refused for its size or nesting changes nothing: the configuration this
    // station had stays, when it has one.
    if (refused) {
        try {
            if (store.contains(QString::fromLatin1(kVersionKey))) {
                json values = readCache(store);
                devLogError(QString::fromLatin1(kLogName),
                            QStringLiteral("Remote configuration refused, keeping the cached one"), failure);
                co_return make(std::move(values), false, Origin::contentServer);
            }
        } catch (const std::exception &e) {
            failure += QStringLiteral("; ") + QString::fromUtf8(e.what());
        }
    }
    devLogError(QString::fromLatin1(kLogName),
                refused ? QStringLiteral("Remote configuration refused, using the built-in one")
                        : QStringLiteral("Remote configuration unavailable, using the built-in one"),
                failure);

    try {
        json document = parseObject(readFile(assetPath(settings.assetsFolder, QStringLiteral("config.json"))),
                                    "config/config.json");
        co_return make(std::move(document), false, Origin::assets);
    } catch (const std::exception &e) {
        devLogError(QString::fromLatin1(kLogName), QStringLiteral("Built-in configuration unavailable"),
                    QString::fromUtf8(e.what()));
    }
    co_return make(json::object(), false, Origin::none);
}

json RemoteConfig::get(const QString &key) const {
    const auto it = _values.find(key.toStdString());
    return it == _values.end() ? json(nullptr) : *it;
}

std::optional<qint64> RemoteConfig::getInt(const QString &key) const {
    const auto it = _values.find(key.toStdString());
    if (it == _values.end())
        return std::nullopt;
    if (it->is_number_integer()) {
        if (it->is_number_unsigned() && it->get<quint64>() > quint64(std::numeric_limits<qint64>::max())) {
            devLog(QStringLiteral("[remote_config] \"%1\" is out of range; using its default").arg(key));
            return std::nullopt;
        }
        return it->get<qint64>();
    }
    devLog(QStringLiteral("[remote_config] \"%1\" should be an integer but is a %2; using its default")
               .arg(key, describe(*it)));
    return std::nullopt;
}

std::optional<QString> RemoteConfig::getString(const QString &key) const {
    const auto it = _values.find(key.toStdString());
    if (it == _values.end())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    devLog(QStringLiteral("[remote_config] \"%1\" should be a text but is a %2; using its default")
               .arg(key, describe(*it)));
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> RemoteConfig::fetch(const QString &name, bool missingIsNone) const {
    // The names come from the downloaded document: each must be a plain file name beside
    // it, so it can neither leave the assets' config folder nor change the server address
    // beyond the file's own name.
    if (_origin != Origin::none && !isPlainFileName(name))
        throw std::runtime_error("not a configuration file name: " + name.toStdString());
    switch (_origin) {
    case Origin::contentServer: {
        // Everything up to and including the last "/" of the configuration's address.
        QUrl url = _settings.configUrl;
        const QString path = url.path(QUrl::FullyDecoded);
        url.setPath(path.left(path.lastIndexOf(QLatin1Char('/')) + 1) + name, QUrl::DecodedMode);
        url.setQuery(QString());
        url.setFragment(QString());
        HttpRequestOptions options;
        options.timeoutMs = int(_settings.timeout.count());
        options.throwOnStatus = false; // callers fail to decode an error page and log it
        options.maxBodyBytes = kMaxRemoteConfigBytes; // a larger file stops downloading
        HttpClientResponse response;
        try {
            response = co_await _http->get(url, options);
        } catch (const HttpClientError &e) {
            if (e.kind() != HttpClientError::TooLarge)
                throw;
            throw std::runtime_error("The file is larger than " + sizeBound());
        }
        if (missingIsNone && (response.status < 200 || response.status > 299))
            co_return std::nullopt;
        co_return QString::fromUtf8(response.body);
    }
    case Origin::assets:
        if (missingIsNone && !QFile::exists(assetPath(_settings.assetsFolder, name)))
            co_return std::nullopt;
        co_return QString::fromUtf8(readFile(assetPath(_settings.assetsFolder, name)));
    case Origin::none:
        break;
    }
    co_return std::nullopt;
}
