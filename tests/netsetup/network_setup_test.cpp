// The network set-up operations on Linux: the firewall probe and fix against firewalld and
// ufw stand-ins that keep their rules, the category fix against an nmcli stand-in, the
// elevated vectors they run, and the direct Ethernet probe, provisioning and the primary
// address in a network namespace of the test's own with a veth pair as the wired link.
#include "netsetup_test_util.h"

#include "services/network_profile.h"
#include "platform/app_error.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

using namespace netsetuptest;
using testing_support::await;
using testing_support::LogCapture;
using testing_support::TempHome;

namespace {

const QByteArray kUfwActive = "Status: active\n"
                              "Logging: on (low)\n"
                              "Default: deny (incoming), allow (outgoing), disabled (routed)\n"
                              "New profiles: skip\n\n"
                              "To                         Action      From\n"
                              "--                         ------      ----\n"
                              "22/tcp                     ALLOW IN    Anywhere\n";

// The script as it sits in the source tree's assets, not the installed copy.
// ScriptsRefuseUnexpectedArguments runs it directly without elevation, and the ElevatedScripts
// test expects runElevated to refuse this very path.
QString fixScript() { return testing_support::sourcePath(QStringLiteral("app/assets/scripts/network-setup.sh")); }
// The provisioning script's source copy. Like fixScript(), it is only run directly, to check that
// it rejects arguments with exit code 2.
QString provisioningScript() {
    return testing_support::sourcePath(QStringLiteral("app/assets/scripts/provision-ethernet.sh"));
}

// No element of an elevated vector is a shell: the first names one of our installed scripts.
void expectNoShellLine(const QStringList &argv, const QString &scriptsFolder) {
    // argv.first() below needs a non-empty list. A failing ASSERT here returns from this helper
    // only, and the calling test goes on.
    ASSERT_FALSE(argv.isEmpty());
    // fileName() strips the folder, so "/bin/sh" and "sh" both compare as "sh".
    const QString program = QFileInfo(argv.first()).fileName();
    // env is listed with the shells because it starts whatever program follows it.
    for (const char *shell : {"sh", "bash", "dash", "env"})
        EXPECT_NE(program, QLatin1String(shell)) << argv.join(u' ').toStdString();
    // A "-c" anywhere in the vector would hand an inline command to a shell.
    EXPECT_FALSE(argv.contains(QStringLiteral("-c"))) << argv.join(u' ').toStdString();
    // The prefix includes the trailing slash, so a sibling folder whose name merely begins with
    // the same text does not pass. For example, ".../libexec/x2/a.sh" fails against the folder
    // ".../libexec/x".
    EXPECT_TRUE(argv.first().startsWith(scriptsFolder + QLatin1Char('/'))) << argv.first().toStdString();
}

// Members are built in declaration order and destroyed in reverse. The temporary home comes first,
// then the installed scripts and their elevation places, then the fake PATH, and last the
// recording elevator. The elevator is therefore the first thing removed when a test ends. Each
// test gets fresh instances of all four.
class NetworkSetup : public ::testing::Test {
protected:
    TempHome home;
    InstalledScripts scripts;
    FakeCommands commands;
    RecordingElevator elevator;
};

} // namespace

// The expected truth table for portListCovers. An entry matches on the exact port and protocol, or
// on a range written with "-" or ":", or on a comma list. A bare port covers both protocols. Any
// matching entry in the list suffices, an empty list covers nothing, and names such as "OpenSSH"
// are not resolved to ports.
TEST(NetworkSetupParsing, PortSpecsCoverRules) {
    using netsetup::PortRule;
    struct Case {
        QStringList entries;
        PortRule rule;
        bool covered;
    };
    // "6001-7000/tcp" against 6000 is false because the range starts one above the port; "80/tcp"
    // fails against 8080 because the port must match whole, not by prefix.
    const Case cases[] = {
        {{"8080/tcp"}, {8080, "tcp"}, true},
        {{"8080/udp"}, {8080, "tcp"}, false},
        {{"80/tcp"}, {8080, "tcp"}, false},
        {{"5000-7000/tcp"}, {6000, "tcp"}, true},
        {{"6001-7000/tcp"}, {6000, "tcp"}, false},
        {{"6000"}, {6000, "tcp"}, true},            // ufw: both protocols
        {{"6000"}, {5353, "udp"}, false},
        {{"5000:7000/udp"}, {5353, "udp"}, true},   // ufw ranges
        {{"80,443,6000/tcp"}, {6000, "tcp"}, true}, // ufw lists
        {{"22/tcp", "5353/udp"}, {5353, "udp"}, true},
        {{}, {5353, "udp"}, false},
        {{"OpenSSH"}, {22, "tcp"}, false},          // an application profile is not read
    };
    // The failure message prints the entries and the port, so a failing row can be told apart from
    // the others.
    for (const Case &c : cases)
        EXPECT_EQ(netsetup::portListCovers(c.entries, c.rule), c.covered)
            << c.entries.join(u',').toStdString() << " " << c.rule.port;
}

// parseZoneListing splits the "services:" and "ports:" lines on spaces. The target line only
// decides acceptsAll, which is false here for "default".
TEST(NetworkSetupParsing, FirewalldListings) {
    const netsetup::ZoneInfo zone = netsetup::parseZoneListing(QStringLiteral("public (active)\n"
                                                                             "  target: default\n"
                                                                             "  interfaces: eth0 wlan0\n"
                                                                             "  services: dhcpv6-client mdns ssh\n"
                                                                             "  ports: 8080/tcp 6000-6001/tcp\n"
                                                                             "  forward-ports: \n"));
    EXPECT_FALSE(zone.acceptsAll);
    EXPECT_EQ(zone.services, (QStringList{"dhcpv6-client", "mdns", "ssh"}));
    EXPECT_EQ(zone.ports, (QStringList{"8080/tcp", "6000-6001/tcp"}));
    // A target of ACCEPT sets acceptsAll even though the ports line is empty.
    EXPECT_TRUE(netsetup::parseZoneListing(QStringLiteral("trusted\n  target: ACCEPT\n  ports: \n")).acceptsAll);

    // Unindented lines are zone names, with a trailing "(default)" dropped. Indented "interfaces:"
    // and "sources:" lines are skipped, so "public (default)" yields "public".
    EXPECT_EQ(netsetup::parseActiveZones(QStringLiteral("home\n  interfaces: veth0\npublic (default)\n  interfaces: "
                                                        "eth0\n  sources: 10.0.0.0/8\n")),
              (QStringList{"home", "public"}));
    // Empty output gives no zones rather than a default one.
    EXPECT_TRUE(netsetup::parseActiveZones(QString()).isEmpty());
}

// ufwAllows gives a tri-state answer. It is true when ufw is inactive or allows incoming traffic
// by default. It is false when any station rule lacks an ALLOW IN line. It is nullopt when the
// text is not a status at all.
TEST(NetworkSetupParsing, UfwStatus) {
    // The station rules for web port 8080; the firewall tests below show them as 8080/tcp,
    // 5353/udp and 6000/tcp.
    const auto rules = netsetup::stationRules(8080);
    struct Case {
        const char *what;
        QByteArray status;
        std::optional<bool> allowed;
    };
    // In "all three", the bare "6000" covers 6000/tcp, and the extra "(v6)" line changes nothing.
    // An ALLOW OUT or DENY line for 8080 does not count as allowing it.
    const Case cases[] = {
        {"inactive", "Status: inactive\n", true},
        {"active, only ssh", kUfwActive, false},
        {"active, all three", kUfwActive + "8080/tcp ALLOW IN Anywhere\n5353/udp ALLOW IN Anywhere\n"
                                           "6000 ALLOW IN Anywhere\n8080/tcp (v6) ALLOW IN Anywhere (v6)\n",
         true},
        {"outgoing only", kUfwActive + "8080/tcp ALLOW OUT Anywhere\n5353/udp ALLOW IN Anywhere\n"
                                       "6000 ALLOW IN Anywhere\n",
         false},
        {"denied", kUfwActive + "8080/tcp DENY IN Anywhere\n5353/udp ALLOW IN Anywhere\n6000 ALLOW IN Anywhere\n",
         false},
        {"incoming allowed by default",
         "Status: active\nDefault: allow (incoming), allow (outgoing), disabled (routed)\n", true},
        {"not readable", "ERROR: You need to be root to run this script\n", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(netsetup::ufwAllows(QString::fromUtf8(c.status), rules), c.allowed) << c.what;
}

TEST_F(NetworkSetup, FirewalldBlockedUntilTheFixAddsTheRules) {
    commands.addFirewalld();
    EXPECT_EQ(await(NetworkProfile::getFirewallStatus(8080)), std::optional<bool>(false));

    // The result is the script's exit code, which is 0 here.
    EXPECT_EQ(await(NetworkProfile::addAppToFirewall(8080)), 0);
    ASSERT_EQ(elevator.vectors.size(), 1);
    // A single elevated run, with the installed copy's absolute path, the action, and the port as
    // a decimal string.
    EXPECT_EQ(elevator.vectors.first(), (QStringList{scripts.fix(), "firewall", "8080"}));
    expectNoShellLine(elevator.vectors.first(), scripts.folder());
    // Runtime and permanent rules, in the active zone.
    const QStringList wanted{"8080/tcp", "5353/udp", "6000/tcp"};
    EXPECT_EQ(commands.lines("ports-public"), wanted);
    EXPECT_EQ(commands.lines("ports-perm-public"), wanted);
    EXPECT_TRUE(commands.calls().contains(
        "firewall-cmd [--permanent] [--zone=public] [--add-port=8080/tcp] [--add-port=5353/udp] [--add-port=6000/tcp]"));

    // The probe reads the runtime list through --list-all, so the rules just added now count.
    EXPECT_EQ(await(NetworkProfile::getFirewallStatus(8080)), std::optional<bool>(true));
    // Another port is not covered by these rules.
    EXPECT_EQ(await(NetworkProfile::getFirewallStatus(9090)), std::optional<bool>(false));
}

TEST_F(NetworkSetup, FirewalldZonesAndServicesCount) {
    commands.addFirewalld();
    // Two active zones: both must let the ports in.
    commands.touch("active-zones", "home\n  interfaces: veth0\npublic\n  interfaces: eth0\n");
    commands.touch("ports-public", "8080/tcp\n6000/tcp\n");
    commands.touch("services-public", "mdns ssh");
    commands.touch("ports-home", "8080/tcp\n");
    // public covers 8080 and 6000 by port and 5353 through mdns. home lists only 8080/tcp, so the
    // zones together do not pass.
    EXPECT_EQ(await(NetworkProfile::getFirewallStatus(8080)), std::optional<bool>(false)); // home lacks 5353 and 6000
    // A target of ACCEPT makes home take every port, so only public still has to cover the rules,
    // and it does.
    commands.touch("target-home", "ACCEPT");
    EXPECT_EQ(await(NetworkProfile::getFirewallStatus(8080)), std::optional<bool>(true));
    // Without a bound web port only mDNS and the capture port count.
    commands.touch("ports-public", "6000/tcp\n");
    // Port 0 means no web port, so only 5353/udp (via mdns) and 6000/tcp are needed, and public
    // has both. With 8080 the answer is false again because public no longer lists 8080/tcp.
    EXPECT_EQ(await(NetworkProfile::getFirewallStatus(0)), std::optional<bool>(true));
    EXPECT_EQ(await(NetworkProfile::getFirewallStatus(8080)), std::optional<bool>(false));

    // The fix goes to every active zone.
    EXPECT_EQ(await(NetworkProfile::addAppToFirewall(8080)), 0);
    EXPECT_EQ(commands.lines("ports-perm-home"), (QStringList{"8080/tcp", "5353/udp", "6000/tcp"}));
    EXPECT_EQ(commands.lines("ports-perm-public"), (QStringList{"8080/tcp", "5353/udp", "6000/tcp"}));
}

// The firewall-fails file makes every --add-port call exit 13.
TEST_F(NetworkSetup, FirewallFixFailureIsItsExitCode) {
    commands.addFirewalld();
    commands.touch("firewall-fails");
    EXPECT_EQ(await(NetworkProfile::addAppToFirewall(8080)), 1);
    // Nothing was written, so the probe still sees the ports as blocked.
    EXPECT_EQ(await(NetworkProfile::getFirewallStatus(8080)), std::optional<bool>(false));

    // A dismissed prompt: pkexec's own exit code comes back unchanged.
    elevator.answer = netsetup::CommandResult{126, QString(), true};
    // With answer set, the elevator returns it without running anything, and both operations pass
    // 126 through to the caller.
    EXPECT_EQ(await(NetworkProfile::addAppToFirewall(8080)), 126);
    EXPECT_EQ(await(NetworkProfile::setToPrivate()), 126);
}

TEST_F(NetworkSetup, UfwWhenFirewalldDoesNotRun) {
    commands.addFirewalld();
    QFile::remove(commands.file("firewalld-running"));
    commands.addUfw(kUfwActive);
    EXPECT_EQ(await(NetworkProfile::getFirewallStatus(80)), std::optional<bool>(false));

    EXPECT_EQ(await(NetworkProfile::addAppToFirewall(80)), 0);
    // One `ufw allow` call per rule, with web port 80 first, then 5353/udp and 6000/tcp.
    EXPECT_EQ(commands.callsOf("ufw").filter("[allow]"),
              (QStringList{"ufw [allow] [80/tcp]", "ufw [allow] [5353/udp]", "ufw [allow] [6000/tcp]"}));
    // firewall-cmd was never asked to add a port while firewalld was stopped.
    EXPECT_TRUE(commands.calls().filter("--add-port").isEmpty()); // firewalld left alone
    EXPECT_EQ(await(NetworkProfile::getFirewallStatus(80)), std::optional<bool>(true));
}

// With no firewall-cmd or ufw on PATH, the probe answers nullopt (unknown), never false.
TEST_F(NetworkSetup, NoFirewallManagerIsUnknown) {
    // Nothing on PATH; then firewalld installed but stopped, and no ufw.
    EXPECT_EQ(await(NetworkProfile::getFirewallStatus(8080)), std::nullopt);
    commands.addFirewalld();
    QFile::remove(commands.file("firewalld-running"));
    // A stopped firewalld with no ufw is still unknown, not blocked.
    EXPECT_EQ(await(NetworkProfile::getFirewallStatus(8080)), std::nullopt);
    // The fix has nothing to change and says so in its exit code.
    EXPECT_EQ(await(NetworkProfile::addAppToFirewall(8080)), 3);
}

TEST_F(NetworkSetup, PrivateMovesActiveConnectionsToHome) {
    commands.add("nmcli", R"SH(
case "$*" in
  "-t -f UUID,TYPE,DEVICE connection show --active")
    printf '0f1e2d3c-aaaa-bbbb-cccc-000000000001:802-3-ethernet:eth0\n'
    printf '0f1e2d3c-aaaa-bbbb-cccc-000000000002:loopback:lo\n'
    printf '0f1e2d3c-aaaa-bbbb-cccc-000000000003:802-11-wireless:wlan0\n' ;;
  "connection modify "*" connection.zone home") ;;
  "device reapply "*) ;;
  *) exit 10 ;;
esac
)SH");
    // The firewall is not touched here. Only NetworkManager's connection zones change.
    EXPECT_EQ(await(NetworkProfile::setToPrivate()), 0);
    ASSERT_EQ(elevator.vectors.size(), 1);
    // The private action takes no further argument in the elevated vector.
    EXPECT_EQ(elevator.vectors.first(), (QStringList{scripts.fix(), "private"}));
    expectNoShellLine(elevator.vectors.first(), scripts.folder());
    const QStringList modified = commands.callsOf("nmcli").filter("[modify]");
    // Only the ethernet and wireless connections are moved to home, in listing order; the loopback
    // connection is skipped.
    EXPECT_EQ(modified,
              (QStringList{"nmcli [connection] [modify] [0f1e2d3c-aaaa-bbbb-cccc-000000000001] [connection.zone] [home]",
                           "nmcli [connection] [modify] [0f1e2d3c-aaaa-bbbb-cccc-000000000003] [connection.zone] [home]"}));
    // Each moved connection's device is reapplied, by device name rather than by UUID.
    EXPECT_EQ(commands.callsOf("nmcli").filter("[reapply]"),
              (QStringList{"nmcli [device] [reapply] [eth0]", "nmcli [device] [reapply] [wlan0]"}));
}

// Every vector here must be refused with exit code 2 before anything is changed. The refused
// inputs include ports outside 1 to 65535 and a zero-led number too long for any port. Also
// refused are a value with a space, an option-like value, an extra argument, an argument to
// private, and an unknown or missing action. On the provisioning side, a port with ";", a missing
// value, and --ifname are refused too.
TEST_F(NetworkSetup, ScriptsRefuseUnexpectedArguments) {
    commands.addFirewalld();
    const QList<QStringList> cases = {
        {fixScript(), "firewall", "0"},
        {fixScript(), "firewall", "65536"},
        {fixScript(), "firewall", "099999999999999999999"},
        {fixScript(), "firewall", "80 81"},
        {fixScript(), "firewall", "--add-port=1/tcp"},
        {fixScript(), "firewall", "8080", "extra"},
        {fixScript(), "private", "eth0"},
        {fixScript(), "reload"},
        {fixScript()},
        {provisioningScript(), "--http-port", "8080;reboot"},
        {provisioningScript(), "--http-port"},
        {provisioningScript(), "--ifname", "eth0"},
    };
    for (const QStringList &argv : cases) {
        // The source copies are run directly, with no elevation, because only the argument checks
        // are under test.
        const netsetup::CommandResult result = await(netsetup::runCommand(argv));
        EXPECT_EQ(result.exitCode, 2) << argv.join(u' ').toStdString();
    }
    EXPECT_TRUE(commands.calls().filter("--add-port").isEmpty());
    EXPECT_TRUE(commands.callsOf("nmcli").isEmpty());
}

TEST_F(NetworkSetup, PrivateWithoutNetworkManagerOrFirewalldFails) {
    // Without nmcli and firewall-cmd on PATH, the private action has nothing to change and exits
    // with 3.
    EXPECT_EQ(await(NetworkProfile::setToPrivate()), 3);
}

TEST_F(NetworkSetup, MissingScriptOrPkexecGoesToTheCaller) {
    {
        // With no elevator set, the real elevation path is used. Its pkexec is the "no-pkexec"
        // file that InstalledScripts names, which does not exist. The failure to start it reaches
        // the caller as AppError rather than as an exit code.
        netsetup::setElevator({}); // the real path: a pkexec that is not there
        EXPECT_THROW(await(NetworkProfile::setToPrivate()), AppError);
    }
    // Once the installed copy is gone, UnsafeScriptError is thrown before anything runs.
    QFile::remove(scripts.fix());
    EXPECT_THROW(await(NetworkProfile::addAppToFirewall(8080)), netsetup::UnsafeScriptError);
}

// A fix runs as root only the installed copy, and only while nobody but its owner (root)
// can change it or a folder above it; pkexec is run by its own path, never found on PATH,
// and the copy in the station's assets (the operator's own files) is never run.
TEST(ElevatedScripts, OnlyAnUntouchableInstalledCopyRunsThroughPkexecByItsPath) {
    // This test has no fixture, so it builds its own home, fake PATH and log capture.
    TempHome home;
    FakeCommands commands;
    // A pkexec is put on PATH only so the last check can show it was never called.
    commands.add(QStringLiteral("pkexec"), "exit 0\n"); // a pkexec on PATH: never used
    LogCapture log;
    // Without the test's places: the fixed folder, whatever the environment says.
    const QByteArray assetsDir = qgetenv("VELLOWAY_ASSETS_DIR");
    // The assets folder points at the source tree, yet installedScript must still name the fixed
    // installation path.
    qputenv("VELLOWAY_ASSETS_DIR", testing_support::sourcePath(QStringLiteral("app/assets")).toLocal8Bit());
    // installedScript either returns that path, or, when the file there fails its checks (for
    // example, when it is not installed on this machine), it throws and logs why. Both outcomes
    // are accepted.
    try {
        EXPECT_EQ(netsetup::installedScript(netsetup::kFixScript),
                  QStringLiteral("/usr/local/libexec/velloway/network-setup.sh"));
    } catch (const netsetup::UnsafeScriptError &) {
        EXPECT_TRUE(log.contains(QStringLiteral("[network] Not running /usr/local/libexec/velloway/network-setup.sh as root")));
    }
    // isNull() tells an unset variable from an empty one, so the environment is restored exactly
    // as it was.
    if (assetsDir.isNull())
        qunsetenv("VELLOWAY_ASSETS_DIR");
    else
        qputenv("VELLOWAY_ASSETS_DIR", assetsDir);

    // chmodded reports whether chmod succeeded, so a case that cannot be prepared is skipped.
    auto chmodded = [](const QString &path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode) == 0; };
    struct Case {
        const char *what;
        std::function<bool(InstalledScripts &)> spoil; // false: cannot be made on this machine
        const char *reason;                            // in the log line; empty: the script runs
    };
    // Each case spoils a fresh installed copy and names the text its log line must contain. In the
    // modes, 0775 adds group write and 0757 adds write for others. Spoiling libexec shows the
    // check walks up past the script's own folder to the test's root.
    const Case cases[] = {
        {"as installed", [](InstalledScripts &) { return true; }, ""},
        {"writable by its group", [&](InstalledScripts &s) { return chmodded(s.fix(), 0775); },
         "network-setup.sh can be written by group or others"},
        {"writable by others", [&](InstalledScripts &s) { return chmodded(s.fix(), 0757); },
         "network-setup.sh can be written by group or others"},
        {"its folder writable by others", [&](InstalledScripts &s) { return chmodded(s.folder(), 0777); },
         "velloway can be written by group or others"},
        {"a folder above writable by its group", [&](InstalledScripts &s) { return chmodded(s.root() + "/libexec", 0775); },
         "libexec can be written by group or others"},
        {"owned by another user",
         [](InstalledScripts &s) { return ::lchown(QFile::encodeName(s.fix()).constData(), ::geteuid() + 1, ::getegid()) == 0; },
         "network-setup.sh is owned by user"},
        {"a link to a copy elsewhere",
         [](InstalledScripts &s) {
             // The copy is moved out of the folder, and a symbolic link takes its place under the
             // same name.
             return QFile::rename(s.fix(), s.root() + "/elsewhere.sh") && QFile::link(s.root() + "/elsewhere.sh", s.fix());
         },
         "network-setup.sh is a symbolic link"},
        {"not executable", [&](InstalledScripts &s) { return chmodded(s.fix(), 0644); }, "is not an executable file"},
        {"missing", [](InstalledScripts &s) { return QFile::remove(s.fix()); }, "No such file or directory"},
    };
    // Each case builds a fresh InstalledScripts, so one case's spoiling never carries into the
    // next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstalledScripts scripts;
        commands.add(QStringLiteral("recorded-pkexec"), "exit 0\n");
        // Elevation uses this program by absolute path, so the pkexec on PATH stays unused.
        scripts.setPkexec(commands.file(QStringLiteral("recorded-pkexec")));
        // A spoiling step that fails is skipped; only changing the owner needs root.
        if (!c.spoil(scripts))
            continue; // changing the owner needs root
        // The log is cleared so that only this case's lines are matched.
        log.clear();
        // The calls file accumulates across cases, so only calls made after this count belong to
        // this case.
        const qsizetype before = commands.callsOf(QStringLiteral("recorded-pkexec")).size();
        // An empty reason, whose first character is the terminating zero, marks the case in which
        // the script is expected to run.
        if (*c.reason) {
            EXPECT_THROW(await(NetworkProfile::addAppToFirewall(8080)), netsetup::UnsafeScriptError);
            // An unchanged count shows the recorded pkexec was never started.
            EXPECT_EQ(commands.callsOf(QStringLiteral("recorded-pkexec")).size(), before);
            EXPECT_TRUE(log.contains(QStringLiteral("[network] Not running %1 as root: ").arg(scripts.fix())));
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.reason))) << log.lines().join(u'\n').toStdString();
        } else {
            EXPECT_EQ(await(NetworkProfile::addAppToFirewall(8080)), 0);
            // value(before) picks the first call made in this case. pkexec receives the installed
            // script's absolute path as its first argument, followed by the script's own
            // arguments.
            EXPECT_EQ(commands.callsOf(QStringLiteral("recorded-pkexec")).value(before),
                      "recorded-pkexec [" + scripts.fix() + "] [firewall] [8080]");
        }
    }
    // Only installed scripts run, whatever path a caller hands in.
    InstalledScripts scripts;
    // All three paths are refused. The first is a copy outside the folder. The second is a path
    // with "..", refused even though it leads back to the installed copy itself. The third is the
    // source copy in the assets.
    for (const QString &path : {scripts.root() + "/network-setup.sh", scripts.folder() + "/../velloway/network-setup.sh",
                                testing_support::sourcePath(QStringLiteral("app/assets/scripts/network-setup.sh"))})
        EXPECT_THROW(await(netsetup::runElevated({path, QStringLiteral("private")})), netsetup::UnsafeScriptError)
            << path.toStdString();
    // The pkexec found on PATH was never called in any case.
    EXPECT_TRUE(commands.callsOf(QStringLiteral("pkexec")).isEmpty());
}

TEST_F(NetworkSetup, NetworkSettingsProgramByPreference) {
    // Started without waiting: the call is in the record once the program has run.
    auto recorded = [this](const QString &line) {
        // The program is started without waiting, so the test polls the calls file until the
        // expected line shows up.
        return testing_support::waitUntil([&] { return commands.calls().contains(line); });
    };
    // An empty name means neither program was found on PATH.
    EXPECT_EQ(netsetup::openNetworkSettings(), QString()); // neither installed
    commands.add("gnome-control-center", "");
    // gnome-control-center is started with the single argument "network".
    EXPECT_EQ(netsetup::openNetworkSettings(), "gnome-control-center");
    EXPECT_TRUE(recorded("gnome-control-center [network]"));
    commands.add("nm-connection-editor", "");
    // Once both programs are present, nm-connection-editor is chosen, and it is started with no
    // arguments.
    EXPECT_EQ(netsetup::openNetworkSettings(), "nm-connection-editor");
    EXPECT_TRUE(recorded("nm-connection-editor"));
}

TEST(NetworkProfileTexts, Descriptions) {
    // The category match is exact and case-sensitive: "Public" and the empty string both give
    // "Unknown".
    const char *cases[][2] = {{"public", "Public (may block device discovery)"},
                              {"private", "Private (device discovery enabled)"},
                              {"domain", "Domain (corporate network)"},
                              {"unknown", "Unknown"},
                              {"Public", "Unknown"},
                              {"", "Unknown"}};
    for (const auto &[category, text] : cases)
        EXPECT_EQ(NetworkProfile::getProfileDescription(QString::fromUtf8(category)), QString::fromUtf8(text))
            << category;
}

TEST(Autostart, EntryQuotesTheProgramPath) {
    TempHome home;
    struct Case {
        const char *path;
        const char *exec;
    };
    const Case cases[] = {
        {"/opt/velloway/velloway", R"(Exec="/opt/velloway/velloway")"},
        {"/home/op/My Apps/velloway", R"(Exec="/home/op/My Apps/velloway")"},
        {R"(/tmp/a"b$c`d\e%f/velloway)", R"(Exec="/tmp/a\\"b\\$c\\`d\\\\e%%f/velloway")"},
    };
    for (const Case &c : cases) {
        const QString entry = QString::fromUtf8(netsetup::autostartEntry(QString::fromUtf8(c.path)));
        EXPECT_TRUE(entry.split('\n').contains(QString::fromUtf8(c.exec))) << entry.toStdString();
    }
    // The entry lives under the temporary home's .config/autostart folder.
    EXPECT_EQ(netsetup::autostartEntryPath(), home.path() + "/.config/autostart/QuillonVellowayAutoStart.desktop");
    // A relative path is refused with std::runtime_error.
    EXPECT_THROW(netsetup::writeAutostartEntry("relative/velloway"), std::runtime_error);
    // A path containing a newline is refused, since it would start a new line in the entry.
    EXPECT_THROW(netsetup::writeAutostartEntry("/opt/velloway\n[Desktop Entry]"), std::runtime_error);
    // Neither refused call left a file behind.
    EXPECT_FALSE(QFileInfo::exists(netsetup::autostartEntryPath()));

    netsetup::writeAutostartEntry("/opt/velloway/velloway");
    // The entry is read back as an INI file to check its Type key.
    QSettings desktop(netsetup::autostartEntryPath(), QSettings::IniFormat);
    EXPECT_EQ(desktop.value("Desktop Entry/Type").toString(), "Application");
}

// The wired link, in a network namespace of the test's own.
class DirectEthernet : public NetworkSetup {
protected:
    void SetUp() override {
        if (!network.ok())
            GTEST_SKIP() << "cannot make a network namespace here (needs root)";
        ASSERT_TRUE(PrivateNetwork::addVeth("vwire0", "vipad0"));
        ASSERT_TRUE(PrivateNetwork::addVeth("vuplink0", "vrouter0"));
        ASSERT_TRUE(PrivateNetwork::ip({"addr", "add", "10.77.0.2/24", "dev", "vuplink0"}));
        // NetworkManager's view: the uplink is connected, the iPad's port is free. A
        // profile is added by "connection add" and brought up (its address appears on the
        // interface) by "connection up".
        commands.add("nmcli", R"SH(
profile="Velloway Direct Ethernet"
case "$*" in
  "-t -f RUNNING general") echo running ;;
  "-g connection.interface-name connection show $profile") [ -f "$FAKE_DIR/profile" ] || exit 10; cat "$FAKE_DIR/profile" ;;
  "-g connection.id connection show $profile") [ -f "$FAKE_DIR/profile" ] || exit 10; echo "$profile" ;;
  "-t -f DEVICE,TYPE,STATE device status")
    printf 'vuplink0:ethernet:connected\nvwire0:ethernet:disconnected\nlo:loopback:unmanaged (externally)\n' ;;
  "connection add type ethernet ifname "*) echo "$6" > "$FAKE_DIR/profile" ;;
  "connection modify $profile "*) ;;
  "connection up $profile")
    [ -f "$FAKE_DIR/no-carrier" ] && exit 4
    /usr/sbin/ip addr add 192.168.50.1/24 dev "$(cat "$FAKE_DIR/profile")" ;;
  *) exit 10 ;;
esac
)SH");
    }
    // This is declared after the base fixture's members, so it is built after them and destroyed
    // before them; the test's namespace is gone before the fake commands are.
    PrivateNetwork network;
};

TEST_F(DirectEthernet, ProvisioningPutsTheAddressOnTheWiredInterface) {
    // Before provisioning, nothing is set up: the state equals a default-built EthernetSetupState.
    EXPECT_EQ(await(NetworkProfile::getEthernetSetupState()), EthernetSetupState());
    commands.addFirewalld();

    const QString marker = home.path() + "/pasted";
    // The program path carries a command substitution and both quote marks. It must end up only in
    // the autostart entry and never be run.
    const QString program = "/opt/velloway/velloway $(touch " + marker + ")'\"";
    const ProvisioningResult result =
        await(NetworkProfile::runProvisioningScript(program, scripts.provisioning(), 8080));
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    ASSERT_EQ(elevator.vectors.size(), 1);
    // The program path is absent from the elevated vector; only the port reaches the script.
    EXPECT_EQ(elevator.vectors.first(), (QStringList{scripts.provisioning(), "--http-port", "8080"}));
    expectNoShellLine(elevator.vectors.first(), scripts.folder());

    // The profile is made on the free wired port, with the fixed address, in zone home.
    const QStringList added = commands.callsOf("nmcli").filter("[add]");
    // The profile is made once, on the disconnected ethernet device, which is vwire0. The
    // connected vuplink0 and the loopback device are both passed over.
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first(), "nmcli [connection] [add] [type] [ethernet] [ifname] [vwire0] [con-name] [Velloway Direct "
                             "Ethernet] [ipv4.method] [manual] [ipv4.addresses] [192.168.50.1/24] [ipv4.never-default] "
                             "[yes] [ipv6.method] [link-local] [connection.zone] [home] [connection.autoconnect] [yes]");
    EXPECT_EQ(commands.lines("ports-perm-public"), (QStringList{"8080/tcp", "5353/udp", "6000/tcp"}));
    EXPECT_TRUE(result.output.contains("192.168.50.1/24 is up on vwire0")) << result.output.toStdString();
    // The entry is written after the script has succeeded, and its path is the last thing in the
    // output.
    EXPECT_TRUE(result.output.endsWith("Autostart entry: " + netsetup::autostartEntryPath()));

    const EthernetSetupState state = await(NetworkProfile::getEthernetSetupState());
    // ipConfigured comes from the address that "connection up" put on vwire0, and taskRegistered
    // comes from the autostart entry.
    EXPECT_TRUE(state.ipConfigured);
    EXPECT_TRUE(state.taskRegistered);
    EXPECT_EQ(state.adapter, std::optional<QString>("vwire0"));
    EXPECT_FALSE(state.partiallyConfigured());
    // The program path went only into the entry, quoted, and was never run.
    EXPECT_FALSE(QFileInfo::exists(marker));
    QFile entry(netsetup::autostartEntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // Traced through the escaping: $ becomes `\\$`, the single quote stays as it is, and `"`
    // becomes `\\"`.
    const QString exec = R"(Exec="/opt/velloway/velloway \\$(touch )" + marker + R"()'\\"")";
    EXPECT_TRUE(QString::fromUtf8(entry.readAll()).split('\n').contains(exec));

    // Run again: the profile is updated, not added twice.
    const ProvisioningResult again = await(NetworkProfile::runProvisioningScript(program, scripts.provisioning(), 8080));
    // The second run finds the saved profile through "connection show" and modifies it. The calls
    // file spans both runs, so the totals are one add and one modify.
    EXPECT_EQ(commands.callsOf("nmcli").filter("[add]").size(), 1);
    EXPECT_EQ(commands.callsOf("nmcli").filter("[modify]").size(), 1);
    (void)again;
}

TEST_F(DirectEthernet, PartialAndFailedProvisioning) {
    // The address elsewhere than on a wired interface does not count; the entry alone is
    // a partial set-up.
    netsetup::writeAutostartEntry("/opt/velloway/velloway");
    // With only the entry written, there is no address and no adapter, but a registered task,
    // which counts as partial.
    EthernetSetupState state = await(NetworkProfile::getEthernetSetupState());
    EXPECT_EQ(state, (EthernetSetupState{false, true, std::nullopt}));
    EXPECT_TRUE(state.partiallyConfigured());
    QFile::remove(netsetup::autostartEntryPath());

    // The cable is out: the profile is saved, the address comes later; the entry is written.
    commands.touch("no-carrier");
    ProvisioningResult result = await(NetworkProfile::runProvisioningScript("/opt/v", scripts.provisioning(), 0));
    // Neither the missing cable nor the missing firewall manager fails the run; each only adds a
    // line to the output.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.output.contains("once the cable to the iPad is plugged in")) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("No firewall manager is installed")) << result.output.toStdString();
    state = await(NetworkProfile::getEthernetSetupState());
    // The profile was saved, but no address appeared, so the state is the same partial one as with
    // the entry alone.
    EXPECT_EQ(state, (EthernetSetupState{false, true, std::nullopt}));

    // A failing script: its exit code and output, and no entry.
    QFile::remove(netsetup::autostartEntryPath());
    commands.add("nmcli", "echo 'Error: NetworkManager is not running.' >&2; exit 8\n");
    result = await(NetworkProfile::runProvisioningScript("/opt/v", scripts.provisioning(), 8080));
    // The script turns that failure into its own exit code, 3.
    EXPECT_EQ(result.exitCode, 3);
    // The output is the message alone, with nmcli's "Error: " prefix gone.
    EXPECT_EQ(result.output, "NetworkManager is not running.");
    // A failed run writes no autostart entry.
    EXPECT_FALSE(QFileInfo::exists(netsetup::autostartEntryPath()));
}

TEST(PrimaryIPv4, SkipsLoopbackAndLinkLocal) {
    // A fresh namespace holds only loopback, which is brought up by the constructor.
    PrivateNetwork network;
    if (!network.ok())
        GTEST_SKIP() << "cannot make a network namespace here (needs root)";
    LogCapture log;
    EXPECT_EQ(MDNSHostname::getPrimaryIPv4(), std::nullopt); // loopback only
    ASSERT_TRUE(PrivateNetwork::addVeth("vlan0", "vpeer0"));
    ASSERT_TRUE(PrivateNetwork::ip({"addr", "add", "169.254.10.20/16", "dev", "vlan0"}));
    EXPECT_EQ(MDNSHostname::getPrimaryIPv4(), std::nullopt);
    ASSERT_TRUE(PrivateNetwork::ip({"addr", "add", "10.77.1.5/24", "dev", "vlan0"}));
    // The first address that is neither loopback nor link-local is returned without its prefix
    // length.
    EXPECT_EQ(MDNSHostname::getPrimaryIPv4(), std::optional<QString>("10.77.1.5"));
    // None of these lookups logged anything, not even for the cases that found no address.
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}
