#pragma once

// Helpers for the network set-up tests: stand-ins for firewall-cmd, ufw and nmcli on PATH
// that record every call (argument by argument) and keep their state in files, an
// elevation runner that records the vector and runs it as it is (the tests run as root),
// and a network namespace of the test's own with a veth pair for the wired link.

#include "support/test_support.h"

#include "platform/network_setup.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sched.h>
#include <unistd.h>

namespace netsetuptest {

// PATH becomes a folder of fake commands plus a folder with the few plain tools the scripts
// use (sed, awk, ...), and nothing else: a test never reaches this machine's real nmcli,
// firewall-cmd, ufw or pkexec. FAKE_DIR names the folder for the fakes, which append one
// line per call to FAKE_DIR/calls: the command's name, then "[arg]" for each argument.
class FakeCommands {
public:
    FakeCommands() : _oldPath(qgetenv("PATH")), _oldFakeDir(qgetenv("FAKE_DIR")) {
        const QString tools = _dir.filePath(QStringLiteral("tools"));
        QDir().mkpath(tools);
        for (const char *tool : {"sed", "awk", "sort", "dirname", "basename", "tr", "cat", "ip"}) {
            const QString real = QStandardPaths::findExecutable(QString::fromLatin1(tool),
                                                                {QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
                                                                 QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
            if (!real.isEmpty())
                QFile::link(real, tools + QLatin1Char('/') + QLatin1String(tool));
        }
        qputenv("PATH", (_dir.path() + QLatin1Char(':') + tools).toLocal8Bit());
        qputenv("FAKE_DIR", _dir.path().toLocal8Bit());
    }
    ~FakeCommands() {
        qputenv("PATH", _oldPath);
        if (_oldFakeDir.isNull())
            qunsetenv("FAKE_DIR");
        else
            qputenv("FAKE_DIR", _oldFakeDir);
    }
    QString path() const { return _dir.path(); }
    QString file(const QString &name) const { return _dir.filePath(name); }

    void add(const QString &name, const QByteArray &body) {
        QFile script(_dir.filePath(name));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; }"
                     " >> \"$FAKE_DIR/calls\"\n" +
                     body);
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Creates (or empties) a state file.
    void touch(const QString &name, const QByteArray &content = {}) {
        QFile state(_dir.filePath(name));
        ASSERT_TRUE(state.open(QIODevice::WriteOnly));
        state.write(content);
    }
    QStringList lines(const QString &name) const {
        QFile state(_dir.filePath(name));
        if (!state.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(state.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList calls() const { return lines(QStringLiteral("calls")); }
    QStringList callsOf(const QString &command) const {
        QStringList found;
        for (const QString &line : calls())
            if (line.startsWith(command + QLatin1Char(' ')) || line == command)
                found << line;
        return found;
    }

    // firewalld: running while FAKE_DIR/firewalld-running exists; one active zone, "public"
    // (interfaces eth0); its ports are FAKE_DIR/ports-<zone> (runtime) and
    // ports-perm-<zone> (permanent), its services likewise services-<zone> and
    // services-perm-<zone> (one a line); --reload makes the permanent ones the runtime ones;
    // the mdns service covers 5353/udp.
    void addFirewalld() {
        add(QStringLiteral("firewall-cmd"), R"SH(
case "$1" in
  --state) if [ -f "$FAKE_DIR/firewalld-running" ]; then echo running; exit 0; fi; echo "not running"; exit 252 ;;
  --get-active-zones) cat "$FAKE_DIR/active-zones" 2>/dev/null || printf 'public\n  interfaces: eth0\n'; exit 0 ;;
  --get-default-zone) echo public; exit 0 ;;
  --info-service=mdns) printf 'mdns\n  ports: 5353/udp\n  protocols: \n'; exit 0 ;;
  --info-service=*) printf '%s\n  ports: 22/tcp\n' "${1#--info-service=}"; exit 0 ;;
  --reload)
    [ -f "$FAKE_DIR/firewalld-running" ] || exit 252
    for f in "$FAKE_DIR"/ports-perm-* "$FAKE_DIR"/services-perm-*; do
      [ -f "$f" ] && cat "$f" > "$(echo "$f" | sed 's/-perm-/-/')"
    done
    exit 0 ;;
esac
[ -f "$FAKE_DIR/firewalld-running" ] || exit 252
perm=
if [ "$1" = --permanent ]; then perm=perm-; shift; fi
case "$1" in --zone=*) zone=${1#--zone=}; shift ;; *) exit 2 ;; esac
case "$1" in
  --list-all)
    printf '%s (active)\n  target: %s\n  interfaces: eth0\n  services: %s\n  ports: %s\n  protocols: \n' \
      "$zone" "$(cat "$FAKE_DIR/target-$zone" 2>/dev/null || echo default)" \
      "$(tr '\n' ' ' < "$FAKE_DIR/services-$zone" 2>/dev/null || echo dhcpv6-client ssh)" \
      "$(tr '\n' ' ' < "$FAKE_DIR/ports-$zone" 2>/dev/null)"
    exit 0 ;;
  --add-port=*)
    [ -f "$FAKE_DIR/firewall-fails" ] && exit 13
    for a in "$@"; do echo "${a#--add-port=}" >> "$FAKE_DIR/ports-$perm$zone"; done; exit 0 ;;
  --change-interface=*) exit 0 ;;
  --add-service=*)
    services="$FAKE_DIR/services-$perm$zone"
    [ -f "$services" ] || { cat "$FAKE_DIR/services-$zone" 2>/dev/null || printf 'dhcpv6-client\nssh\n'; } > "$services"
    for a in "$@"; do echo "${a#--add-service=}" >> "$services"; done; exit 0 ;;
esac
exit 2
)SH");
        touch(QStringLiteral("firewalld-running"));
    }

    // ufw: `ufw status verbose` answers FAKE_DIR/ufw-status with the rules added so far.
    void addUfw(const QByteArray &status) {
        touch(QStringLiteral("ufw-status"), status);
        add(QStringLiteral("ufw"), R"SH(
case "$1" in
  status) cat "$FAKE_DIR/ufw-status"
          sed 's/$/                   ALLOW IN    Anywhere/' "$FAKE_DIR/ufw-rules" 2>/dev/null; exit 0 ;;
  allow) echo "$2" >> "$FAKE_DIR/ufw-rules"; echo "Rule added"; exit 0 ;;
esac
exit 1
)SH");
    }

private:
    QTemporaryDir _dir;
    QByteArray _oldPath;
    QByteArray _oldFakeDir;
};

// Elevation for the tests: records the vector and runs it as it is.
class RecordingElevator {
public:
    RecordingElevator() {
        netsetup::setElevator([this](QStringList argv) -> QCoro::Task<netsetup::CommandResult> {
            vectors << argv;
            if (answer)
                co_return *answer;
            co_return co_await netsetup::runCommand(argv);
        });
    }
    ~RecordingElevator() { netsetup::setElevator({}); }
    QList<QStringList> vectors;
    // Set: every elevated run gives this instead (a dismissed prompt: exit code 126).
    std::optional<netsetup::CommandResult> answer;
};

// The scripts installed as the station installs them, in a folder of the test's own: the
// ownership check expects the test's user there instead of root and stops at the folder
// (not at "/"), and pkexec is a program that does not exist (so a test that lets the real
// elevation run gets "could not start"). The copies can be spoilt to see them refused.
class InstalledScripts {
public:
    InstalledScripts() {
        QDir().mkpath(folder());
        ::chmod(QFile::encodeName(folder()).constData(), 0755);
        ::chmod(QFile::encodeName(_root.path() + QStringLiteral("/libexec")).constData(), 0755);
        for (const QString &name : {netsetup::kFixScript, netsetup::kProvisioningScript}) {
            const QString copy = path(name);
            QFile::copy(testing_support::sourcePath(QStringLiteral("app/assets/scripts/") + name), copy);
            ::chmod(QFile::encodeName(copy).constData(), 0755);
        }
        netsetup::setElevationPlacesForTests(
            netsetup::ElevationPlaces{folder(), _root.path(), uint(::geteuid()), _root.filePath(QStringLiteral("no-pkexec"))});
    }
    ~InstalledScripts() { netsetup::setElevationPlacesForTests(std::nullopt); }
    // The program elevation runs (absolute path).
    void setPkexec(const QString &program) {
        netsetup::setElevationPlacesForTests(netsetup::ElevationPlaces{folder(), _root.path(), uint(::geteuid()), program});
    }
    QString root() const { return _root.path(); }
    QString folder() const { return _root.path() + QStringLiteral("/libexec/velloway"); }
    QString path(const QString &name) const { return folder() + QLatin1Char('/') + name; }
    QString fix() const { return path(netsetup::kFixScript); }
    QString provisioning() const { return path(netsetup::kProvisioningScript); }

private:
    QTemporaryDir _root;
};

// The test's own network namespace for the calling (main) thread and the programs it
// starts; loopback is up. The old namespace comes back when it goes.
class PrivateNetwork {
public:
    PrivateNetwork() {
        _home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (_home < 0)
            return;
        if (::unshare(CLONE_NEWNET) != 0) {
            ::close(_home);
            _home = -1;
            return;
        }
        ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
    }
    ~PrivateNetwork() {
        if (_home >= 0) {
            ::setns(_home, CLONE_NEWNET);
            ::close(_home);
        }
    }
    bool ok() const { return _home >= 0; }
    static bool ip(const QStringList &arguments) {
        return QProcess::execute(QStringLiteral("/usr/sbin/ip"), arguments) == 0;
    }
    // A veth pair, both ends up; `name` stands for the wired adapter.
    static bool addVeth(const QString &name, const QString &peer) {
        return ip({QStringLiteral("link"), QStringLiteral("add"), name, QStringLiteral("type"), QStringLiteral("veth"),
                   QStringLiteral("peer"), QStringLiteral("name"), peer}) &&
               ip({QStringLiteral("link"), QStringLiteral("set"), name, QStringLiteral("up")}) &&
               ip({QStringLiteral("link"), QStringLiteral("set"), peer, QStringLiteral("up")});
    }

private:
    int _home = -1;
};

} // namespace netsetuptest
