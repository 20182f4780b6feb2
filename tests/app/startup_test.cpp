// Start-up of the whole station with its HOME in a temporary folder: the host's printing
// channel over the private cupsd, the content server on loopback. First start, a start of
// the same version, an update, bad stored and remote values, a stopped cupsd; and the
// window that comes up whatever the data says.
#include "providers.h"

#include "controllers/print_controller.h"
#include "printers/printers.h"
#include "printing_channel.h"
#include "services/remote_config.h"
#include "station_fakes.h"

#include "platform/app_error.h"
#include "platform/database.h"
#include "platform/method_channel.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUuid>

#include <gtest/gtest.h>

#include "app_entry.h"

using namespace testing_support;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

constexpr char kQueue[] = "velloway-file";

// An item anywhere below root in the visual tree.
QQuickItem *findItem(QQuickItem *root, const QString &objectName) {
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    return nullptr;
}

class StationStart : public TempHomeTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(serviceEnv(QStringLiteral("cups")).value(QStringLiteral("CUPS_SERVER")).isEmpty())
            << "the cups fixture did not run";
        host::registerHostChannels(MethodChannelRegistry::instance(), printing);
        Printers::reset();
        content.setConfig("v1", R"({"printerConfigs":{"linux":["file-queue.pcfg"],"windows":["windows.pcfg"]}})");
        content.setFile("file-queue.pcfg",
                        R"({"printer":"velloway-file","platform":"linux","options":{"9/normal":{"topMm":2.5}}})");
        // No confirmation pages on the queue the other tests share.
        withDatabase([](Database &db) { db.store(QStringLiteral("settings")).put(QStringLiteral("confirmationPrintMode"), "off"); });
    }
    void TearDown() override {
        host::unregisterHostChannels(MethodChannelRegistry::instance());
        printing.waitForIdle();
        Printers::reset();
    }

    QString databasePath() const { return home.dataFolder() + QStringLiteral("/.velloway.db"); }
    void withDatabase(const std::function<void(Database &)> &fn) {
        Database db(databasePath());
        fn(db);
    }
    std::optional<json> mainValue(const QString &key) {
        std::optional<json> value;
        withDatabase([&](Database &db) { value = db.store(QStringLiteral("_main")).get(key); });
        return value;
    }

    AppScopeOptions options() {
        AppScopeOptions o;
        o.remoteConfig.configUrl = content.configUrl();
        o.remoteConfig.assetsFolder = sourcePath(QStringLiteral("app/assets"));
        o.analytics = AnalyticsSettings();
        o.installCrashLog = false;
        o.startWebServer = false;
        o.connectivity.followNetworkChanges = false;
        o.connectivity.connectionKinds = [] { return Connectivity::Kinds{}; };
        o.clearCloudLogin = [this]() -> QCoro::Task<void> {
            ++logouts;
            if (failLogout)
                throw AppError(QStringLiteral("the cloud store is locked"));
            co_return;
        };
        return o;
    }
    std::unique_ptr<AppScope> start() {
        auto scope = std::make_unique<AppScope>(options());
        await(scope->start());
        return scope;
    }
    void stop(std::unique_ptr<AppScope> &scope) {
        scope->dispose();
        scope.reset();
        Printers::reset();
    }
    static QStringList printerNames(AppScope &scope) {
        QStringList names;
        for (const Printer &printer : scope.printController()->printers.value())
            names << printer.name;
        return names;
    }

    host::PrintingChannel printing;
    station_fakes::ContentServer content;
    int logouts = 0;
    bool failLogout = false;
};

} // namespace

TEST_F(StationStart, FirstStartSameVersionAndUpdate) {
    QString deviceId;
    {
        LogCapture log;
        auto scope = start();
        SCOPED_TRACE("first start");
        deviceId = QString::fromStdString(mainValue(QStringLiteral("device_id")).value_or("").get<std::string>());
        EXPECT_EQ(QUuid::fromString(deviceId).version(), QUuid::Random);
        EXPECT_EQ(mainValue(QStringLiteral("app_version")), json(AppScope::appVersion().toStdString()));
        EXPECT_EQ(logouts, 0);
        EXPECT_TRUE(printerNames(*scope).contains(QString::fromLatin1(kQueue)));
        EXPECT_TRUE(scope->isReady());
        EXPECT_EQ(scope->navigationController()->destination(), QStringLiteral("events"));
        // A new remote configuration: its printer configuration reaches the queue.
        ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("updated config for velloway-file (from pcfg: velloway-file)")); }));
        EXPECT_TRUE(scope->database()->store(QStringLiteral("printer-options")).contains(QStringLiteral("velloway-file/9/normal")));
        EXPECT_EQ(content.requestsFor("windows.pcfg"), 0);
        stop(scope);
    }
    {
        SCOPED_TRACE("same version");
        LogCapture log;
        auto scope = start();
        EXPECT_EQ(logouts, 0);
        EXPECT_EQ(AppScope::getDeviceId(*scope->database()), deviceId);
        // The remote configuration is unchanged: nothing is imported again.
        keepTurning(300ms);
        EXPECT_EQ(content.requestsFor("file-queue.pcfg"), 1);
        EXPECT_FALSE(log.contains(QStringLiteral("updated config for")));
        stop(scope);
    }
    {
        SCOPED_TRACE("update");
        withDatabase([](Database &db) { db.store(QStringLiteral("_main")).put(QStringLiteral("app_version"), "0.9.0.1"); });
        auto scope = start();
        EXPECT_EQ(logouts, 1);
        EXPECT_EQ(mainValue(QStringLiteral("app_version")), json(AppScope::appVersion().toStdString()));
        stop(scope);
    }
    {
        SCOPED_TRACE("update whose log-out fails");
        withDatabase([](Database &db) { db.store(QStringLiteral("_main")).put(QStringLiteral("app_version"), "0.9.0.1"); });
        failLogout = true;
        LogCapture log;
        auto scope = start();
        EXPECT_TRUE(scope->isReady());
        EXPECT_EQ(logouts, 2);
        EXPECT_TRUE(log.contains(QStringLiteral("Could not clear the cloud login")));
        EXPECT_EQ(mainValue(QStringLiteral("app_version")), json(AppScope::appVersion().toStdString()));
        stop(scope);
    }
}

// A remote configuration nested 70,000 deep, or of 1 MiB and one byte, is refused at every
// start with the same data folder: the station starts each time and keeps the configuration
// it had.
TEST_F(StationStart, RemoteConfigurationsPastTheBoundsNeverStopAStartNorReplaceTheCachedOne) {
    content.setConfig("v1", R"({"cloudPollInterval":4321})");
    {
        auto scope = start();
        ASSERT_TRUE(scope->isReady());
        EXPECT_TRUE(scope->remoteConfig()->changed());
        stop(scope);
    }
    std::string flat = R"({"cloudPollInterval":1,"pad":")";
    flat += std::string(size_t(kMaxRemoteConfigBytes) + 1 - flat.size() - 2, 'x') + "\"}";
    const struct {
        const char *what;
        std::string document;
    } cases[] = {
        {"nested 70,000 deep", R"({"cloudPollInterval":1,"a":)" + std::string(70'000, '[') + std::string(70'000, ']') + "}"},
        {"1 MiB and one byte", flat},
    };
    for (const auto &c : cases) {
        content.setConfig("v2", c.document);
        for (const char *round : {"first start", "restart"}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << round);
            LogCapture log;
            auto scope = start();
            EXPECT_TRUE(scope->isReady());
            EXPECT_FALSE(scope->remoteConfig()->changed());
            EXPECT_EQ(scope->remoteConfig()->getInt(QStringLiteral("cloudPollInterval")), 4321);
            EXPECT_EQ(scope->remoteConfig()->get(QStringLiteral("_configVersion")), "v1");
            EXPECT_TRUE(log.contains(QStringLiteral("Remote configuration refused, keeping the cached one")));
            stop(scope);
        }
    }
}

TEST_F(StationStart, BadStoredAndRemoteValuesAndAStoppedCupsdStillStart) {
    // A scheduler that is not there: the host lists no printer.
    qputenv("CUPS_SERVER", (home.path() + QStringLiteral("/no-cupsd.sock")).toLocal8Bit());
    withDatabase([](Database &db) {
        Store main = db.store(QStringLiteral("_main"));
        main.put(QStringLiteral("app_version"), 57);
        main.put(QStringLiteral("device_id"), false);
        main.put(QStringLiteral("nav_last_destination"), json::array({"printers"}));
        main.put(QStringLiteral("nav_sidebar_collapsed"), "yes");
        Store settings = db.store(QStringLiteral("settings"));
        settings.put(QStringLiteral("autoprint"), "no");
        settings.put(QStringLiteral("selectedPrinter"), 12);
        settings.put(QStringLiteral("qrConfig"), "none");
    });
    content.setConfig("v2", R"({"printerConfigs":"every printer","autoSpoofSizes":[1,2]})");
    LogCapture log;
    auto scope = start();
    qputenv("CUPS_SERVER", serviceEnv(QStringLiteral("cups")).value(QStringLiteral("CUPS_SERVER")).toLocal8Bit());

    EXPECT_TRUE(scope->isReady());
    EXPECT_TRUE(printerNames(*scope).isEmpty());
    EXPECT_FALSE(scope->printController()->selectedPrinter.value().has_value());
    EXPECT_TRUE(scope->printController()->autoprint.value());
    EXPECT_EQ(scope->navigationController()->destination(), QStringLiteral("events"));
    EXPECT_FALSE(scope->navigationController()->sidebarCollapsed());
    EXPECT_EQ(logouts, 0); // a damaged stored version counts as none
    EXPECT_EQ(QUuid::fromString(AppScope::getDeviceId(*scope->database())).version(), QUuid::Random);
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("unable to load printer configs")); }));
    for (const char *key : {"app_version", "device_id", "nav_last_destination", "nav_sidebar_collapsed"})
        EXPECT_TRUE(log.contains(QStringLiteral("\"%1\" has the wrong type").arg(QString::fromLatin1(key)))) << key;
    stop(scope);
}

TEST_F(StationStart, TheWindowShowsTheShellOnTheStoredPageWithAStoppedCupsdAndItsCloseStopsTheStation) {
    qputenv("CUPS_SERVER", (home.path() + QStringLiteral("/no-cupsd.sock")).toLocal8Bit());
    qputenv("VELLOWAY_REMOTE_CONFIG_URL", content.configUrl().toString().toLocal8Bit());
    qputenv("VELLOWAY_ASSETS_DIR", sourcePath(QStringLiteral("app/assets")).toLocal8Bit());
    withDatabase([](Database &db) {
        db.store(QStringLiteral("_main")).put(QStringLiteral("nav_last_destination"), "printers");
        db.store(QStringLiteral("settings")).put(QStringLiteral("defaultMargins"), "wide");
    });
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QQmlApplicationEngine engine;
        // The test's options: no network, so the app bar's reachability probe sends nothing.
        ASSERT_TRUE(velloway::startAppWith(engine, options()));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->title(), QStringLiteral("Velloway"));
        window->show();
        auto *scope = engine.findChild<AppScope *>();
        ASSERT_NE(scope, nullptr);
        ASSERT_TRUE(waitUntil([&] { return scope->isReady() || !scope->startError().isEmpty(); }));
        EXPECT_TRUE(scope->startError().isEmpty()) << scope->startError().toStdString();
        QQuickItem *page = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            page = findItem(window->contentItem(), QStringLiteral("PrintersDestination"));
            return page != nullptr;
        }));
        auto *none = findItem(page, QStringLiteral("noPrinters"));
        ASSERT_NE(none, nullptr);
        EXPECT_TRUE(none->isVisible());

        // The desktop's close button stops the station as a stop signal does: the window
        // stays while the stop keeps what was received, and the stop closes it.
        LogCapture log;
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible());
        ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
        EXPECT_TRUE(log.contains(QStringLiteral("[main] Stopping (window closed)")));
        EXPECT_TRUE(log.contains(QStringLiteral("[main] Stopped (window closed)")));
        scope->dispose();
    }
    qputenv("CUPS_SERVER", serviceEnv(QStringLiteral("cups")).value(QStringLiteral("CUPS_SERVER")).toLocal8Bit());
    qunsetenv("VELLOWAY_REMOTE_CONFIG_URL");
    qunsetenv("VELLOWAY_ASSETS_DIR");
}
