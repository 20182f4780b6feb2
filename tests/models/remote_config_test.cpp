#include "services/remote_config.h"

#include "fake_http.h"
#include "phone/phone_test_util.h"
#include "platform/database.h"
#include "platform/http_client.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace testing_support;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

// One answer of the fake content server.
struct Answer {
    std::optional<std::string> etag; // header value as sent; nullopt: no header
    std::string body;
    int status = 200;
};

class RemoteConfigTest : public TempHomeTest {
protected:
    void SetUp() override {
        db = std::make_unique<Database>(home.path() + QStringLiteral("/test.db"));
        assets = home.path() + QStringLiteral("/assets");
        writeAsset("config.json", R"({"devicePollInterval":2000,"helpUrl":"https://help.example/printing"})");
        writeAsset("printer-a.pcfg", R"({"printer":"A"})");
        server.http().Get(R"(/stream/(.*))", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(mutex);
            paths.push_back(req.path);
            if (answer.etag)
                res.set_header("etag", *answer.etag);
            const auto found = streams.find(req.path);
            if (found == streams.end()) {
                res.set_content(answer.body, "application/json");
                return;
            }
            const Streamed stream = found->second;
            res.set_content_provider(
                stream->size, "application/json",
                [stream](size_t offset, size_t length, httplib::DataSink &sink) {
                    std::string piece(std::min<size_t>(length, 64 * 1024), 'x');
                    const std::string head = R"({"a":")";
                    if (offset == 0 && piece.size() >= head.size())
                        piece.replace(0, head.size(), head);
                    if (!sink.write(piece.data(), piece.size()))
                        return false;
                    stream->written += piece.size();
                    return true;
                },
                [stream](bool) { stream->done = true; });
        });
        server.http().Get(R"(/cdn/v1/(.*))", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(mutex);
            paths.push_back(req.path);
            if (req.path != "/cdn/v1/config.json") {
                res.status = 404;
                res.set_content("no such file " + req.path, "text/plain");
                return;
            }
            if (answer.etag)
                res.set_header("etag", *answer.etag);
            res.status = answer.status;
            res.set_content(answer.body, "application/json");
        });
    }

    void writeAsset(const char *name, const char *text) {
        QDir().mkpath(assets + QStringLiteral("/config"));
        QFile file(assets + QStringLiteral("/config/") + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    RemoteConfigSettings settingsFor(const QString &url) const {
        RemoteConfigSettings s;
        s.configUrl = QUrl(url);
        s.assetsFolder = assets;
        return s;
    }
    RemoteConfigSettings settings() const { return settingsFor(server.url(QStringLiteral("/cdn/v1/config.json"))); }

    std::shared_ptr<RemoteConfig> load(const RemoteConfigSettings &s) {
        return await(RemoteConfig::initialize(*db, http, s));
    }
    std::shared_ptr<RemoteConfig> load() { return load(settings()); }

    // A body of `size` bytes streamed in pieces at `path`, after a small "config.json"
    // of the current answer's version beside it: how much of it went out, and whether the
    // server is done with it (it stops once the client goes away).
    struct Stream {
        size_t size = 0;
        std::atomic<size_t> written{0};
        std::atomic<bool> done{false};
        size_t sent() const { return written; }
        bool finished() const {
            return waitUntil([this] { return done.load(); }, 30s);
        }
    };
    using Streamed = std::shared_ptr<Stream>;
    Streamed streamAt(const std::string &path, size_t size) {
        auto stream = std::make_shared<Stream>();
        stream->size = size;
        std::lock_guard lock(mutex);
        streams[path] = stream;
        return stream;
    }

    void serve(Answer a) {
        std::lock_guard lock(mutex);
        answer = std::move(a);
    }
    Store cache() { return db->store(QStringLiteral("remote-config-store")); }
    json cacheContents() {
        json all = json::object();
        for (const DbRecord &r : cache().find())
            all[r.key.toString().toStdString()] = r.value;
        return all;
    }

    // State the server's threads use is declared first, so it outlives the server.
    std::mutex mutex;
    Answer answer;
    std::vector<std::string> paths;
    std::map<std::string, Streamed> streams;
    std::unique_ptr<Database> db;
    HttpClient http;
    QString assets;
    fake_http::Server server;
};

const json kAssetValues = json::parse(R"({"devicePollInterval":2000,"helpUrl":"https://help.example/printing"})");

// The same keys and values, in any order (the cache is read back in its own order).
bool sameContent(const json &a, const json &b) { return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump()); }

TEST_F(RemoteConfigTest, NewVersionIsStoredAndUsed) {
    cache().put(QStringLiteral("_configVersion"), "v0");
    cache().put(QStringLiteral("oldKey"), 1);
    serve({R"("v1")", R"({"cloudPollInterval":4000,"printerConfigs":{"linux":["printer-a.pcfg"]}})"});
    const auto config = load();
    EXPECT_TRUE(config->changed());
    EXPECT_EQ(config->origin(), RemoteConfig::Origin::contentServer);
    EXPECT_EQ(config->values().dump(), R"({"cloudPollInterval":4000,"printerConfigs":{"linux":["printer-a.pcfg"]}})");
    EXPECT_EQ(config->getInt(QStringLiteral("cloudPollInterval")), 4000);
    // The new version replaces the cached one: its keys and its version, nothing older.
    EXPECT_TRUE(sameContent(cacheContents(),
                            json::parse(R"({"_configVersion":"v1","cloudPollInterval":4000,"printerConfigs":{"linux":["printer-a.pcfg"]}})")))
        << cacheContents().dump();
}

// Versions follow one another whole, however large each is: two accepted documents whose
// keys together pass the bound, and one of exactly the bound, are each read back from the
// cache at the next start.
TEST_F(RemoteConfigTest, EachNewVersionReplacesTheCachedOneAndIsReadBackAtTheNextStart) {
    // A document of `bytes` bytes holding one key.
    auto documentOf = [](const char *key, size_t bytes) {
        std::string text = std::string(R"({")") + key + R"(":")";
        text += std::string(bytes - text.size() - 2, 'x') + "\"}";
        return text;
    };
    const std::string first = documentOf("first", 700 * 1024);
    const std::string second = documentOf("second", 700 * 1024);
    const std::string full = documentOf("full", size_t(kMaxRemoteConfigBytes));
    struct Step {
        const char *etag;
        std::string body;
        bool changed;
    };
    const Step steps[] = {
        {R"("v1")", first, true},   {R"("v1")", first, false}, // the restart reads the cache
        {R"("v2")", second, true},  {R"("v2")", second, false},
        {R"("v3")", full, true},    {R"("v3")", full, false},
        {R"("v4")", R"({"devicePollInterval":1500})", true}, {R"("v4")", "", false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << step.etag << (step.changed ? " new" : " restart"));
        serve({step.etag, step.body});
        LogCapture log;
        const auto config = load();
        EXPECT_FALSE(log.contains(QStringLiteral("remote_config@_load"))) << log.lines().join('\n').toStdString();
        EXPECT_EQ(config->origin(), RemoteConfig::Origin::contentServer);
        EXPECT_EQ(config->changed(), step.changed);
        // The document of the version last accepted, and only it.
        json expected = json::parse(step.changed ? step.body : std::prev(&step)->body);
        if (!step.changed)
            expected["_configVersion"] = json::parse(step.etag);
        EXPECT_TRUE(sameContent(config->values(), expected));
        json cached = json::parse(step.changed ? step.body : std::prev(&step)->body);
        cached["_configVersion"] = json::parse(step.etag);
        EXPECT_TRUE(sameContent(cacheContents(), cached));
    }
}

TEST_F(RemoteConfigTest, SameVersionReadsTheCacheAndWritesNothing) {
    cache().put(QStringLiteral("_configVersion"), "v1");
    cache().put(QStringLiteral("cloudPollInterval"), 4000);
    serve({R"("v1")", R"({"cloudPollInterval":9999,"newKey":true})"});
    int writes = 0;
    cache().onChanged(db.get(), [&] { ++writes; });
    const auto config = load();
    EXPECT_FALSE(config->changed());
    EXPECT_EQ(config->get(QStringLiteral("_configVersion")), "v1");
    EXPECT_EQ(config->getInt(QStringLiteral("cloudPollInterval")), 4000);
    EXPECT_TRUE(config->get(QStringLiteral("newKey")).is_null());
    keepTurning(20ms);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(cacheContents().size(), 2u);
}

TEST_F(RemoteConfigTest, NullVersionOnBothSidesGivesEmptyValuesFromTheServer) {
    serve({"null", R"({"cloudPollInterval":4000})"});
    const auto config = load();
    EXPECT_FALSE(config->changed());
    EXPECT_EQ(config->values(), json::object());
    EXPECT_EQ(config->origin(), RemoteConfig::Origin::contentServer);
    EXPECT_EQ(cacheContents(), json::object());
}

TEST_F(RemoteConfigTest, NullVersionAfterAStoredOneCountsAsNew) {
    cache().put(QStringLiteral("_configVersion"), "v1");
    serve({"null", R"({"cloudPollInterval":4000})"});
    const auto config = load();
    EXPECT_TRUE(config->changed());
    EXPECT_EQ(config->getInt(QStringLiteral("cloudPollInterval")), 4000);
    EXPECT_TRUE(cacheContents()["_configVersion"].is_null());
}

// Every way the download can fail ends on the asset, with the cache untouched.
TEST_F(RemoteConfigTest, FailedDownloadsFallBackToTheAsset) {
    struct Case { const char *name; std::optional<Answer> answer; };
    const Case cases[] = {
        {"no etag header", Answer{std::nullopt, R"({"cloudPollInterval":1})"}},
        {"etag not JSON", Answer{"W/\"v2\"", R"({"cloudPollInterval":1})"}},
        {"body is a list", Answer{R"("v2")", "[1,2]"}},
        {"body is an error page", Answer{R"("v2")", "<html>502</html>", 502}},
        {"connection refused", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cache().clear();
        cache().put(QStringLiteral("_configVersion"), "v1");
        cache().put(QStringLiteral("cloudPollInterval"), 4000);
        LogCapture log;
        std::shared_ptr<RemoteConfig> config;
        if (c.answer) {
            serve(*c.answer);
            config = load();
        } else {
            config = load(settingsFor(QStringLiteral("http://127.0.0.1:%1/cdn/v1/config.json").arg(freeLoopbackPort())));
        }
        EXPECT_FALSE(config->changed());
        EXPECT_EQ(config->origin(), RemoteConfig::Origin::assets);
        EXPECT_EQ(config->values(), kAssetValues);
        EXPECT_TRUE(log.contains(QStringLiteral("remote_config@_load")));
        EXPECT_EQ(cacheContents()["_configVersion"], "v1");
        EXPECT_EQ(cacheContents().size(), 2u);
    }
}

// A document past 1 MiB or nested past 32 levels is refused before it is parsed or stored,
// and so is a body sent with a Content-Encoding that cannot be unpacked (a compression
// bomb, a broken stream): the cached configuration stays (or, without one, the built-in
// one), and a large one stops downloading once it passes the bound.
TEST_F(RemoteConfigTest, DocumentsPastTheBoundsOrUndecodableAreRefusedAndTheCachedOneStays) {
    const std::string deep = "{\"a\":" + std::string(70'000, '[') + std::string(70'000, ']') + "}";
    std::string flat = R"({"pad":")";
    flat += std::string(size_t(kMaxRemoteConfigBytes) + 1 - flat.size() - 2, 'x') + "\"}";
    ASSERT_EQ(qint64(flat.size()), kMaxRemoteConfigBytes + 1);
    const Streamed huge = streamAt("/stream/config.json", 60 * 1024 * 1024);
    // The body as it is, under the Content-Encoding the query names.
    server.http().Get("/encoded/config.json", [this](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard lock(mutex);
        res.set_header("etag", *answer.etag);
        res.set_header("Content-Encoding", req.get_param_value("encoding"));
        res.set_content(answer.body, "application/octet-stream");
    });
    struct Case {
        const char *what;
        std::string body;  // served at the usual address
        const char *url;   // else this address
    };
    const Case cases[] = {
        {"nested 70,000 deep", deep, nullptr},
        {"1 MiB and one byte", flat, nullptr},
        {"60 MiB", {}, "/stream/config.json"},
        {"a gzip bomb", phone_test::gzipOfZeros(qint64(64) * 1024 * 1024).toStdString(), "/encoded/config.json?encoding=gzip"},
        {"no gzip stream", R"({"cloudPollInterval":1})", "/encoded/config.json?encoding=gzip"},
        {"no deflate stream", "not deflated at all", "/encoded/config.json?encoding=deflate"},
    };
    for (const bool cached : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (cached ? ", cached" : ", nothing cached"));
            cache().clear();
            if (cached) {
                cache().put(QStringLiteral("_configVersion"), "v1");
                cache().put(QStringLiteral("cloudPollInterval"), 4000);
            }
            const json before = cacheContents();
            serve({R"("v2")", c.body});
            LogCapture log;
            const auto config = c.url ? load(settingsFor(server.url(QString::fromLatin1(c.url)))) : load();
            EXPECT_FALSE(config->changed());
            EXPECT_EQ(config->values(), cached ? before : kAssetValues);
            EXPECT_EQ(config->origin(), cached ? RemoteConfig::Origin::contentServer : RemoteConfig::Origin::assets);
            EXPECT_TRUE(log.contains(QStringLiteral("[remote_config@_load] Remote configuration refused"))) << log.lines().join('\n').toStdString();
            EXPECT_EQ(cacheContents(), before); // nothing of it stored
        }
    }
    // The large one was cut off, not read to its end.
    ASSERT_TRUE(huge->finished());
    EXPECT_LT(huge->sent(), huge->size);
}

// Printer files beside the document stop downloading past 1 MiB as well.
TEST_F(RemoteConfigTest, FilesBesideTheDocumentStopDownloadingPastTheBound) {
    serve({R"("v1")", R"({})"});
    const auto config = load(settingsFor(server.url(QStringLiteral("/stream/config.json"))));
    ASSERT_EQ(config->origin(), RemoteConfig::Origin::contentServer);
    const Streamed exact = streamAt("/stream/exact.pcfg", size_t(kMaxRemoteConfigBytes));
    const Streamed large = streamAt("/stream/large.pcfg", 60 * 1024 * 1024);
    EXPECT_EQ(await(config->fetchFile(QStringLiteral("exact.pcfg")))->size(), kMaxRemoteConfigBytes);
    const auto error = fake_http::awaitError(config->fetchFile(QStringLiteral("large.pcfg")));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("larger than"), std::string::npos) << *error;
    ASSERT_TRUE(large->finished());
    EXPECT_LT(large->sent(), large->size);
}

// A cached configuration is read with the same bounds: one that passes them (written by an
// earlier version, or by hand) never stops a start.
TEST_F(RemoteConfigTest, CachedCopyPastTheBoundsFallsBackToTheBuiltInOne) {
    json nested = 1;
    for (int i = 0; i < 40; ++i) {
        json outer = json::array();
        outer.push_back(std::move(nested));
        nested = std::move(outer);
    }
    struct Case {
        const char *what;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"40 deep", [&] { cache().put(QStringLiteral("autoSpoofSizes"), nested); }},
        {"70,000 deep", [&] {
             sqlite3 *raw = nullptr;
             ASSERT_EQ(sqlite3_open((home.path() + QStringLiteral("/test.db")).toUtf8().constData(), &raw), SQLITE_OK);
             const std::string deep = std::string(70'000, '[') + std::string(70'000, ']');
             sqlite3_stmt *insert = nullptr;
             ASSERT_EQ(sqlite3_prepare_v2(raw, "INSERT INTO \"s:remote-config-store\"(rkey,data) VALUES('deep',?)", -1,
                                          &insert, nullptr),
                       SQLITE_OK);
             sqlite3_bind_text(insert, 1, deep.data(), int(deep.size()), SQLITE_TRANSIENT);
             EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
             sqlite3_finalize(insert);
             sqlite3_close(raw);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cache().clear();
        cache().put(QStringLiteral("_configVersion"), "v1");
        c.write();
        for (const char *etag : {R"("v1")", R"("v2")"}) { // the same version, or one refused for its size
            SCOPED_TRACE(etag);
            serve({etag, std::string(etag[2] == '2' ? size_t(kMaxRemoteConfigBytes) + 1 : 2, ' ')});
            LogCapture log;
            const auto config = load();
            EXPECT_EQ(config->origin(), RemoteConfig::Origin::assets);
            EXPECT_EQ(config->values(), kAssetValues);
            EXPECT_TRUE(log.contains(QStringLiteral("remote_config@_load")));
        }
    }
}

TEST_F(RemoteConfigTest, ServerThatNeverAnswersHitsTheTimeLimit) {
    fake_http::SilentPort silent;
    RemoteConfigSettings s = settingsFor(silent.url(QStringLiteral("/cdn/config.json")));
    s.timeout = std::chrono::milliseconds(300);
    LogCapture log;
    const auto config = load(s);
    EXPECT_EQ(config->origin(), RemoteConfig::Origin::assets);
    EXPECT_EQ(config->values(), kAssetValues);
    EXPECT_TRUE(log.contains(QStringLiteral("remote_config@_load")));
}

TEST_F(RemoteConfigTest, FetchFileJoinsTheNameToTheConfigFolder) {
    serve({R"("v1")", R"({})"});
    const auto config = load();
    const std::optional<QString> text = await(config->fetchFile(QStringLiteral("DNP DS-RX1.pcfg")));
    ASSERT_TRUE(text);
    // Whatever the status, the body comes back (callers fail to decode an error page).
    EXPECT_EQ(*text, QStringLiteral("no such file /cdn/v1/DNP DS-RX1.pcfg"));
    std::lock_guard lock(mutex);
    EXPECT_EQ(paths.back(), "/cdn/v1/DNP DS-RX1.pcfg");
}

TEST_F(RemoteConfigTest, FetchFileAfterFallbackReadsAssetsOnly) {
    serve({std::nullopt, "{}"});
    const auto config = load();
    ASSERT_EQ(config->origin(), RemoteConfig::Origin::assets);
    EXPECT_EQ(await(config->fetchFile(QStringLiteral("printer-a.pcfg"))), QStringLiteral(R"({"printer":"A"})"));
    EXPECT_TRUE(fake_http::awaitError(config->fetchFile(QStringLiteral("missing.pcfg"))));
    // A name from the document never reaches outside the assets' config folder.
    writeAsset("../secret.txt", "secret");
    const auto error = fake_http::awaitError(config->fetchFile(QStringLiteral("../secret.txt")));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("not a configuration file name"), std::string::npos) << *error;
}

TEST_F(RemoteConfigTest, FileNamesThatCouldLeaveTheConfigFolderAreRefusedFromServerAndAssets) {
    writeAsset("../secret.txt", "secret");
    serve({R"("v1")", R"({})"});
    const auto downloaded = load();
    ASSERT_EQ(downloaded->origin(), RemoteConfig::Origin::contentServer);
    serve({std::nullopt, "{}"});
    const auto fallback = load();
    ASSERT_EQ(fallback->origin(), RemoteConfig::Origin::assets);

    size_t requests = 0;
    {
        std::lock_guard lock(mutex);
        requests = paths.size();
    }
    const QString refused[] = {"../secret.txt", "..", ".", "", "sub/printer.pcfg", "/etc/passwd",
                               "..\\secret.txt", "printer\n.pcfg", QStringLiteral("a") + QChar(0x7F)};
    for (const auto &config : {downloaded, fallback}) {
        for (const QString &name : refused) {
            SCOPED_TRACE(testing::Message() << int(config->origin()) << " " << name.toStdString());
            const auto error = fake_http::awaitError(config->fetchFile(name));
            ASSERT_TRUE(error);
            EXPECT_NE(error->find("not a configuration file name"), std::string::npos) << *error;
        }
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(paths.size(), requests); // no refused name reached the content server
    }

    // A percent sign is part of the name, not an escape: the request stays in the folder.
    ASSERT_TRUE(await(downloaded->fetchFile(QStringLiteral("a%2F..%2Fsecret.txt"))));
    std::lock_guard lock(mutex);
    EXPECT_EQ(paths.back(), "/cdn/v1/a%2F..%2Fsecret.txt");
}

TEST_F(RemoteConfigTest, NoAssetEitherGivesEmptyValuesAndNoFiles) {
    for (const char *asset : {"", "[1]"}) {
        SCOPED_TRACE(asset);
        if (*asset)
            writeAsset("config.json", asset);
        else
            QFile::remove(assets + QStringLiteral("/config/config.json"));
        serve({std::nullopt, "{}"});
        const auto config = load();
        EXPECT_EQ(config->origin(), RemoteConfig::Origin::none);
        EXPECT_EQ(config->values(), json::object());
        EXPECT_FALSE(config->changed());
        EXPECT_EQ(await(config->fetchFile(QStringLiteral("printer-a.pcfg"))), std::nullopt);
    }
}

TEST_F(RemoteConfigTest, TypedReadersFallBackOnWrongTypes) {
    serve({R"("v1")", R"({"devicePollInterval":"fast","cloudPollInterval":2.5,"helpUrl":7,"updateUrl":null,)"
                      R"("externalPollInterval":4000,"currentAppVersion":"2.1.0.57"})"});
    const auto config = load();
    LogCapture log;
    EXPECT_EQ(config->getInt(QStringLiteral("devicePollInterval")), std::nullopt);
    EXPECT_EQ(config->getInt(QStringLiteral("devicePollInterval"), 2000), 2000);
    EXPECT_EQ(config->getInt(QStringLiteral("cloudPollInterval"), 3000), 3000);
    EXPECT_EQ(config->getString(QStringLiteral("helpUrl")), std::nullopt);
    EXPECT_EQ(config->getString(QStringLiteral("updateUrl")), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[remote_config] \"devicePollInterval\" should be an integer")));
    EXPECT_TRUE(log.contains(QStringLiteral("[remote_config] \"helpUrl\" should be a text")));
    log.clear();
    EXPECT_EQ(config->getInt(QStringLiteral("externalPollInterval")), 4000);
    EXPECT_EQ(config->getString(QStringLiteral("currentAppVersion")), QStringLiteral("2.1.0.57"));
    EXPECT_EQ(config->getInt(QStringLiteral("absent")), std::nullopt);
    EXPECT_TRUE(log.lines().isEmpty()); // absent keys are not worth a line
    EXPECT_EQ(config->get(QStringLiteral("devicePollInterval")), "fast");
    EXPECT_TRUE(config->get(QStringLiteral("absent")).is_null());
}

// The shipped fallback document: every key a reader uses, with the type it reads and the
// defaults those readers fall back to.
TEST(RemoteConfigAsset, ShippedDefaultsAreComplete) {
    QFile file(sourcePath(QStringLiteral("app/assets/config/config.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const json doc = json::parse(file.readAll().toStdString());
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc.at("devicePollInterval"), remote_defaults::devicePollIntervalMs);
    EXPECT_EQ(doc.at("cloudPollInterval"), remote_defaults::cloudPollIntervalMs);
    EXPECT_EQ(doc.at("externalPollInterval"), remote_defaults::externalPollIntervalMs);
    EXPECT_EQ(doc.at("cloudSyncMaxNoPhotosDuration"), remote_defaults::cloudSyncMaxNoPhotosDurationMs);
    EXPECT_TRUE(doc.at("autoSpoofSizes").is_object());
    EXPECT_TRUE(doc.at("printerConfigs").at(kRemotePlatformKey).is_array());
    EXPECT_EQ(doc.at("helpUrl"), remote_defaults::helpUrl);
    EXPECT_EQ(doc.at("setupGuideUrl"), remote_defaults::setupGuideUrl);
    EXPECT_TRUE(QUrl(QString::fromStdString(doc.at("missingPrinterHelpUrl").get<std::string>())).isValid());
    // No update is offered from the built-in document.
    EXPECT_FALSE(doc.contains("currentAppVersion"));
}

} // namespace
