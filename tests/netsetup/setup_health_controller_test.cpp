// SetupHealthController: what it reports after a refresh, the badge rule, one fix at a
// time with its action log, and a refresh after each fix. Most cases drive it through
// scripted probes and fixes; the last runs the real operations against the stand-in
// commands.
#include "netsetup_test_util.h"

#include "controllers/setup_health_controller.h"
#include "platform/reactive.h"

#include <QFileInfo>

#include <QCoro/QCoroSignal>
#include <QSignalSpy>

using netsetuptest::FakeCommands;
using netsetuptest::RecordingElevator;
using netsetuptest::InstalledScripts;
using testing_support::await;
using testing_support::LogCapture;

namespace {

// Appended to an action's label while its fix runs; provisioning keeps it as the first line of its
// log, while the other fixes replace it with their final line.
const QString kInProgress = QStringLiteral(" \u2014 in progress (approve the authentication prompt if it appears)\u2026");
// Joins an action's label to its outcome in the final line, as in label + " — done.".
const QString kDash = QStringLiteral(" \u2014 ");

// Opens once; what waits on it goes on.
class Gate {
public:
    // Setting the value to true emits the reactive's changed signal, which wakes the waits
    // suspended on it.
    void open() { _open.set(true); }
    // Returns without suspending when the gate is already open; otherwise it checks the value
    // again after each changed signal, so a change that leaves it closed keeps the caller waiting.
    QCoro::Task<void> wait() {
        while (!_open.value())
            co_await qCoro(&_open, &ReactiveBase::changed);
    }

private:
    // Starts closed, and nothing sets it back to false, so any wait begun after open() returns at
    // once.
    Reactive<bool> _open{false};
};

// Scripted probes and fixes: each answers what the test set, counting its calls; a gate
// holds the fixes (or the probes) until the test opens it.
struct Script {
    // Together with firewall true this is a state that needs no attention (see the table), so each
    // test sets only what it probes.
    QString category = QStringLiteral("private");
    std::optional<bool> firewall = true;
    EthernetSetupState ethernet;
    int exitCode = 0;
    // The output ends in a newline, yet ProvisioningLog expects it in the log with no empty line
    // after it.
    ProvisioningResult provisioning{0, QStringLiteral("Wired adapter: eth1\n192.168.50.1/24 is up on eth1\n")};
    // When set, provisioningScript() throws with this text, and the text shows up in the action's
    // log.
    std::optional<QString> scriptError; // the provisioning script is missing
    bool throwInFix = false;
    // Holds only the profile probe, which keeps a refresh running for as long as the test needs.
    Gate *probeGate = nullptr;
    // Holds every fix at one point in fix(), so a test can look at the controller while an action
    // is busy.
    Gate *fixGate = nullptr;

    // Counted in the profile probe, once per refresh: 1 after the constructor's refresh, 2 after a
    // fix and the refresh that follows it.
    int refreshes = 0;
    int fixes = 0;
    // Stays -1 until a port-taking operation runs; both the firewall probe and the firewall fix
    // overwrite it.
    int lastPort = -1;
    // Each provisioning call appends the program, the script and the port, in that order.
    QStringList provisioningCalls;

    // Every lambda captures this, so the Script must outlive the controller that holds these
    // operations.
    SetupHealthOperations operations() {
        SetupHealthOperations ops;
        ops.getNetworkProfile = [this]() -> QCoro::Task<QString> {
            ++refreshes;
            if (probeGate)
                co_await probeGate->wait();
            co_return category;
        };
        ops.getFirewallStatus = [this](int port) -> QCoro::Task<std::optional<bool>> {
            lastPort = port;
            co_return firewall;
        };
        ops.getEthernetSetupState = [this]() -> QCoro::Task<EthernetSetupState> { co_return ethernet; };
        // The two plain fixes return the scripted exit code from fix(); the provisioning run below
        // uses fix() only for its count, gate and throw, and returns its own result with its own
        // exit code.
        ops.setToPrivate = [this]() -> QCoro::Task<int> { co_return co_await fix(); };
        ops.addAppToFirewall = [this](int port) -> QCoro::Task<int> {
            lastPort = port;
            co_return co_await fix();
        };
        ops.runProvisioningScript = [this](QString program, QString script,
                                           int port) -> QCoro::Task<ProvisioningResult> {
            provisioningCalls << program << script << QString::number(port);
            co_await fix();
            co_return provisioning;
        };
        // Not a coroutine: a missing script throws before any fix starts, which is why the
        // missing-script case counts no fixes.
        ops.provisioningScript = [this]() -> QString {
            if (scriptError)
                throw std::runtime_error(scriptError->toStdString());
            return QStringLiteral("/opt/velloway/app_assets/scripts/provision-ethernet.sh");
        };
        return ops;
    }
    // All three fixes pass through here, so fixes counts the actions that really started, and the
    // gate and the throw apply to each of them.
    QCoro::Task<int> fix() {
        ++fixes;
        if (fixGate)
            co_await fixGate->wait();
        if (throwInFix)
            throw std::runtime_error("pkexec vanished");
        co_return exitCode;
    }
};

// Returns at once when no refresh runs; otherwise it waits for isRefreshingChanged and checks the
// flag again, since the signal alone does not say which way the flag went.
QCoro::Task<void> settled(SetupHealthController &health) {
    while (health.isRefreshing())
        co_await qCoro(&health, &SetupHealthController::isRefreshingChanged);
}

// create() starts the first refresh before httpPort and programPath are set, so that refresh sees
// port 0; the final wait leaves the controller idle with refreshes at 1.
std::unique_ptr<SetupHealthController> makeController(Script &script) {
    auto health = await(SetupHealthController::create(script.operations()));
    health->httpPort = [] { return 8080; };
    health->programPath = [] { return QStringLiteral("/opt/velloway/velloway"); };
    await(settled(*health));
    return health;
}

} // namespace

TEST(SetupHealth, StartsNeutralUntilTheFirstRefreshStores) {
    Gate gate;
    Script script;
    script.category = QStringLiteral("public");
    script.firewall = false;
    script.probeGate = &gate;
    // The closed probe gate keeps the first refresh open, so the checks below see the values
    // before anything is stored.
    auto health = await(SetupHealthController::create(script.operations()));
    EXPECT_TRUE(health->isRefreshing()); // started by the constructor
    EXPECT_EQ(health->networkProfile(), QStringLiteral("unknown"));
    EXPECT_FALSE(health->firewallAllowed().isValid());
    // An unknown profile and an unknown firewall give no attention yet, although the scripted
    // answers (public, firewall false) will.
    EXPECT_FALSE(health->needsAttention());
    EXPECT_EQ(health->ethernetState().value("ipConfigured"), QVariant(false));
    EXPECT_FALSE(health->ethernetState().value("adapter").isValid());
    EXPECT_EQ(health->statusText(), QString());

    // The spy is set up only now, so it counts the change from the stored refresh alone: false to
    // true, once.
    QSignalSpy attention(health.get(), &SetupHealthController::needsAttentionChanged);
    gate.open();
    await(settled(*health));
    EXPECT_EQ(health->networkProfile(), QStringLiteral("public"));
    EXPECT_EQ(health->firewallAllowed(), QVariant(false));
    EXPECT_TRUE(health->needsAttention());
    EXPECT_EQ(attention.count(), 1);
}

// The web server binds while the first refresh runs and asks for a refresh: it runs once
// after the running one, however often it was asked for, and the firewall check of that
// run includes the bound port.
TEST(SetupHealth, ARefreshAskedForWhileOneRunsRunsOnceAfterIt) {
    Gate gate;
    Script script;
    script.probeGate = &gate;
    auto health = await(SetupHealthController::create(script.operations()));
    ASSERT_TRUE(health->isRefreshing());
    int port = 0; // not bound yet
    health->httpPort = [&port] { return port; };
    // Already 0 even though the profile probe waits at the gate: the first refresh's firewall
    // probe has run with the unbound port.
    EXPECT_EQ(script.lastPort, 0);

    port = 8080; // bound: the server asks for a refresh, and the page's button too
    health->startRefresh();
    QCoro::Task<void> asked = health->refresh();
    // Neither request started a probe; both wait for the running refresh.
    EXPECT_EQ(script.refreshes, 1);
    gate.open();
    await(std::move(asked));
    // Two requests lead to one extra refresh, and the awaited task ends only after it; that
    // refresh saw the bound port.
    EXPECT_EQ(script.refreshes, 2);
    EXPECT_EQ(script.lastPort, 8080);
    EXPECT_FALSE(health->isRefreshing());
    await(health->refresh()); // nothing running: one refresh, at once
    EXPECT_EQ(script.refreshes, 3);
}

TEST(SetupHealth, NeedsAttentionTable) {
    struct Case {
        const char *category;
        std::optional<bool> firewall;
        EthernetSetupState ethernet;
        bool attention;
    };
    const EthernetSetupState none;
    const EthernetSetupState partial{true, false, QStringLiteral("eth1")};
    // Attention comes from a "public" profile or from a firewall that answered false; "domain" and
    // "unknown" profiles do not count on their own, so {"unknown", false} needs attention only
    // because of the firewall.
    const Case cases[] = {
        {"private", true, none, false},
        {"private", std::nullopt, none, false}, // an unknown firewall does not count
        {"private", false, none, true},
        {"public", true, none, true},
        {"public", std::nullopt, none, true},
        {"domain", true, partial, false}, // the Ethernet set-up never counts
        {"unknown", std::nullopt, partial, false},
        {"unknown", false, none, true},
    };
    for (const Case &c : cases) {
        Script script;
        script.category = QString::fromLatin1(c.category);
        script.firewall = c.firewall;
        script.ethernet = c.ethernet;
        // Each case builds its own script and controller, so every count and port starts fresh.
        auto health = makeController(script);
        SCOPED_TRACE(c.category);
        EXPECT_EQ(health->needsAttention(), c.attention);
        EXPECT_EQ(health->firewallAllowedValue(), c.firewall);
        EXPECT_EQ(health->ethernetStateValue(), c.ethernet);
        EXPECT_EQ(health->ethernetState().value("partiallyConfigured").toBool(), c.ethernet.partiallyConfigured());
        // The first refresh ran before the port was known; the next asks about the web server's port.
        EXPECT_EQ(script.lastPort, 0);
        // By now makeController has set the port to 8080, so this refresh passes it to the
        // firewall probe.
        await(health->refresh());
        EXPECT_EQ(script.lastPort, 8080);
    }
}

TEST(SetupHealth, ActionTextsByExitCode) {
    using Action = QCoro::Task<void> (SetupHealthController::*)();
    struct Case {
        Action action;
        int exitCode;
        QString finalLine;
    };
    const QString privateLabel = SetupHealthController::privateLabel;
    const QString firewallLabel = SetupHealthController::firewallLabel;
    // The action is a pointer to a member, so one loop runs both fixes through
    // ((*health).*c.action)(); each case gets its own controller.
    const Case cases[] = {
        {&SetupHealthController::setNetworkProfileToPrivate, 0, privateLabel + kDash + "done."},
        {&SetupHealthController::setNetworkProfileToPrivate, 126,
         privateLabel + kDash +
             "Elevated command exited with code 126. The change was not applied (the authentication prompt may "
             "have been cancelled)."},
        {&SetupHealthController::addAppToFirewall, 0, firewallLabel + kDash + "done."},
        {&SetupHealthController::addAppToFirewall, 1,
         firewallLabel + kDash + "Elevated command exited with code 1. Firewall rules were not added."},
    };
    for (const Case &c : cases) {
        Script script;
        script.exitCode = c.exitCode;
        auto health = makeController(script);
        SCOPED_TRACE(c.finalLine.toStdString());
        await(((*health).*c.action)());
        EXPECT_EQ(health->statusText(), c.finalLine);
        EXPECT_FALSE(health->isBusy());
        // One refresh from the constructor and one after the fix, whatever the exit code.
        EXPECT_EQ(script.refreshes, 2); // the refresh after the fix
    }
}

TEST(SetupHealth, BusyDuringAnActionAndASecondFixIsDropped) {
    Gate gate;
    Script script;
    script.fixGate = &gate;
    auto health = makeController(script);
    QSignalSpy busy(health.get(), &SetupHealthController::isBusyChanged);

    // Not awaited: the fix stops at the gate, which leaves the controller busy with the
    // in-progress line as its log.
    QCoro::Task<void> first = health->addAppToFirewall();
    EXPECT_TRUE(health->isBusy());
    const QString inProgress = SetupHealthController::firewallLabel + kInProgress;
    EXPECT_EQ(health->statusText(), inProgress);

    // The second fix changes nothing in the log, yet a refresh follows it.
    await(health->setNetworkProfileToPrivate());
    EXPECT_EQ(health->statusText(), inProgress);
    EXPECT_TRUE(health->isBusy());
    // fixes stays at 1, so the second action never reached fix(), while refreshes went from 1 to
    // 2.
    EXPECT_EQ(script.fixes, 1);
    EXPECT_EQ(script.refreshes, 2);

    gate.open();
    await(std::move(first));
    EXPECT_FALSE(health->isBusy());
    EXPECT_EQ(health->statusText(), SetupHealthController::firewallLabel + kDash + "done.");
    EXPECT_EQ(script.refreshes, 3);
    // One change to busy and one back; the dropped action changed neither.
    EXPECT_EQ(busy.count(), 2);
}

TEST(SetupHealth, ExceptionInAFixBecomesUnexpectedError) {
    Script script;
    script.throwInFix = true;
    auto health = makeController(script);
    // The thrown message follows "unexpected error:", and the controller still leaves busy and
    // refreshes afterwards.
    await(health->setNetworkProfileToPrivate());
    EXPECT_EQ(health->statusText(), SetupHealthController::privateLabel + kDash + "unexpected error: pkexec vanished");
    EXPECT_FALSE(health->isBusy());
    EXPECT_EQ(script.refreshes, 2);
}

TEST(SetupHealth, ProvisioningLog) {
    const QString label = SetupHealthController::provisioningLabel;
    const QString output = QStringLiteral("Wired adapter: eth1\n192.168.50.1/24 is up on eth1");
    struct Case {
        const char *what;
        int exitCode;
        std::optional<QString> scriptError;
        QString log;
        int fixes;
    };
    // A run logs three lines: the in-progress line, the script's output and the final line. A
    // missing script logs only the final line, since nothing ran.
    const Case cases[] = {
        {"success", 0, std::nullopt, label + kInProgress + "\n" + output + "\n" + label + kDash + "done.", 1},
        {"failure", 4, std::nullopt,
         label + kInProgress + "\n" + output + "\n" + label + kDash +
             "Provisioning script exited with code 4. See the log above for details.",
         1},
        {"missing script", 0, QStringLiteral("/opt/velloway/app_assets/scripts/provision-ethernet.sh is missing"),
         label + kDash +
             "Could not extract the provisioning script from the app bundle: "
             "/opt/velloway/app_assets/scripts/provision-ethernet.sh is missing",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Script script;
        script.provisioning.exitCode = c.exitCode;
        script.scriptError = c.scriptError;
        auto health = makeController(script);
        await(health->runEthernetProvisioning());
        EXPECT_EQ(health->statusText(), c.log);
        EXPECT_EQ(script.fixes, c.fixes);
        EXPECT_EQ(script.refreshes, 2);
        // The calls are checked only when the script ran: the program path from makeController,
        // the path from provisioningScript() and port 8080 as text.
        if (c.fixes) {
            EXPECT_EQ(script.provisioningCalls,
                      (QStringList{"/opt/velloway/velloway", "/opt/velloway/app_assets/scripts/provision-ethernet.sh",
                                   "8080"}));
        }
    }
}

TEST(SetupHealth, FailedRefreshIsLoggedAndKeepsWhatArrived) {
    // The firewall probe fails: the category already stored stays, the rest keep their old values.
    Script failing;
    failing.category = QStringLiteral("public");
    SetupHealthOperations broken = failing.operations();
    // Only the firewall probe is replaced; the profile probe still counts refreshes and answers
    // "public".
    broken.getFirewallStatus = [](int) -> QCoro::Task<std::optional<bool>> {
        throw std::runtime_error("probe crashed");
        // Never reached, but the co_return makes this lambda a coroutine returning a Task, so the
        // throw surfaces when the task is awaited rather than at the call.
        co_return std::nullopt;
    };
    // A non-default answer, so finding the default Ethernet state below shows that this answer was
    // not stored.
    broken.getEthernetSetupState = []() -> QCoro::Task<EthernetSetupState> {
        co_return EthernetSetupState{true, true, QStringLiteral("eth9")};
    };
    LogCapture log;
    auto second = await(SetupHealthController::create(broken));
    await(settled(*second));
    EXPECT_EQ(second->networkProfile(), QStringLiteral("public"));
    EXPECT_FALSE(second->firewallAllowed().isValid());
    EXPECT_EQ(second->ethernetStateValue(), EthernetSetupState());
    // The failure is reported only through the log, and the refresh flag still drops back
    // afterwards.
    EXPECT_TRUE(log.contains(QStringLiteral("SetupHealthController.refresh failed: probe crashed")));
    EXPECT_FALSE(second->isRefreshing());
}

TEST(SetupHealth, DisposedControllerStopsQuietly) {
    Gate gate;
    Script script;
    script.fixGate = &gate;
    auto health = makeController(script);
    // The fix waits at the gate while the controller is destroyed.
    QCoro::Task<void> running = health->addAppToFirewall();
    health.reset(); // the app goes away while the prompt is open
    gate.open();
    // The task still completes after the controller is gone, and refreshes stays at 1: no refresh
    // follows the fix.
    await(std::move(running));
    EXPECT_EQ(script.refreshes, 1);
}

// The controller over the real operations and the stand-in commands, as the page runs it.
TEST(SetupHealth, FirewallFixEndToEnd) {
    testing_support::TempHome home;
    InstalledScripts scripts;
    FakeCommands commands;
    commands.addFirewalld();
    RecordingElevator elevator;
    auto health = await(SetupHealthController::create());
    health->httpPort = [] { return 8080; };
    await(settled(*health));
    EXPECT_EQ(health->firewallAllowed(), QVariant(false));
    EXPECT_TRUE(health->needsAttention());

    await(health->addAppToFirewall());
    EXPECT_EQ(health->statusText(), SetupHealthController::firewallLabel + kDash + "done.");
    EXPECT_EQ(health->firewallAllowed(), QVariant(true));
    EXPECT_EQ(health->networkProfile(), QStringLiteral("unknown")); // no host channel here
    EXPECT_FALSE(health->needsAttention());
    // Exactly one elevated command ran; mid(1) skips its first element and leaves the fix's own
    // arguments.
    ASSERT_EQ(elevator.vectors.size(), 1);
    EXPECT_EQ(elevator.vectors.first().mid(1), (QStringList{"firewall", "8080"}));
}

// A fix whose installed script anyone but root could change is not run, and each action
// says so in its log; the refresh after it still runs.
TEST(SetupHealth, AnUnsafelyInstalledScriptIsRefusedByEveryAction) {
    testing_support::TempHome home;
    FakeCommands commands;
    commands.addFirewalld();
    RecordingElevator elevator;
    InstalledScripts scripts;
    // Mode 0775 lets the group write both scripts.
    for (const QString &name : {netsetup::kFixScript, netsetup::kProvisioningScript})
        ::chmod(QFile::encodeName(scripts.path(name)).constData(), 0775);
    auto health = await(SetupHealthController::create());
    health->httpPort = [] { return 8080; };
    await(settled(*health));

    const QString refused = QStringLiteral("Elevated command refused: the set-up script is not installed safely.");
    struct Case {
        QString label;
        QCoro::Task<void> (SetupHealthController::*action)();
    };
    const Case cases[] = {
        {SetupHealthController::privateLabel, &SetupHealthController::setNetworkProfileToPrivate},
        {SetupHealthController::firewallLabel, &SetupHealthController::addAppToFirewall},
        {SetupHealthController::provisioningLabel, &SetupHealthController::runEthernetProvisioning},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        await(((*health).*c.action)());
        EXPECT_EQ(health->statusText(), c.label + kDash + refused);
        EXPECT_FALSE(health->isBusy());
    }
    // Nothing reached the elevator, and provisioning wrote no autostart entry.
    EXPECT_TRUE(elevator.vectors.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(netsetup::autostartEntryPath()));
    // Still false: no fix ran, so the refreshes after the refusals read the firewall unchanged.
    EXPECT_EQ(health->firewallAllowed(), QVariant(false));
}
