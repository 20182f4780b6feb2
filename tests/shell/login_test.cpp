// The cloud login around the cloud API controller: the login page's field checks, the app
// bar's cloud control, and the login, logout and environment flows of a real app scope
// against the fake cloud on loopback, with the dialogs answered by script.
#include "ui/shell/login_backend.h"

#include "controllers/quillon_api_controller.h"
#include "printers/printers.h"
#include "platform/database.h"

#include "fake_cloud.h"
#include "models/fake_http.h"
#include "support/printing_channel_stub.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace testing_support;
using Control = AppBarBackend::CloudControl;
using Status = Connectivity::Status;

namespace {

// The account SetUp registers with the fake cloud; kWrongPassword is the server's text that the
// login error dialog must show unchanged.
const QString kEmail = QStringLiteral("op@example.com");
const QString kPassword = QStringLiteral("s3cret pass");
const QString kWrongPassword = QStringLiteral("These credentials do not match our records.");

} // namespace

// Each pair is an input and the exact error text, empty meaning valid; an empty or blank-only
// address gets the empty-field text before any format check, and blanks around an address make it
// invalid, while a password is rejected only when empty or blank-only, so " x " passes.
TEST(LoginRules, TheFieldsAreCheckedAsTheOperatorTypedThem) {
    const std::pair<const char *, const char *> emails[] = {
        {"", "This field cannot be empty."},
        {"   ", "This field cannot be empty."},
        {"abc", "This field requires a valid email address."},
        {"op@example.com", ""},
        // Capitals pass (the check lower-cases); blanks around the address do not.
        {"Op@Example.COM", ""},
        {"op@example.com ", "This field requires a valid email address."},
        {" op@example.com", "This field requires a valid email address."},
        {"first.last+tag@mail.example.co.uk", ""},
        {"o'brien_{x}@example.org", ""},
        {"\"front desk\"@example.com", ""},
        {"josé@example.com", ""},
        {"a..b@example.com", "This field requires a valid email address."},
        {".ab@example.com", "This field requires a valid email address."},
        {"op@example", "This field requires a valid email address."},
        {"op@-example.com", "This field requires a valid email address."},
        {"op@example..com", "This field requires a valid email address."},
        {"op@@example.com", "This field requires a valid email address."},
        {"op example@example.com", "This field requires a valid email address."},
        {"@example.com", "This field requires a valid email address."},
    };
    for (const auto &[email, expected] : emails) {
        SCOPED_TRACE(email);
        EXPECT_EQ(login_rules::emailError(QString::fromUtf8(email)), QString::fromUtf8(expected));
    }
    EXPECT_EQ(login_rules::passwordError(QString()), QStringLiteral("This field cannot be empty."));
    EXPECT_EQ(login_rules::passwordError(QStringLiteral(" \t ")), QStringLiteral("This field cannot be empty."));
    EXPECT_EQ(login_rules::passwordError(QStringLiteral(" x ")), QString());
}

// The cases show the order of precedence: any status but online gives Offline; online and loading
// gives Loading even when failed; otherwise failed gives Error; otherwise the account chooses
// Logout over Login.
TEST(AppBarRules, TheCloudControlFollowsTheConnectivityAndTheAccount) {
    struct Case {
        Status status;
        bool loading, failed, account;
        Control expected;
    };
    const Case cases[] = {
        // Not online: neither login nor logout, whatever the account.
        {Status::unknown, false, false, false, Control::Offline},
        {Status::noNetwork, false, false, true, Control::Offline},
        {Status::noInternet, true, false, false, Control::Offline},
        {Status::noServer, false, true, false, Control::Offline},
        {Status::online, true, false, false, Control::Loading},
        // A reload after a failure shows the spinner, not the old error.
        {Status::online, true, true, false, Control::Loading},
        {Status::online, false, true, false, Control::Error},
        {Status::online, false, false, false, Control::Login},
        {Status::online, false, false, true, Control::Logout},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << Connectivity::statusName(c.status).toStdString() << " loading " << c.loading
                                        << " failed " << c.failed << " account " << c.account);
        EXPECT_EQ(AppBarBackend::cloudControlFor(c.status, c.loading, c.failed, c.account), c.expected);
    }
}

namespace {

// A started app scope whose cloud API address is the fake cloud, reachable over Ethernet.
class CloudLogin : public TempHomeTest {
protected:
    // The order matters: the environment, printer stub, account and stored apiUrl must all be in
    // place before AppScope starts; the inner block closes its own Database handle on the
    // temporary home's file before the scope opens it.
    void SetUp() override {
        qputenv("VELLOWAY_REMOTE_CONFIG_URL", "http://127.0.0.1:9/config.json");
        qputenv("VELLOWAY_ASSETS_DIR", sourcePath(QStringLiteral("app/assets")).toLocal8Bit());
        installPrintingChannelStub(
            [] { return QVariantList{stubPrinter(QStringLiteral("DS620"), 1, QStringLiteral("DNP DS620"), true)}; });
        Printers::reset();
        cloud.addAccount(kEmail, kPassword);
        {
            Database db(home.dataFolder() + QStringLiteral("/.velloway.db"));
            QuillonApiController::configStore(db).put(QStringLiteral("apiUrl"), cloud.url().toStdString());
        }
        // The crash log, web server and network-change following are off, and only an Ethernet
        // connection is reported, so the status can reach online without the host's network.
        AppScopeOptions options;
        options.installCrashLog = false;
        options.startWebServer = false;
        options.connectivity.followNetworkChanges = false;
        options.connectivity.connectionKinds = [] { return Connectivity::Kinds{NetworkInterfaceInfo::Kind::Ethernet}; };
        // The probe stays on loopback whatever address the environment switch stores.
        options.apiAddress = [url = cloud.url()] { return std::optional<QString>(url); };
        // start is awaited before the controller is looked up; if the cast to QuillonApiController
        // fails, the ASSERT ends SetUp and the test body does not run.
        scope = std::make_unique<AppScope>(options);
        await(scope->start());
        api = qobject_cast<QuillonApiController *>(scope->quillonApiController());
        ASSERT_NE(api, nullptr);
        bar.setScope(scope.get());
        // componentComplete is called by hand because no QML creates the bar; waiting for Login
        // means connectivity is online and no account is loaded when each test body starts.
        bar.componentComplete();
        login.setScope(scope.get());
        ASSERT_TRUE(waitUntil([&] { return bar.cloudControl() == Control::Login; }))
            << "cloud control " << int(bar.cloudControl());
    }
    // dispose runs only if SetUp got as far as making the scope; the stub, printer state and
    // environment are undone so later tests start fresh.
    void TearDown() override {
        if (scope)
            scope->dispose();
        removePrintingChannelStub();
        Printers::reset();
        qunsetenv("VELLOWAY_REMOTE_CONFIG_URL");
        qunsetenv("VELLOWAY_ASSETS_DIR");
    }

    // A successful login that then waits for the bar to show Logout; an ASSERT failing inside this
    // void helper returns only from the helper, not from the calling test.
    void signIn() {
        await(login.submitFlow(kEmail, kPassword));
        ASSERT_TRUE(api->authenticated());
        ASSERT_TRUE(waitUntil([&] { return bar.cloudControl() == Control::Logout; }));
    }
    Store store(const QString &name) { return scope->database()->store(name); }

    // Members are destroyed in reverse order, so the login page and bar go before the scope, and
    // the fake cloud outlives the scope.
    fake_cloud::FakeCloud cloud;
    std::unique_ptr<AppScope> scope;
    QuillonApiController *api = nullptr;
    AppBarBackend bar;
    LoginBackend login;
    LogCapture log;
};

} // namespace

// Field errors end the flow before any login request, dialog or loggedIn signal; the second submit
// shows that the errors are worked out again on each submit, since the password error clears.
TEST_F(CloudLogin, EmptyOrBadFieldsStopBeforeAnyRequest) {
    QSignalSpy closed(&login, &LoginBackend::loggedIn);
    await(login.submitFlow(QString(), QString()));
    EXPECT_EQ(login.emailError(), QStringLiteral("This field cannot be empty."));
    EXPECT_EQ(login.passwordError(), QStringLiteral("This field cannot be empty."));
    await(login.submitFlow(QStringLiteral("abc"), kPassword));
    EXPECT_EQ(login.emailError(), QStringLiteral("This field requires a valid email address."));
    EXPECT_EQ(login.passwordError(), QString());
    EXPECT_EQ(cloud.count("/api/v5/devices/login"), 0);
    EXPECT_TRUE(scope->dialogs()->opened().isEmpty());
    EXPECT_EQ(closed.count(), 0);
}

// The handler answers only the login error dialog, with Close, and keeps its arguments; two
// loadingChanged signals mean the loading dialog was shown and then hidden.
TEST_F(CloudLogin, AWrongPasswordShowsTheServersTextAndTheRightOneClosesThePage) {
    QSignalSpy closed(&login, &LoginBackend::loggedIn);
    QSignalSpy loading(scope->dialogs(), &DialogService::loadingChanged);
    QVariantMap shown;
    QObject::connect(scope->dialogs(), &DialogService::requested, [&](int id, const QString &kind, const QVariantMap &args) {
        if (kind == LoginBackend::loginErrorDialog) {
            shown = args;
            scope->dialogs()->complete(id, QStringLiteral("Close"));
        }
    });
    await(login.submitFlow(kEmail, QStringLiteral("wrong")));
    EXPECT_EQ(shown.value(QStringLiteral("message")).toString(), kWrongPassword);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_FALSE(api->authenticated());
    // The loading dialog covered the call and is gone.
    EXPECT_EQ(loading.count(), 2);
    EXPECT_FALSE(scope->dialogs()->isLoading());

    // The address as typed, with capitals: the controller sends it lower-cased.
    await(login.submitFlow(QStringLiteral("Op@Example.com"), kPassword));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(api->authenticated());
    // rfind with position 0 is a starts-with check: the body must begin with the lower-cased,
    // percent-encoded address followed by another field.
    EXPECT_EQ(cloud.requests("/api/v5/devices/login").back().body.rfind("email=op%40example.com&", 0), 0u);
    ASSERT_TRUE(waitUntil([&] { return bar.cloudControl() == Control::Logout; }));
    EXPECT_EQ(api->userName(), QStringLiteral("Event Operator"));
    EXPECT_EQ(api->userEmail(), kEmail);
    // Across both submissions the login error dialog is the only one listed as opened.
    EXPECT_EQ(scope->dialogs()->opened(), QStringList{LoginBackend::loginErrorDialog});
}

// Cancel and a close without a button (a null answer) keep the login and send no request; a
// dropped logout request keeps the login and logs "Logout failed"; only a later logout that
// succeeds clears the stored current account.
TEST_F(CloudLogin, LogoutAsksFirstAndAFailedRequestKeepsTheLogin) {
    signIn();
    scope->dialogs()->script(AppBarBackend::logoutDialog, QStringLiteral("Cancel"));
    await(bar.logoutFlow());
    EXPECT_TRUE(api->authenticated());
    EXPECT_EQ(cloud.count("/api/v5/devices/logout"), 0);

    // Closing the dialog without a button is no.
    scope->dialogs()->script(AppBarBackend::logoutDialog, QVariant());
    await(bar.logoutFlow());
    EXPECT_EQ(cloud.count("/api/v5/devices/logout"), 0);

    cloud.setRouteFault(QStringLiteral("/api/v5/devices/logout"), {fake_cloud::Fault::drop});
    scope->dialogs()->script(AppBarBackend::logoutDialog, QStringLiteral("Logout"));
    await(bar.logoutFlow());
    const int tried = cloud.count("/api/v5/devices/logout");
    EXPECT_GE(tried, 1); // Qt may send it again by itself after the close
    EXPECT_TRUE(api->authenticated());
    EXPECT_EQ(bar.cloudControl(), Control::Logout);
    EXPECT_TRUE(log.contains(QStringLiteral("Logout failed")));

    scope->dialogs()->script(AppBarBackend::logoutDialog, QStringLiteral("Logout"));
    await(bar.logoutFlow());
    // Strictly more requests than before shows the second confirmed logout really sent one.
    EXPECT_GT(cloud.count("/api/v5/devices/logout"), tried);
    EXPECT_FALSE(api->authenticated());
    EXPECT_FALSE(store(QStringLiteral("auth-store")).get(QStringLiteral("current")).has_value());
    ASSERT_TRUE(waitUntil([&] { return bar.cloudControl() == Control::Login; }));
}

// The current-user route is given a status fault of 200 with the body "not json"; the login itself
// succeeds and closes the page, but the account load fails, so the bar shows Error and the failure
// is logged once.
TEST_F(CloudLogin, AnAccountThatCannotLoadShowsErrorAndIsLoggedOnce) {
    cloud.setRouteFault(QStringLiteral("/api/user/current"), {fake_cloud::Fault::status, 200, 0, 1, "not json"});
    QSignalSpy closed(&login, &LoginBackend::loggedIn);
    await(login.submitFlow(kEmail, kPassword));
    EXPECT_EQ(closed.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return bar.cloudControl() == Control::Error; }));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Cannot load the cloud account")).size(), 1);
    // A later load that works shows the account.
    await(api->refreshUser());
    // Logout is expected right after the awaited refresh, with no waiting.
    EXPECT_EQ(bar.cloudControl(), Control::Logout);
}

// A null answer to the environment dialog changes nothing; choosing staging stores its address,
// clears the stored login and watched event, and starts a new reachability probe, while apiAddress
// keeps the requests on loopback.
TEST_F(CloudLogin, TheEnvironmentSwitchStoresTheAddressAndForgetsTheLogin) {
    signIn();
    // Watching an event makes a "watching" entry in cloud-store, so the switch can be shown to
    // clear it.
    api->toggleWatchingEvent(QStringLiteral("PARTY"));
    ASSERT_TRUE(store(QStringLiteral("cloud-store")).get(QStringLiteral("watching")).has_value());

    scope->dialogs()->script(LoginBackend::environmentDialog, QVariant());
    await(login.environmentFlow());
    EXPECT_EQ(api->apiUrlText(), cloud.url());
    EXPECT_TRUE(store(QStringLiteral("auth-store")).get(QStringLiteral("current")).has_value());

    QVariantMap offered;
    // From here every dialog request is answered with the staging address, and the arguments
    // offered are kept for the checks.
    QObject::connect(scope->dialogs(), &DialogService::requested, [&](int id, const QString &, const QVariantMap &args) {
        offered = args;
        scope->dialogs()->complete(id, QuillonApiController::stagingApiUrl);
    });
    const int probes = scope->connectivity()->probesStarted();
    await(login.environmentFlow());
    const QVariantList environments = offered.value(QStringLiteral("environments")).toList();
    // Exactly two environments are offered, Production with its address first, then Staging.
    ASSERT_EQ(environments.size(), 2);
    EXPECT_EQ(environments[0].toMap().value(QStringLiteral("name")), QStringLiteral("Production"));
    EXPECT_EQ(environments[0].toMap().value(QStringLiteral("url")), QuillonApiController::productionApiUrl);
    EXPECT_EQ(environments[1].toMap().value(QStringLiteral("name")), QStringLiteral("Staging"));
    EXPECT_EQ(api->apiUrlText(), QuillonApiController::stagingApiUrl);
    EXPECT_EQ(*QuillonApiController::configStore(*scope->database()).get(QStringLiteral("apiUrl")),
              QuillonApiController::stagingApiUrl.toStdString());
    EXPECT_FALSE(store(QStringLiteral("auth-store")).get(QStringLiteral("current")).has_value());
    EXPECT_FALSE(store(QStringLiteral("cloud-store")).get(QStringLiteral("watching")).has_value());
    // The reachability is asked again for the new address.
    EXPECT_GT(scope->connectivity()->probesStarted(), probes);
}

// The environment flow runs on its own page, which is destroyed while the dialog is still open;
// answering afterwards must let the flow finish without applying the choice, so the address stays
// the fake cloud's.
TEST_F(CloudLogin, AFlowWhosePageWentAwayStopsQuietly) {
    auto page = std::make_unique<LoginBackend>();
    page->setScope(scope.get());
    int requestId = 0;
    QObject::connect(scope->dialogs(), &DialogService::requested,
                     [&](int id, const QString &, const QVariantMap &) { requestId = id; });
    // The task is held without awaiting it, so the page can be destroyed while the flow waits on
    // its dialog.
    QCoro::Task<void> flow = page->environmentFlow();
    ASSERT_TRUE(waitUntil([&] { return requestId != 0; }));
    page.reset();
    scope->dialogs()->complete(requestId, QuillonApiController::stagingApiUrl);
    await(std::move(flow));
    EXPECT_EQ(api->apiUrlText(), cloud.url());
}
