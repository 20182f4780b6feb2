#pragma once

// The maker's remote JSON configuration: downloaded once per start from the content
// server, cached in "remote-config-store" when its version ("etag") is new (replacing the
// cached version whole, in one transaction), read from that cache when the version is
// unchanged, and taken from the asset "config/config.json" when the download or its
// decoding fails. A document over kMaxRemoteConfigBytes or nested deeper than
// bounded_json::kMaxDepth, or a body whose content encoding cannot be decoded, is refused
// before it is parsed or stored, and the cached one (else the asset) stays; the cache is
// read with the same bounds.
//
//   auto config = co_await RemoteConfig::initialize(db, http, RemoteConfigSettings::fromEnvironment());
//   const int pollMs = config->getInt("devicePollInterval", remote_defaults::devicePollIntervalMs);
//   if (config->changed()) ... import the printer configurations it names ...

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>

class Database;
class HttpClient;

// What each reader of the configuration uses when its key is absent (or, with a log line,
// holds a value of the wrong type).
namespace remote_defaults {
inline constexpr qint64 devicePollIntervalMs = 2000;
inline constexpr qint64 cloudPollIntervalMs = 3000;
inline constexpr qint64 externalPollIntervalMs = 5000;
inline constexpr qint64 cloudSyncMaxNoPhotosDurationMs = 86'400'000;
inline constexpr char helpUrl[] = "https://help.quillon.app/en/collections/1891580-printing";
inline constexpr char setupGuideUrl[] = "https://help.quillon.app/en/articles/velloway-print-station-setup";
} // namespace remote_defaults

// The entry of "printerConfigs" that lists this platform's printer configuration files.
inline constexpr char kRemotePlatformKey[] = "linux";

// The largest "config.json", and the largest further file beside it, that is read: a
// download stops once it passes this size.
inline constexpr qint64 kMaxRemoteConfigBytes = 1024 * 1024;

struct RemoteConfigSettings {
    // Address of "config.json" on the content server; further files lie beside it.
    QUrl configUrl = QUrl(QStringLiteral("https://content.quillon.app/velloway/config.json"));
    // The download gives up after this long and the asset is used.
    std::chrono::milliseconds timeout{15'000};
    // Folder holding "config/config.json" (the app's assets).
    QString assetsFolder;

    // Built-in values, overridden by VELLOWAY_REMOTE_CONFIG_URL and
    // VELLOWAY_REMOTE_CONFIG_TIMEOUT_MS; the assets folder from assetsFolder().
    static RemoteConfigSettings fromEnvironment();
};

class RemoteConfig {
public:
    using json = nlohmann::ordered_json;

    // Loads the configuration; never fails (falls back to the asset, then to nothing).
    // `http` must outlive the returned object (fetchFile uses it).
    static QCoro::Task<std::shared_ptr<RemoteConfig>> initialize(Database &db, HttpClient &http,
                                                                 RemoteConfigSettings settings);

    // The value of a top-level key, or null when absent.
    json get(const QString &key) const;
    // Integer / text value; nullopt when absent. A value of another kind counts as absent
    // and is logged, so a bad remote value never stops its reader.
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    qint64 getInt(const QString &key, qint64 fallback) const { return getInt(key).value_or(fallback); }
    QString getString(const QString &key, const QString &fallback) const { return getString(key).value_or(fallback); }

    // True only when this start downloaded a version not seen before.
    bool changed() const { return _changed; }
    const json &values() const { return _values; }

    // Text of a further configuration file beside the one loaded: from the content server
    // (whatever the status), from the assets' "config/" folder after a fallback (throws when
    // missing), or nullopt when not even the asset loaded.
    QCoro::Task<std::optional<QString>> fetchFile(const QString &name) const { return fetch(name, false); }
    // The same for a caller that passes over a file that is not there: a content-server
    // answer other than success, or a missing asset, gives nullopt. A request that fails
    // (no connection, no answer in time) still throws.
    QCoro::Task<std::optional<QString>> fetchFileIfFound(const QString &name) const { return fetch(name, true); }

    enum class Origin { contentServer, assets, none };
    Origin origin() const { return _origin; }

private:
    QCoro::Task<std::optional<QString>> fetch(const QString &name, bool missingIsNone) const;
    RemoteConfig(json values, bool changed, Origin origin, HttpClient *http, RemoteConfigSettings settings);

    json _values;
    bool _changed = false;
    Origin _origin = Origin::none;
    HttpClient *_http = nullptr;
    RemoteConfigSettings _settings;
};
