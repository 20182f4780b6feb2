// The set-up help (quick start guide, firewall help, network diagnostics, manual device)
// through its backends over a started app scope: the rules as tables, the firewall's texts
// and commands against the network set-up tests' stand-in firewall-cmd, nmcli and ufw (the
// category read by the host's real network channel), the diagnostics report from snapshots,
// and the connection test against a capture app stand-in on loopback.
#include "network_pages.h"

#include "../devices/fake_capture_app.h"
#include "controllers/devices_controller.h"
#include "netsetup/netsetup_test_util.h"
#include "network_channel.h"
#include "services/network_profile.h"
#include "server/web_server_controller.h"
#include "ui/settings/devices_page_backend.h"
#include "ui/settings/firewall_help_dialog.h"
#include "ui/settings/manual_device_dialog.h"
#include "ui/settings/network_diagnostics_dialog.h"
#include "ui/settings/network_dialogs.h"
#include "ui/settings/quick_start_guide.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJSEngine>
#include <QProcess>

#include <gtest/gtest.h>

using namespace screens_test;
using testing_support::await;
using testing_support::waitUntil;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &value, std::ostream *os) { *os << '"' << value.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// No avahi may be reached from these tests (a running web server would announce itself on
// the machine's network).
struct NoSystemBus {
    QByteArray old = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    NoSystemBus() { qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + QDir::tempPath() + "/velloway-no-bus").toLocal8Bit()); }
    ~NoSystemBus() { qputenv("DBUS_SYSTEM_BUS_ADDRESS", old); }
};

// ---- Quick start guide ----

TEST(QuickStartSteps, ContinueBackFinishAndReview) {
    using quick_start::StepState;
    struct Case {
        const char *what;
        StepState state;
        double progress;
        QStringList dots;
    };
    const StepState start;
    const Case cases[] = {
        {"start", start, 0.25, {"current", "pending", "pending", "pending"}},
        {"back at step 1 stays", start.previous(), 0.25, {"current", "pending", "pending", "pending"}},
        {"continue twice", start.next().next(), 0.75, {"done", "done", "current", "pending"}},
        {"step 4", start.next().next().next(), 1.0, {"done", "done", "done", "current"}},
        {"back from 4", start.next().next().next().previous(), 0.75, {"done", "done", "current", "pending"}},
        {"review after finish", start.next().next().next().next().restarted(), 0.25,
         {"current", "pending", "pending", "pending"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.state.completed);
        EXPECT_DOUBLE_EQ(c.state.progress(), c.progress);
        EXPECT_EQ(c.state.dots(), c.dots);
    }
    const StepState finished = start.next().next().next().next();
    EXPECT_TRUE(finished.completed);
    EXPECT_EQ(finished.step, 4);
}

TEST(QuickStartSteps, DriverButtonsInTheirOrder) {
    QStringList labels;
    for (const quick_start::DriverLink &link : quick_start::driverLinks()) {
        labels << link.label();
        EXPECT_TRUE(AppScope::isWebAddress(link.defaultUrl)) << link.defaultUrl.toStdString();
    }
    EXPECT_EQ(labels, (QStringList{"DNP (USA)", "DNP (Europe)", "Fujifilm (USA)", "HiTi (Global)", "Sinfonia (USA)",
                                   "Citizen (Europe)", "Primera (Global)"}));
}

class QuickStart : public ::testing::Test {
protected:
    QList<QUrl> launched;
    bool launcherWorks = true;
    Station station{[this](AppScopeOptions &options) {
        options.launchUrl = [this](const QUrl &url) {
            launched << url;
            return launcherWorks;
        };
    }};
};

TEST_F(QuickStart, TheBackendFollowsThePagesCompletedWithoutMovingTheStep) {
    auto guide = showPage<QuickStartGuideBackend>(*station.scope);
    EXPECT_FALSE(guide->backEnabled());
    EXPECT_EQ(guide->nextLabel(), "Continue");
    guide->nextStep();
    guide->nextStep();
    EXPECT_EQ(guide->stepText(), "Step 3 of 4");

    guide->setCompletedInput(true); // the page turns the guide into its completed card
    EXPECT_TRUE(guide->completed());
    EXPECT_EQ(guide->step(), 3);
    guide->restartSetup(); // "Review steps"
    EXPECT_FALSE(guide->completed());
    EXPECT_EQ(guide->step(), 1);

    guide->nextStep();
    guide->nextStep();
    guide->nextStep();
    EXPECT_EQ(guide->nextLabel(), "Finish");
    EXPECT_TRUE(guide->backEnabled());
    guide->nextStep();
    EXPECT_TRUE(guide->completed());
}

TEST_F(QuickStart, OnlyALauncherErrorShowsANotice) {
    station.database().store("settings").put(quick_start::driverLinks().at(2).settingKey,
                                             "https://drivers.example/fujifilm-cups");
    station.database().store("settings").put(quick_start::trustHelpKey, "javascript:alert(1)");
    auto guide = showPage<QuickStartGuideBackend>(*station.scope);
    SnackBars snacks(*station.scope->notices());

    // A stored address replaces the built-in one; one that is not a web address does not.
    EXPECT_EQ(guide->driverLinks().at(2).toMap().value("url"), "https://drivers.example/fujifilm-cups");
    EXPECT_EQ(guide->trustHelpUrl(), quick_start::defaultTrustHelpUrl);

    guide->launchUrl(guide->driverLinks().at(2).toMap().value("url").toString());
    guide->launchUrl(guide->usbmuxdUrl());
    EXPECT_EQ(launched, (QList<QUrl>{QUrl("https://drivers.example/fujifilm-cups"), QUrl("https://libimobiledevice.org/")}));
    launcherWorks = false;
    guide->launchUrl(guide->trustHelpUrl());
    ASSERT_TRUE(waitUntil([&] { return !snacks.shown().isEmpty(); }));
    EXPECT_EQ(snacks.shown(), QStringList{"!Could not open link"});
    EXPECT_EQ(guide->step(), 1);
}

// ---- Firewall help ----

TEST(FirewallHelpTexts, StatusRows) {
    const struct {
        bool loading;
        QString category;
        QString status;
        QString tone;
    } cases[] = {
        {true, "public", "Checking...", "grey"}, // loading wins over any answer
        {false, "public", "PUBLIC NETWORK", "red"},
        {false, "private", "Private Network", "green"},
        {false, "domain", "Domain Network", "blue"},
        {false, "unknown", "Unknown", "grey"},
        {false, "", "Unknown", "grey"},
        {false, "Public", "Unknown", "grey"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.category.toStdString());
        const firewall_help::ProfileStatus status = firewall_help::profileStatus(c.loading, c.category);
        EXPECT_EQ(status.status, c.status);
        EXPECT_EQ(status.tone, c.tone);
    }
}

TEST(FirewallHelpTexts, TheWebPortIsNamedOnceBound) {
    using firewall_help::Firewall;
    QStringList titles;
    for (const auto &card : firewall_help::portCards(8080))
        titles << card.title + " " + card.protocol;
    EXPECT_EQ(titles, (QStringList{"Port 5353 UDP", "Port 6000 TCP", "Port 8080 TCP"}));
    EXPECT_EQ(firewall_help::portCards(std::nullopt).last().title, "Its web port");

    EXPECT_EQ(firewall_help::instructions(Firewall::firewalld, 8080).at(5), "Add port 8080 with protocol \"tcp\"");
    EXPECT_EQ(firewall_help::instructions(Firewall::ufw, 8080).at(7), "Add protocol \"TCP\" with port 8080");
    EXPECT_EQ(firewall_help::instructions(Firewall::ufw, std::nullopt).at(7), "Add protocol \"TCP\" with its web port");

    // Before the server has a port the commands leave it out; no outbound rule ever.
    EXPECT_EQ(firewall_help::commandLines(Firewall::firewalld, std::nullopt),
              (QStringList{"# Allow mDNS discovery", "sudo firewall-cmd --permanent --add-service=mdns", "",
                           "# Allow device communication", "sudo firewall-cmd --permanent --add-port=6000/tcp",
                           "sudo firewall-cmd --reload"}));
    EXPECT_EQ(firewall_help::commandLines(Firewall::ufw, std::nullopt).size(), 5);
    for (Firewall firewall : {Firewall::firewalld, Firewall::ufw})
        for (const QString &line : firewall_help::commandLines(firewall, 8080, {"home"}))
            EXPECT_FALSE(line.contains("out")) << line.toStdString();
}

// A command wider than its block goes on over further lines, broken only between words.
TEST(FirewallHelpTexts, ALongCommandBreaksOnlyBetweenWords) {
    const QString zones = "sudo firewall-cmd --permanent --zone=public --add-port=6000/tcp --add-port=8080/tcp";
    const QString ufw = "sudo ufw allow 8080/tcp comment 'Quillon Velloway (HTTP web server)'";
    const struct Case {
        const char *what;
        QString line;
        int columns;
        QStringList laidOut;
    } cases[] = {
        {"no width: as it is", zones, 0, {zones}},
        {"a line that fits", zones, 83, {zones}},
        {"one column short", zones, 82,
         {"sudo firewall-cmd --permanent --zone=public --add-port=6000/tcp \\", "    --add-port=8080/tcp"}},
        {"the width of the block at 1280 x 720", zones, 64,
         {"sudo firewall-cmd --permanent --zone=public \\", "    --add-port=6000/tcp --add-port=8080/tcp"}},
        {"narrow: a word a line", zones, 24,
         {"sudo firewall-cmd \\", "    --permanent \\", "    --zone=public \\", "    --add-port=6000/tcp \\",
          "    --add-port=8080/tcp"}},
        {"a quoted text stays whole", ufw, 40,
         {"sudo ufw allow 8080/tcp comment \\", "    'Quillon Velloway (HTTP web server)'"}},
        {"a comment is never broken", "# Allow device communication over the direct cable", 20,
         {"# Allow device communication over the direct cable"}},
        {"an empty line stays", "", 20, {""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(firewall_help::fitToColumns({c.line}, c.columns), c.laidOut);
    }
}

// What the operator pastes, laid out at any width, is what a shell runs: the same words of
// the same commands.
TEST(FirewallHelpTexts, AShellReadsTheLaidOutCommandsAsTheWholeOnes) {
    using firewall_help::Firewall;
    const auto run = [](const QStringList &lines) {
        QProcess shell;
        // Each command's words, one per line, instead of running it.
        shell.start("bash", {"-c", "sudo() { printf '<%s>' \"$@\"; echo; }\n" + lines.join('\n')});
        EXPECT_TRUE(shell.waitForFinished(10'000));
        return QString::fromUtf8(shell.readAllStandardOutput());
    };
    for (Firewall firewall : {Firewall::firewalld, Firewall::ufw}) {
        const QStringList lines = firewall_help::commandLines(firewall, 8080, {"public", "FedoraWorkstation"});
        const QString whole = run(lines);
        ASSERT_FALSE(whole.isEmpty());
        for (int columns : {80, 64, 48, 30, 12}) {
            SCOPED_TRACE(columns);
            EXPECT_EQ(run(firewall_help::fitToColumns(lines, columns)), whole);
        }
    }
}

// The firewall help over a station whose web server is bound to a free loopback port.
class FirewallHelp : public ::testing::Test {
protected:
    NoSystemBus noBus;
    netsetuptest::FakeCommands commands;
    QList<QPair<QString, QStringList>> started;
    QStringList startable;
    Station station{[this](AppScopeOptions &options) {
        options.webServer.ports = {testing_support::freeLoopbackPort()};
        options.webServer.assetsFolder = testing_support::sourcePath(QStringLiteral("app/assets"));
        options.startWebServer = true;
        options.startProgram = [this](const QString &program, const QStringList &arguments) {
            started.append({program, arguments});
            return startable.contains(program);
        };
    }};
    WebServerController &web = *qobject_cast<WebServerController *>(station.scope->webServerController());
    // The host's own network channel answers the category, as in the station.
    host::NetworkChannel channel;

    void SetUp() override {
        ASSERT_TRUE(waitUntil([&] { return web.isRunning.value(); }));
        channel.bind(MethodChannelRegistry::instance());
    }
    void TearDown() override {
        MethodChannelRegistry::instance().removeHandler(NetworkProfile::channelName);
        await(web.stop());
    }
    std::unique_ptr<FirewallHelpBackend> open() {
        auto dialog = showPage<FirewallHelpBackend>(*station.scope);
        await(dialog->loadFirewall());
        return dialog;
    }
    QString port() const { return QString::number(web.port.value()); }

    // nmcli with one active Wi-Fi connection whose zone is FAKE_DIR/zone; while
    // FAKE_DIR/hold exists, reading the zone waits.
    void addNetworkManager(const QByteArray &zone) {
        commands.touch("zone", zone);
        commands.add("nmcli", R"SH(
case "$*" in
  "-t -f UUID,DEVICE connection show --active") echo '0f1e2d3c-aaaa-bbbb-cccc-000000000001:wlan0' ;;
  "-t -f UUID,TYPE,DEVICE connection show --active") echo '0f1e2d3c-aaaa-bbbb-cccc-000000000001:802-11-wireless:wlan0' ;;
  "-g connection.zone connection show 0f1e2d3c-aaaa-bbbb-cccc-000000000001")
    while [ -f "$FAKE_DIR/hold" ]; do /bin/sleep 0.05; done
    cat "$FAKE_DIR/zone" ;;
  "connection modify 0f1e2d3c-aaaa-bbbb-cccc-000000000001 connection.zone "*) echo "$5" > "$FAKE_DIR/zone" ;;
  "device reapply wlan0") ;;
  *) exit 10 ;;
esac
)SH");
    }
};

TEST_F(FirewallHelp, WithoutNetworkManagerOrFirewalldTheZoneIsUnknown) {
    auto dialog = showPage<FirewallHelpBackend>(*station.scope);
    EXPECT_TRUE(dialog->loading());
    EXPECT_EQ(dialog->profile().value("status"), "Checking...");
    ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
    EXPECT_EQ(dialog->profile().value("status"), "Unknown");
    EXPECT_FALSE(dialog->isPublic());
}

TEST_F(FirewallHelp, PublicZoneUntilTheSetUpFixThenRefreshShowsPrivate) {
    netsetuptest::InstalledScripts scripts;
    netsetuptest::RecordingElevator elevator;
    addNetworkManager("public\n");
    auto dialog = showPage<FirewallHelpBackend>(*station.scope);
    ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
    EXPECT_EQ(dialog->profile().value("status"), "PUBLIC NETWORK");
    EXPECT_TRUE(dialog->isPublic());
    EXPECT_EQ(dialog->privateSteps().size(), 4);

    ASSERT_EQ(await(NetworkProfile::setToPrivate()), 0);
    EXPECT_EQ(commands.lines("zone"), QStringList{"home"});

    // While the answer is outstanding the section keeps the previous one.
    commands.touch("hold");
    int answers = 0;
    QObject::connect(dialog.get(), &FirewallHelpBackend::profileChanged, [&] { ++answers; });
    const auto zoneReads = [&] { return commands.callsOf("nmcli").filter("[connection.zone] [connection] [show]").size(); };
    const qsizetype before = zoneReads();
    dialog->refresh();
    ASSERT_TRUE(waitUntil([&] { return zoneReads() == before + 1; }));
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(dialog->profile().value("status"), "PUBLIC NETWORK");
    QFile::remove(commands.file("hold"));
    ASSERT_TRUE(waitUntil([&] { return answers == 1; }));
    EXPECT_EQ(dialog->profile().value("status"), "Private Network");
    EXPECT_FALSE(dialog->isPublic());
}

TEST_F(FirewallHelp, CopiedCommandsAreTheShownOnesForFirewalld) {
    commands.addFirewalld();
    auto dialog = open();
    SnackBars snacks(*station.scope->notices());
    dialog->copyCommands();
    const QString expected = "# Allow mDNS discovery\n"
                             "sudo firewall-cmd --permanent --zone=public --add-service=mdns\n"
                             "\n"
                             "# Allow device communication\n"
                             "sudo firewall-cmd --permanent --zone=public --add-port=6000/tcp --add-port=" + port() + "/tcp\n"
                             "sudo firewall-cmd --reload";
    EXPECT_EQ(dialog->commandText(), expected);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    ASSERT_TRUE(waitUntil([&] { return !snacks.shown().isEmpty(); }));
    EXPECT_EQ(snacks.shown(), QStringList{"Commands copied to clipboard"});
    EXPECT_EQ(dialog->instructions().first(), "Open Firewall (firewall-config)");
    EXPECT_EQ(dialog->portCards().last().toMap().value("title"), "Port " + port());
}

TEST_F(FirewallHelp, CopiedCommandsAreTheShownOnesForUfw) {
    commands.addUfw("Status: active\n");
    auto dialog = open();
    dialog->copyCommands();
    const QString expected = "# Allow mDNS discovery\n"
                             "sudo ufw allow 5353/udp comment 'Quillon Velloway (mDNS)'\n"
                             "\n"
                             "# Allow device communication\n"
                             "sudo ufw allow 6000/tcp comment 'Quillon Velloway (TCP)'\n"
                             "sudo ufw allow " + port() + "/tcp comment 'Quillon Velloway (HTTP)'";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    EXPECT_EQ(dialog->instructions().first(), "Open Firewall Configuration (gufw)");

    // A stopped server's port is not named any more.
    await(web.stop());
    EXPECT_FALSE(dialog->commandText().contains(port()));
    EXPECT_EQ(dialog->portCards().last().toMap().value("title"), "Its web port");
}

TEST_F(FirewallHelp, TheShownFirewalldCommandsLetTheStationIn) {
    commands.addFirewalld();
    const int httpPort = web.port.value();
    EXPECT_EQ(await(netsetup::firewallAllows(httpPort)), std::optional<bool>(false));
    auto dialog = open();
    // What the operator pastes into a root terminal (sudo is the terminal's business).
    for (const QString &line : dialog->commandText().split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QStringList argv = line.split(' ');
        ASSERT_EQ(argv.takeFirst(), "sudo");
        const netsetup::CommandResult run = await(netsetup::runCommand(argv));
        EXPECT_EQ(run.exitCode, 0) << line.toStdString() << run.output.toStdString();
    }
    EXPECT_EQ(await(netsetup::firewallAllows(httpPort)), std::optional<bool>(true));
}

TEST_F(FirewallHelp, WithTwoActiveZonesTheCommandsCoverEach) {
    commands.addFirewalld();
    // Wi-Fi in "public", the direct cable in "home".
    commands.touch("active-zones", "public\n  interfaces: wlan0\nhome\n  interfaces: eth1\n");
    const int httpPort = web.port.value();
    EXPECT_EQ(await(netsetup::firewallAllows(httpPort)), std::optional<bool>(false));
    auto dialog = open();
    EXPECT_EQ(dialog->commandText(),
              "# Allow mDNS discovery\n"
              "sudo firewall-cmd --permanent --zone=public --add-service=mdns\n"
              "sudo firewall-cmd --permanent --zone=home --add-service=mdns\n"
              "\n"
              "# Allow device communication\n"
              "sudo firewall-cmd --permanent --zone=public --add-port=6000/tcp --add-port=" + port() + "/tcp\n"
              "sudo firewall-cmd --permanent --zone=home --add-port=6000/tcp --add-port=" + port() + "/tcp\n"
              "sudo firewall-cmd --reload");
    for (const QString &line : dialog->commandText().split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QStringList argv = line.split(' ');
        ASSERT_EQ(argv.takeFirst(), "sudo");
        EXPECT_EQ(await(netsetup::runCommand(argv)).exitCode, 0) << line.toStdString();
    }
    EXPECT_EQ(await(netsetup::firewallAllows(httpPort)), std::optional<bool>(true));

    // A zone name that could pass for an option never goes into a command (the fix skips it).
    commands.touch("active-zones", "-x\n  sources: 10.0.0.0/8\nhome\n  interfaces: eth1\n");
    await(dialog->loadFirewall());
    EXPECT_FALSE(dialog->commandText().contains("-x")) << dialog->commandText().toStdString();
    EXPECT_TRUE(dialog->commandText().contains("--zone=home --add-service=mdns"));
}

TEST_F(FirewallHelp, OpenFirewallSettingsTriesFirewallConfigThenGufw) {
    auto dialog = open();
    const auto names = [&] {
        QStringList programs;
        for (const auto &[program, arguments] : std::exchange(started, {})) {
            EXPECT_TRUE(arguments.isEmpty());
            programs << program;
        }
        return programs;
    };
    startable = {"firewall-config"};
    dialog->openFirewallSettings();
    EXPECT_EQ(names(), QStringList{"firewall-config"});
    startable = {"gufw"};
    dialog->openFirewallSettings();
    EXPECT_EQ(names(), (QStringList{"firewall-config", "gufw"}));
    EXPECT_TRUE(station.scope->notices()->snackBar().isEmpty());
    // Neither is installed: the operator is told so.
    startable = {};
    testing_support::LogCapture log;
    dialog->openFirewallSettings();
    EXPECT_EQ(names(), (QStringList{"firewall-config", "gufw"}));
    EXPECT_EQ(station.scope->notices()->snackBar().value("message"), firewall_help::noSettingsProgramText);
    EXPECT_EQ(station.scope->notices()->snackBar().value("isError"), true);
    EXPECT_TRUE(log.contains("[network] No firewall settings program"));
}

// ---- Network diagnostics ----

Device device(const QString &name, const QString &host, DeviceConnection connection, bool linkLocal, int port = 6000) {
    Device d;
    d.id = host + "_" + QString::number(port);
    d.name = name;
    d.host = host;
    d.port = port;
    d.connection = connection;
    d.isLinkLocal = linkLocal;
    return d;
}

TEST(DiagnosticsReport, GoldenTexts) {
    const QDateTime now(QDate(2026, 3, 7), QTime(21, 4, 5));
    const QString platform = "linux Debian GNU/Linux 12 (bookworm)";
    const QString head = "=== Quillon Velloway Network Diagnostics ===\n"
                         "Generated: 2026-03-07 21:04:05\n"
                         "Platform: linux Debian GNU/Linux 12 (bookworm)\n"
                         "\n"
                         "--- Discovery Status ---\n";

    DiagnosticsSnapshot nothing;
    EXPECT_EQ(diagnostics::report(nothing, now, platform),
              head + "Last Discovery: Not yet run\n"
                     "Discovery Attempts: 0\n"
                     "Consecutive Failures: 0\n"
                     "Network Profile: Unknown\n"
                     "Avahi Available: true\n"
                     "\n"
                     "--- Network Interfaces ---\n"
                     "\n"
                     "--- Connected Devices ---\n");

    DiagnosticsSnapshot full;
    full.isBonjourAvailable = false;
    full.networkProfile = "public";
    full.lastDiscoveryTime = QDateTime(QDate(2026, 3, 7), QTime(9, 0, 1));
    full.discoveryAttempts = 12;
    full.consecutiveFailures = 0;
    full.lastError = "Exception: dns-sd exited with code 1";
    full.networkInterfaces = {{"eth0", {}, false, "Ethernet"},
                              {"enx00e04c", {"169.254.37.12", "fe80::1"}, true, "Ethernet"},
                              {"wlp2s0", {"192.168.1.20"}, false, "Wi-Fi"}};
    full.devices = {device("Booth iPad", "127.0.0.1", DeviceConnection::usb, true, 50123),
                    device("Roaming iPad", "169.254.37.1", DeviceConnection::wireless, true),
                    device("Gallery iPad", "192.168.1.44", DeviceConnection::wireless, false)};
    EXPECT_EQ(diagnostics::report(full, now, platform),
              head + "Last Discovery: 2026-03-07 09:00:01\n"
                     "Discovery Attempts: 12\n"
                     "Consecutive Failures: 0\n"
                     "Last Error: Exception: dns-sd exited with code 1\n"
                     "Network Profile: Public (may block device discovery)\n"
                     "Avahi Available: false\n"
                     "\n"
                     "--- Network Interfaces ---\n"
                     "eth0 (Ethernet)\n"
                     "enx00e04c (Ethernet) [Link-Local]\n"
                     "  - 169.254.37.12\n"
                     "  - fe80::1\n"
                     "wlp2s0 (Wi-Fi)\n"
                     "  - 192.168.1.20\n"
                     "\n"
                     "--- Connected Devices ---\n"
                     "Booth iPad (USB)\n"
                     "  - Host: 127.0.0.1:50123\n"
                     "Roaming iPad (Ethernet)\n"
                     "  - Host: 169.254.37.1:6000\n"
                     "Gallery iPad (Wi-Fi)\n"
                     "  - Host: 192.168.1.44:6000\n");
    // Reported, but not an error while no failure counts.
    EXPECT_FALSE(diagnostics::isErrorState(full.lastError, 0));
    EXPECT_TRUE(diagnostics::isErrorState(full.lastError, 1));
    EXPECT_FALSE(diagnostics::isErrorState(std::nullopt, 3));
    EXPECT_TRUE(diagnostics::platformText().startsWith("linux "));
}

TEST(DiagnosticsTips, FiveTipsNamingTheWebPortAndTheAvahiPackage) {
    const QVariantList tips = diagnostics::tips(8080, "https://packages.debian.org/bookworm/avahi-daemon");
    QStringList titles;
    for (const QVariant &tip : tips)
        titles << tip.toMap().value("title").toString();
    EXPECT_EQ(titles, (QStringList{"Avahi (mDNS)", "Firewall", "Network Type", "Direct Connection", "Manual Entry"}));
    EXPECT_EQ(tips.at(0).toMap().value("text"),
              "Avahi (mDNS) is required for automatic device discovery on Linux. Install and start avahi-daemon (sudo "
              "apt install avahi-daemon; see packages.debian.org/bookworm/avahi-daemon), then restart Velloway.");
    EXPECT_EQ(tips.at(1).toMap().value("text"), "Ensure UDP port 5353 (mDNS), TCP port 6000 and TCP port 8080 (web) "
                                                "are allowed. Click \"Firewall Help\" for detailed instructions.");
    EXPECT_TRUE(diagnostics::tips(std::nullopt, {}).at(1).toMap().value("text").toString().contains("and its web port are"));
}

class Diagnostics : public ::testing::Test {
protected:
    Station station{[](AppScopeOptions &options) {
        options.devices.autoStart = false;
        options.devices.usbLibrary.clear();
        options.devices.subnetScan = false;
        options.devices.listInterfaces = [] {
            return std::vector<DeviceNetworkInterface>{{"enx1", {"169.254.9.8"}, true, "Ethernet"}};
        };
    }};
    DevicesController &devices = *station.scope->devices();
};

TEST_F(Diagnostics, CopyPutsTheReportOnTheClipboardAndFirewallHelpFollows) {
    ManualClock clock(QDateTime(QDate(2026, 5, 1), QTime(12, 30, 0)));
    clock_now::set([&] { return clock.now(); });
    devices.add(device("Booth iPad", "10.0.0.9", DeviceConnection::wireless, false));
    await(devices.refreshNetworkInterfaces());
    auto dialog = showPage<NetworkDiagnosticsBackend>(*station.scope);
    SnackBars snacks(*station.scope->notices());

    dialog->copyDiagnostics();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              diagnostics::report(DiagnosticsSnapshot::of(devices), clock.now().toLocalTime()));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("enx1 (Ethernet) [Link-Local]\n  - 169.254.9.8\n"));
    ASSERT_TRUE(waitUntil([&] { return !snacks.shown().isEmpty(); }));
    EXPECT_EQ(snacks.shown(), QStringList{"Diagnostics copied to clipboard"});

    EXPECT_EQ(dialog->lastDiscoveryText(), "Not yet run");
    devices.lastError.set(QString("Browse failed"));
    EXPECT_FALSE(dialog->errorState());
    devices.consecutiveFailures.set(2);
    EXPECT_TRUE(dialog->errorState());

    station.dialogs().script(network_dialogs::firewallHelp, QVariant());
    dialog->openFirewallHelp();
    EXPECT_EQ(station.dialogs().opened(), QStringList{network_dialogs::firewallHelp});
}

// ---- Manual device ----

TEST(ManualDeviceAddress, ValidationAndParsing) {
    const struct {
        QString text;
        QString message; // "" for valid
        QString host;
        int port;
    } cases[] = {
        {"", "Please enter an IP address", "", 6000},
        {"192.168.1.100", "", "192.168.1.100", 6000},
        {"10.0.0.5:8080", "", "10.0.0.5", 8080},
        {"192.168.1.1:", "Invalid port number", "192.168.1.1", 6000},
        {"192.168.1.1:0", "Invalid port number", "192.168.1.1", 0},
        {"192.168.1.1:65536", "Invalid port number", "192.168.1.1", 65536},
        {"192.168.1.1:65535", "", "192.168.1.1", 65535},
        {"192.168.1", "Invalid IP address format", "192.168.1", 6000},
        {"abc", "Invalid IP address format", "abc", 6000},
        {"192.168.1.256", "Invalid IP address", "192.168.1.256", 6000},
        {"a.b.c.d", "Invalid IP address", "a.b.c.d", 6000},
        {"fe80::1", "Invalid port number", "fe80", 6000},
        {"1.2.3.4:80:90", "", "1.2.3.4", 80},
        {QStringLiteral("\uFF11.2.3.4"), "Invalid IP address", QStringLiteral("\uFF11.2.3.4"), 6000}, // full-width 1
        {QStringLiteral("1.2.3.4:\uFF18\uFF10"), "Invalid port number", "1.2.3.4", 6000},
        {" 1.2.3.4", "Invalid IP address", " 1.2.3.4", 6000}, // taken as typed
        {"1.2.3.4 ", "Invalid IP address", "1.2.3.4 ", 6000},
        {"+1.2.3.4", "Invalid IP address", "+1.2.3.4", 6000},
        {"1.2.3.4:+80", "Invalid port number", "1.2.3.4", 6000},
        {"1.2.3.4:99999999999", "Invalid port number", "1.2.3.4", 6000},
        // Resolvers read a part with a leading zero as octal: 192.168.001.010 would reach .8.
        {"01.002.3.4", "Invalid IP address", "01.002.3.4", 6000},
        {"192.168.001.010", "Invalid IP address", "192.168.001.010", 6000},
        {"127.0.0.010:6000", "Invalid IP address", "127.0.0.010", 6000},
        {"1.2.3.0004", "Invalid IP address", "1.2.3.0004", 6000},
        {"10.0.0.0", "", "10.0.0.0", 6000},
        {"0.0.0.0", "Invalid IP address", "0.0.0.0", 6000}, // this machine
        {"0.0.0.0:6000", "Invalid IP address", "0.0.0.0", 6000},
        {"1.2.3.", "Invalid IP address", "1.2.3.", 6000},
        {"1.2.3.4.", "Invalid IP address format", "1.2.3.4.", 6000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(manual_device::validateAddress(c.text).value_or(QString()), c.message);
        const auto [host, port] = manual_device::parseAddress(c.text);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

TEST(ManualDeviceAddress, DevicesFromTheAnswer) {
    const struct {
        QString host;
        int port;
        QString id;
        bool linkLocal;
    } cases[] = {
        {"192.168.1.100", 6000, "manual-192.168.1.100-6000", false},
        {"10.0.0.5", 8080, "manual-10.0.0.5-8080", false},
        {"169.254.10.20", 6000, "manual-169.254.10.20-6000", true},
    };
    for (const auto &c : cases) {
        const std::optional<Device> made = network_dialogs::manualDeviceFromAnswer(QVariantMap{{"host", c.host}, {"port", c.port}});
        ASSERT_TRUE(made);
        EXPECT_EQ(made->id, c.id);
        EXPECT_EQ(made->isLinkLocal, c.linkLocal);
        EXPECT_EQ(made->connection, DeviceConnection::wireless);
        EXPECT_FALSE(made->autoRemove);
    }
    // The dialog's answer as QML hands it back, a script value, reaches the reader plain.
    QJSEngine engine;
    const QJSValue scripted = engine.toScriptValue(QVariantMap{{"host", "10.0.0.5"}, {"port", 8080}});
    DialogService dialogs;
    QObject::connect(&dialogs, &DialogService::requested, [&](int id, const QString &, const QVariantMap &) {
        dialogs.complete(id, QVariant::fromValue(scripted));
    });
    const std::optional<Device> fromScript = await(network_dialogs::showManualDeviceDialog(dialogs));
    ASSERT_TRUE(fromScript);
    EXPECT_EQ(fromScript->id, "manual-10.0.0.5-8080");
}

TEST(ManualDeviceAddress, LinkLocalSuggestions) {
    const struct {
        const char *what;
        std::vector<DeviceNetworkInterface> interfaces;
        QStringList suggestions;
    } cases[] = {
        {"none", {}, {}},
        {"only routed adapters", {{"wlan0", {"192.168.1.20"}, false, "Wi-Fi"}}, {}},
        {"IPv6 link-local only", {{"eth0", {"fe80::1"}, true, "Ethernet"}}, {}},
        {"one direct cable", {{"eth1", {"fe80::2", "169.254.37.12"}, true, "Ethernet"}}, {"169.254.37.1"}},
        // a 169.254. address of an adapter not marked link-local is not offered
        {"two adapters, repeats kept",
         {{"eth1", {"169.254.37.12"}, true, "Ethernet"},
          {"wlan0", {"169.254.99.1"}, false, "Wi-Fi"},
          {"eth2", {"169.254.37.200", "169.254.1.5"}, true, "Ethernet"}},
         {"169.254.37.1", "169.254.37.1", "169.254.1.1"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(manual_device::suggestions(c.interfaces), c.suggestions) << c.what;
}

class ManualDevice : public ::testing::Test {
protected:
    std::vector<DeviceNetworkInterface> interfaces;
    Station station{[this](AppScopeOptions &options) {
        options.devices.autoStart = false;
        options.devices.usbLibrary.clear();
        options.devices.subnetScan = false;
        options.devices.listInterfaces = [this] { return interfaces; };
    }};
    std::unique_ptr<ManualDeviceBackend> dialog = showPage<ManualDeviceBackend>(*station.scope);
    devices_test::FakeCaptureApp app;

    QString at(int port) const { return QStringLiteral("127.0.0.1:%1").arg(port); }
};

TEST_F(ManualDevice, SuggestionsFollowTheAdapters) {
    EXPECT_TRUE(dialog->suggestions().isEmpty());
    interfaces = {{"eth1", {"169.254.37.12"}, true, "Ethernet"}};
    await(station.scope->devices()->refreshNetworkInterfaces());
    EXPECT_EQ(dialog->suggestions(), QStringList{"169.254.37.1"});
}

TEST_F(ManualDevice, ProbeAnswers) {
    ASSERT_TRUE(app.listening());
    await(dialog->probe(at(app.port())));
    EXPECT_TRUE(dialog->resultSuccess());
    EXPECT_EQ(dialog->resultMessage(), "Connection successful! Device found at 127.0.0.1:" + QString::number(app.port()));

    app.printConnectionStatus = 404;
    await(dialog->probe(at(app.port())));
    EXPECT_FALSE(dialog->resultSuccess());
    EXPECT_EQ(dialog->resultMessage(), "Device responded with error (404)");
    EXPECT_FALSE(dialog->testing());

    const quint16 closed = closedPort();
    await(dialog->probe(at(closed)));
    EXPECT_FALSE(dialog->resultSuccess());
    EXPECT_TRUE(dialog->resultMessage().startsWith("Could not connect: ")) << dialog->resultMessage().toStdString();
    EXPECT_FALSE(dialog->resultMessage().contains("Exception: "));
    EXPECT_TRUE(dialog->resultMessage().contains("refused", Qt::CaseInsensitive)) << dialog->resultMessage().toStdString();

    // An invalid field probes nothing and says why.
    await(dialog->probe("10.0.0"));
    EXPECT_EQ(dialog->validationMessage(), "Invalid IP address format");
    EXPECT_FALSE(dialog->testing());
}

TEST_F(ManualDevice, ADeviceThatNeverAnswersTimesOut) {
    devices_test::SilentPort silent;
    ASSERT_GT(silent.port(), 0);
    dialog->timeoutMs = 300;
    await(dialog->probe(at(silent.port())));
    EXPECT_EQ(dialog->resultMessage(), "Could not connect: Connection timed out");
    EXPECT_FALSE(dialog->resultSuccess());
}

TEST_F(ManualDevice, AddOrCloseDuringAProbe) {
    devices_test::SilentPort silent;
    dialog->timeoutMs = 300;
    // "Add Device" while the probe runs: the answer at once, the probe's end changes nothing.
    QCoro::Task<void> running = dialog->probe(at(silent.port()));
    EXPECT_TRUE(dialog->testing());
    const QVariant answer = dialog->submit("169.254.10.20");
    EXPECT_EQ(answer.toMap(), (QVariantMap{{"host", "169.254.10.20"}, {"port", 6000}}));
    EXPECT_FALSE(dialog->testing());
    await(std::move(running));
    EXPECT_EQ(dialog->resultMessage(), QString());

    // The dialog closes mid-probe: the probe ends on its own without touching it.
    QCoro::Task<void> orphan = dialog->probe(at(silent.port()));
    dialog.reset();
    await(std::move(orphan));

    // An invalid address closes nothing.
    auto again = showPage<ManualDeviceBackend>(*station.scope);
    EXPECT_FALSE(again->submit("192.168.1.1:0").isValid());
    EXPECT_EQ(again->validationMessage(), "Invalid port number");
}

TEST_F(ManualDevice, TheDevicesPageAddsAndEnablesTheAnsweredDevice) {
    auto page = showPage<DevicesPageBackend>(*station.scope);
    station.dialogs().script(network_dialogs::manualDevice, dialog->submit(at(app.port())));
    await(page->addManualFlow());
    const QString id = "manual-127.0.0.1-" + QString::number(app.port());
    ASSERT_TRUE(station.scope->devices()->deviceById(id));
    EXPECT_TRUE(station.scope->devices()->isEnabled(id));
}

TEST_F(ManualDevice, AHostAlreadyListedMovesToTheNewPortAndSaysSo) {
    DevicesController &devices = *station.scope->devices();
    // Found by discovery under its own name, on the capture app's usual port.
    Device found;
    found.id = "10.9.0.7_6000";
    found.name = "Booth iPad";
    found.host = "10.9.0.7";
    devices.add(found);
    auto page = showPage<DevicesPageBackend>(*station.scope);
    SnackBars snacks(*station.scope->notices());
    const auto addTyped = [&](const QString &typed) {
        station.dialogs().script(network_dialogs::manualDevice, dialog->submit(typed));
        await(page->addManualFlow());
    };
    const auto listed = [&] {
        QStringList all;
        for (const Device &d : devices.devices.value())
            all << QStringLiteral("%1 %2:%3 %4").arg(d.name, d.host).arg(d.port).arg(d.id);
        return all;
    };

    addTyped("10.9.0.7:8080");
    EXPECT_EQ(listed(), QStringList{"Booth iPad 10.9.0.7:8080 manual-10.9.0.7-8080"});
    EXPECT_TRUE(devices.isEnabled("manual-10.9.0.7-8080"));
    EXPECT_FALSE(devices.isEnabled("10.9.0.7_6000"));
    EXPECT_EQ(station.database().store(DevicesController::knownDevicesStore).get("10.9.0.7")->value("port", 0), 8080);
    ASSERT_TRUE(waitUntil([&] { return !snacks.shown().isEmpty(); }));
    EXPECT_EQ(snacks.shown(), QStringList{"10.9.0.7 now uses port 8080"});

    // The same address again changes nothing but says it is there, and switches it on.
    devices.setEnabled(devices.devices.value().front(), false, true);
    addTyped("10.9.0.7:8080");
    EXPECT_EQ(listed().size(), 1);
    EXPECT_TRUE(devices.isEnabled("manual-10.9.0.7-8080"));
    ASSERT_TRUE(waitUntil([&] { return snacks.shown().size() == 2; }));
    EXPECT_EQ(snacks.shown().last(), "10.9.0.7:8080 is already listed");

    // Another host is a device of its own.
    addTyped("10.9.0.8");
    EXPECT_EQ(listed().size(), 2);
    EXPECT_EQ(snacks.shown().size(), 2);
}

} // namespace
