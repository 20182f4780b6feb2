// The station program (velloway-web) on ports 80 and 8080, in a network namespace this
// test makes for itself, so the machine's own ports are never touched: 80 taken -> 8080;
// both taken, or 80 denied and 8080 taken -> not running with the failure logged; and a
// machine without IPv6 -> the IPv4 wildcard.
#include "platform/database.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

using testing_support::binPath;

namespace {

// A network namespace with only its loopback link, deleted with everything in it.
class OwnNamespace {
public:
    OwnNamespace() : _name(QStringLiteral("vwp%1").arg(::getpid())) {
        ip({QStringLiteral("netns"), QStringLiteral("add"), _name});
        ok = ip({QStringLiteral("-n"), _name, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                 QStringLiteral("up")});
    }
    ~OwnNamespace() {
        QProcess pids;
        pids.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("pids"), _name});
        pids.waitForFinished(5000);
        for (const QByteArray &pid : pids.readAllStandardOutput().split('\n'))
            if (const int p = pid.trimmed().toInt(); p > 0)
                ::kill(p, SIGKILL);
        ip({QStringLiteral("netns"), QStringLiteral("del"), _name});
    }
    // The command line that runs a program inside.
    QStringList inside(const QStringList &command) const {
        return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), _name} + command;
    }
    bool ok = false;

private:
    static bool ip(const QStringList &args) {
        QProcess p;
        p.start(QStringLiteral("ip"), args);
        return p.waitForFinished(10'000) && p.exitCode() == 0;
    }
    QString _name;
};

// velloway-web in the namespace, with a home of its own and no bus to reach avahi.
class Station {
public:
    Station(const OwnNamespace &ns, const QString &home, const QStringList &prefix = {}) : _home(home) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + home + QStringLiteral("/no-bus"));
        _process.setProcessEnvironment(env);
        _process.start(QStringLiteral("ip"), ns.inside(prefix + QStringList{binPath(QStringLiteral("velloway-web")),
                                                                            QStringLiteral("--home"), home,
                                                                            QStringLiteral("--no-printers")}));
    }
    ~Station() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
    // The port it listens on, or 0 once it ended without.
    int waitListening() {
        QDeadlineTimer deadline(60'000);
        while (!deadline.hasExpired()) {
            _out += _process.readAllStandardOutput();
            if (const qsizetype at = _out.indexOf("LISTENING "); at >= 0 && _out.indexOf('\n', at) > at)
                return _out.mid(at + 10, _out.indexOf('\n', at) - at - 10).toInt();
            if (_process.state() == QProcess::NotRunning)
                return 0;
            _process.waitForReadyRead(200);
        }
        return 0;
    }
    // Ends it (SIGTERM) and gives its exit code.
    int stop() {
        _process.terminate();
        return finish();
    }
    int finish() {
        _process.waitForFinished(60'000);
        return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
    }
    QString log() {
        _err += _process.readAllStandardError();
        return QString::fromUtf8(_err);
    }

private:
    QString _home;
    QProcess _process;
    QByteArray _out, _err;
};

QString newHome(const QTemporaryDir &root, const QString &name) {
    const QString path = root.filePath(name);
    QDir().mkpath(path);
    return path;
}

int curlStatus(const OwnNamespace &ns, int port) {
    QProcess curl;
    curl.start(QStringLiteral("ip"), ns.inside({QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("-o"),
                                                QStringLiteral("/dev/null"), QStringLiteral("-w"),
                                                QStringLiteral("%{http_code}"), QStringLiteral("--max-time"),
                                                QStringLiteral("10"),
                                                QStringLiteral("http://127.0.0.1:%1/api/health").arg(port)}));
    curl.waitForFinished(20'000);
    return curl.readAllStandardOutput().toInt();
}

} // namespace

TEST(StationPorts, Port80ThenFallbackTo8080) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a network namespace needs root";
    OwnNamespace ns;
    ASSERT_TRUE(ns.ok);
    QTemporaryDir root;

    Station first(ns, newHome(root, "first"));
    ASSERT_EQ(first.waitListening(), 80) << first.log().toStdString();
    EXPECT_TRUE(first.log().contains(QStringLiteral("Successfully bound to port 80")));
    EXPECT_TRUE(first.log().contains(QStringLiteral("Web server running at http://%1:80").arg(testing_support::wildcardAddressText())));
    EXPECT_EQ(curlStatus(ns, 80), 200);

    // 80 is taken: the next station runs on 8080.
    const QString secondHome = newHome(root, "second");
    Station second(ns, secondHome);
    ASSERT_EQ(second.waitListening(), 8080) << second.log().toStdString();
    EXPECT_TRUE(second.log().contains(QStringLiteral("Port 80 unavailable (already in use), trying next...")));
    EXPECT_TRUE(second.log().contains(QStringLiteral("Successfully bound to port 8080")));
    EXPECT_EQ(curlStatus(ns, 8080), 200);

    // Both taken: not running, and the program says why.
    Station third(ns, newHome(root, "third"));
    EXPECT_EQ(third.waitListening(), 0);
    EXPECT_EQ(third.finish(), 1);
    EXPECT_TRUE(third.log().contains(QStringLiteral("Port 8080 unavailable (already in use), trying next...")));
    EXPECT_TRUE(third.log().contains(QStringLiteral("Failed to start web server: Failed to bind to any port")));

    // 80 free again but denied, as to an ordinary user, 8080 still taken. The station keeps
    // its user and loses only the right to bind low ports: another user might not reach a
    // build inside a private folder.
    EXPECT_EQ(first.stop(), 0);
    EXPECT_TRUE(first.log().contains(QStringLiteral("Web server stopped")));
    Station unprivileged(ns, newHome(root, "unprivileged"), testing_support::withoutLowPorts());
    EXPECT_EQ(unprivileged.waitListening(), 0);
    EXPECT_EQ(unprivileged.finish(), 1);
    EXPECT_TRUE(unprivileged.log().contains(QStringLiteral("Port 80 unavailable (permission denied), trying next...")))
        << unprivileged.log().toStdString();
    EXPECT_TRUE(unprivileged.log().contains(QStringLiteral("Port 8080 unavailable (already in use), trying next...")));
    EXPECT_TRUE(unprivileged.log().contains(QStringLiteral("Failed to start web server: Failed to bind to any port")));

    // The station on 8080 stored the port it bound.
    EXPECT_EQ(second.stop(), 0);
    Database db(secondHome + QStringLiteral("/Documents/quillon/.velloway.db"));
    EXPECT_EQ(db.store(QStringLiteral("settings")).get(QStringLiteral("server_port")), nlohmann::ordered_json(8080));
}

TEST(StationPorts, WithoutIPv6TheIPv4WildcardIsBound) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a network namespace needs root";
    OwnNamespace ns;
    ASSERT_TRUE(ns.ok);
    QTemporaryDir root;
    Station station(ns, newHome(root, "station"), {binPath(QStringLiteral("no_ipv6_exec"))});
    ASSERT_EQ(station.waitListening(), 80) << station.log().toStdString();
    EXPECT_TRUE(station.log().contains(QStringLiteral("Web server running at http://0.0.0.0:80")));
    EXPECT_EQ(curlStatus(ns, 80), 200);
    EXPECT_EQ(station.stop(), 0);
}
