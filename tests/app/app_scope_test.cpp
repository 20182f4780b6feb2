#include "providers.h"

#include "controllers/print_controller.h"
#include "controllers/print_pool_controller.h"
#include "controllers/setup_health_controller.h"
#include "printers/printers.h"
#include "server/web_server_controller.h"
#include "ui/notice_center.h"
#include "platform/database.h"
#include "platform/method_channel.h"
#include "support/printing_channel_stub.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QUuid>

#include <unistd.h>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// The host's printing channel as a station with one ready printer would answer it.
void installPrintingChannel() {
    installPrintingChannelStub([] { return QVariantList{stubPrinter(QStringLiteral("DS620"), 1, QStringLiteral("DNP DS620"), true)}; });
}

// The set-up health checks a start begins run commands of their own; a test that ends
// before them would leave them running past everything they belong to.
void waitForHealthChecks(AppScope &scope) {
    auto *health = qobject_cast<SetupHealthController *>(scope.setupHealthController());
    if (health) {
        EXPECT_TRUE(waitUntil([health] { return !health->isRefreshing(); }));
    }
}

class AppStartup : public TempHomeTest {
protected:
    void SetUp() override {
        qputenv("VELLOWAY_REMOTE_CONFIG_URL", "http://127.0.0.1:9/config.json");
        qputenv("VELLOWAY_ASSETS_DIR", sourcePath(QStringLiteral("app/assets")).toLocal8Bit());
        installPrintingChannel();
        Printers::reset();
    }
    void TearDown() override {
        removePrintingChannelStub();
        Printers::reset();
        qunsetenv("VELLOWAY_REMOTE_CONFIG_URL");
        qunsetenv("VELLOWAY_ASSETS_DIR");
    }
};

} // namespace

TEST_F(AppStartup, FirstStartStoresIdentityAndVersionAndALaterStartKeepsTheIdentity) {
    QString firstId;
    {
        AppScope scope;
        await(scope.start());
        Store main = scope.database()->store(QStringLiteral("_main"));
        ASSERT_TRUE(main.get(QStringLiteral("device_id")).has_value());
        firstId = QString::fromStdString(main.get(QStringLiteral("device_id"))->get<std::string>());
        EXPECT_EQ(QUuid::fromString(firstId).version(), QUuid::Random);
        EXPECT_EQ(*main.get(QStringLiteral("app_version")), AppScope::appVersion().toStdString());

        // The print controller is wired to the pools and the only ready printer is chosen.
        ASSERT_NE(scope.printController(), nullptr);
        EXPECT_EQ(scope.printController()->printPoolController, scope.printPoolController());
        ASSERT_TRUE(scope.printController()->selectedPrinter.value().has_value());
        EXPECT_EQ(scope.printController()->selectedPrinter.value()->name, QStringLiteral("DS620"));
        EXPECT_TRUE(scope.printController()->shareBaseUrl().startsWith(QStringLiteral("https://")));
        waitForHealthChecks(scope);
        scope.dispose();
    }
    Printers::reset();
    AppScope again;
    await(again.start());
    EXPECT_EQ(AppScope::getDeviceId(*again.database()), firstId);
    waitForHealthChecks(again);
}

namespace {

int threadCount() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// Processes whose parent is this one (running or not yet reaped).
int childProcessCount() {
    int count = 0;
    const QString self = QString::number(getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces, so read after the last ')'.
        const QString line = QString::fromUtf8(stat.readAll());
        const QStringList fields = line.mid(line.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (fields.size() > 1 && fields[1] == self)
            ++count;
    }
    return count;
}

// Counts the timer events the event loop delivers while it lives (the waits' own naps aside).
class TimerEventCounter : public QObject {
public:
    TimerEventCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~TimerEventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    QStringList receivers;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Timer && watched->objectName() != kNapTimerName)
            receivers << QString::fromLatin1(watched->metaObject()->className()) + QLatin1Char(' ') + watched->objectName();
        return false;
    }
};

AppScopeOptions quietOptions() {
    AppScopeOptions options;
    options.installCrashLog = false;
    options.startWebServer = false;
    options.connectivity.followNetworkChanges = true;
    return options;
}

} // namespace

TEST_F(AppStartup, TheProviderSlotsFollowTheirOrderAndMissingControllersAreNull) {
    EXPECT_EQ(AppScope::providerNames(),
              (QStringList{"packageInfoProvider", "databaseProvider", "analyticsProvider", "directoryProvider",
                           "remoteConfigProvider", "devicesControllerProvider", "eventsControllerProvider",
                           "photoControllerProvider", "printControllerProvider", "printPoolControllerProvider",
                           "quillonApiControllerProvider", "connectivityProvider", "webServerControllerProvider",
                           "navigationControllerProvider", "setupHealthControllerProvider"}));
    AppScope scope(quietOptions());
    EXPECT_EQ(scope.provider(QStringLiteral("printControllerProvider")), nullptr);
    await(scope.start());
    EXPECT_EQ(scope.provider(QStringLiteral("databaseProvider")), scope.database());
    EXPECT_EQ(scope.provider(QStringLiteral("printControllerProvider")), scope.printController());
    EXPECT_EQ(scope.provider(QStringLiteral("navigationControllerProvider")), scope.navigationController());
    for (const char *made : {"devicesControllerProvider", "eventsControllerProvider", "photoControllerProvider",
                             "quillonApiControllerProvider", "webServerControllerProvider",
                             "setupHealthControllerProvider"})
        EXPECT_NE(scope.provider(QString::fromLatin1(made)), nullptr) << made;
    // The connectivity status is made when first looked up.
    Connectivity *connectivity = scope.connectivity();
    ASSERT_NE(connectivity, nullptr);
    EXPECT_EQ(scope.provider(QStringLiteral("connectivityProvider")), connectivity);
    EXPECT_EQ(scope.directory(), home.dataFolder());
    EXPECT_EQ(scope.packageInfo().value(QStringLiteral("version")).toString() + QLatin1Char('.') +
                  scope.packageInfo().value(QStringLiteral("buildNumber")).toString(),
              AppScope::appVersion());
    scope.dispose();
}

TEST_F(AppStartup, TheShareSiteFollowsTheCloudApiAddressAtEveryCall) {
    const std::pair<std::optional<QString>, const char *> cases[] = {
        {std::nullopt, "https://share.quillon.app"},
        {QStringLiteral("https://api.quillon.app"), "https://share.quillon.app"},
        {QStringLiteral("https://api.staging.quillon.app"), "https://share.staging.quillon.app"},
    };
    for (const auto &[address, expected] : cases)
        EXPECT_EQ(AppScope::shareBaseUrlFor(address), QString::fromLatin1(expected));

    std::optional<QString> address;
    AppScopeOptions options = quietOptions();
    options.apiAddress = [&address] { return address; };
    AppScope scope(options);
    await(scope.start());
    EXPECT_EQ(scope.printController()->shareBaseUrl(), QStringLiteral("https://share.quillon.app"));
    address = QStringLiteral("https://api.staging.quillon.app");
    EXPECT_EQ(scope.printController()->shareBaseUrl(), QStringLiteral("https://share.staging.quillon.app"));
    scope.dispose();
}

TEST_F(AppStartup, AWebApiLockedForEveryAddressShowsANoticeOnTheStationsScreen) {
    AppScope scope(quietOptions());
    await(scope.start());
    auto *web = qobject_cast<WebServerController *>(scope.webServerController());
    ASSERT_NE(web, nullptr);
    ASSERT_TRUE(await(web->setPin(QStringLiteral("2468"))));
    const http::Handler pipeline = web->_buildHandler();
    for (int i = 0; i < StationPinFailures::kMaxWrong; ++i) {
        http::Request guess("GET", "/api/health", {{"X-Pin", "0000"}}, {},
                            QHostAddress(QStringLiteral("192.0.2.%1").arg(10 + i % 5)));
        EXPECT_EQ(await(pipeline(guess)).status(), 401);
    }
    ToastListModel &toasts = scope.notices()->toastModel();
    ASSERT_EQ(toasts.rowCount(), 1);
    EXPECT_EQ(toasts.data(toasts.index(0), ToastListModel::TitleRole).toString(),
              QStringLiteral("Web access paused: wrong PINs from 5 addresses"));
    EXPECT_EQ(toasts.data(toasts.index(0), ToastListModel::KindRole).toString(), QStringLiteral("warning"));
    scope.dispose();
}

TEST_F(AppStartup, DisposeLeavesNoThreadTimerOrChildProcessBehind) {
    QThreadPool::globalInstance()->setExpiryTimeout(50);
    auto settle = [] {
        QThreadPool::globalInstance()->waitForDone();
        keepTurning(200ms);
    };
    // A first run makes the threads Qt keeps for the whole process.
    {
        AppScope warmUp(quietOptions());
        await(warmUp.start());
        warmUp.connectivity();
        warmUp.dispose();
    }
    settle();
    const int threadsBefore = threadCount();

    auto scope = std::make_unique<AppScope>(quietOptions());
    await(scope->start());
    scope->connectivity();
    scope->notices()->showToast(NoticeCenter::Success, QStringLiteral("'iPad' connected"), {}, 60'000);
    scope->notices()->showPrintNotice(QStringLiteral("Printer \"DS620\" auto-selected"));
    keepTurning(300ms);
    scope->dispose();
    {
        // Nothing of the app ticks any more, not even the 5 s printer poll.
        TimerEventCounter timers;
        keepTurning(6s);
        EXPECT_TRUE(timers.receivers.isEmpty()) << timers.receivers.join(QStringLiteral(", ")).toStdString();
    }
    scope.reset();
    settle();
    waitUntil([&] { return threadCount() <= threadsBefore; });
    EXPECT_LE(threadCount(), threadsBefore);
    EXPECT_EQ(childProcessCount(), 0);
}
