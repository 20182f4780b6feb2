#include "services/remote_config.h"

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

QByteArray readFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    return file.readAll();
}

json parseObject(const QByteArray &bytes, const char *what) {
    json value = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        throw std::runtime_error(std::string(what) + " is not JSON");
    if (!value.is_object())
        throw std::runtime_error(std::string(what) + " is not a JSON object");
    return value;
}

// The document's version: the "etag" header read as JSON (a quoted tag gives its text).
// A missing header reads as the empty text, which is not JSON either.
json decodeVersion(const QByteArray &etag) {
    json version = json::parse(etag.constBegin(), etag.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (version.is_discarded())
        throw std::runtime_error(etag.isEmpty() ? std::string("response has no etag header")
                                                : "etag header is not JSON: " + etag.toStdString());
    return version;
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

    QString failure;
    try {
        HttpRequestOptions options;
        options.timeoutMs = int(settings.timeout.count());
        options.throwOnStatus = false; // the status is not examined; the etag and body decide
        const HttpClientResponse response = co_await http.get(settings.configUrl, options);
        const json version = decodeVersion(response.header("etag"));
        Store store = db.store(QString::fromLatin1(kStoreName));
        const json stored = store.get(QString::fromLatin1(kVersionKey)).value_or(json(nullptr));

        if (stored != version) {
            json document = parseObject(response.body, "config.json");
            db.transaction([&] {
                store.put(QString::fromLatin1(kVersionKey), version);
                for (const auto &[key, value] : document.items())
                    store.put(QString::fromStdString(key), value);
            });
            devLog(QStringLiteral("[remote_config] loaded new version %1").arg(QString::fromStdString(version.dump())));
            co_return make(std::move(document), true, Origin::contentServer);
        }
        if (!version.is_null()) {
            json values = json::object();
            for (const DbRecord &record : store.find())
                values[record.key.toString().toStdString()] = record.value;
            co_return make(std::move(values), false, Origin::contentServer);
        }
        co_return make(json::object(), false, Origin::contentServer);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    devLogError(QString::fromLatin1(kLogName), QStringLiteral("Remote configuration unavailable, using the built-in one"),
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
        const HttpClientResponse response = co_await _http->get(url, options);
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
