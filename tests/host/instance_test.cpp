// One station per session: the lock, the raise request, the window's raise, and two
// real starts of the program.
#include "host_window.h"
#include "single_instance.h"

#include "support/test_support.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QtConcurrent>

using host::SingleInstance;

namespace {

// A runtime folder of our own so no real station is disturbed.
class SingleInstanceTest : public ::testing::Test {
protected:
    // Saves the caller's runtime folder setting, gives the temporary folder owner-only access as
    // the XDG base directory rules require of a runtime folder, and points the process at it.
    void SetUp() override {
        _old = qgetenv("XDG_RUNTIME_DIR");
        QFile::setPermissions(_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", _runtime.path().toUtf8());
    }
    // A null saved value means the variable was unset, so it is unset again rather than set to an
    // empty string.
    void TearDown() override {
        if (_old.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", _old);
    }
    // Declared before _old and destroyed after TearDown has run, which removes the folder and
    // anything left in it.
    QTemporaryDir _runtime;
    QByteArray _old;
};

// The second holder is in the same process and must still be refused. Once both leave the scope,
// the lock is released and a later instance acquires it.
TEST_F(SingleInstanceTest, OnlyTheFirstHoldsTheLockUntilItEnds) {
    {
        SingleInstance first;
        ASSERT_EQ(first.acquire(), SingleInstance::Acquired);
        SingleInstance second;
        EXPECT_EQ(second.acquire(), SingleInstance::HeldByAnother);
        EXPECT_TRUE(SingleInstance::socketPath(SingleInstance::kMutexName)
                        .endsWith(QStringLiteral("/Local\\{8A7B3C4D-Orvella-Velloway-SingleInstance}")));
    }
    SingleInstance later;
    EXPECT_EQ(later.acquire(), SingleInstance::Acquired);
}

// The lock file sits next to the socket with a .lock suffix. A lock whose content names no running
// holder (a dead pid or junk) is taken over. Any other error yields Failed, which must be logged
// exactly once.
TEST_F(SingleInstanceTest, OnlyARunningHolderMeansASecondStart) {
    const QString lockPath = SingleInstance::socketPath(SingleInstance::kMutexName) + QStringLiteral(".lock");
    auto writeLock = [&](const QByteArray &content) {
        QFile file(lockPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    const struct {
        const char *name;
        std::function<void()> prepare;
        QString instanceName;
        SingleInstance::LockResult expected;
    } cases[] = {
        // Left by a station that died: its pid runs no more.
        {"stale lock", [&] { writeLock("999999999\nvelloway\nlocalhost\n"); }, SingleInstance::kMutexName,
         SingleInstance::Acquired},
        {"unreadable lock file", [&] { writeLock("\x01\x02 junk"); }, SingleInstance::kMutexName,
         SingleInstance::Acquired},
        // Errors other than a held lock: the station starts without one.
        {"lock path is a folder", [&] { QDir().mkpath(lockPath); }, SingleInstance::kMutexName, SingleInstance::Failed},
        {"folder missing", [] {}, QStringLiteral("no-such-folder/") + SingleInstance::kMutexName, SingleInstance::Failed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both removals are needed because an earlier case may have left a folder at the lock path
        // and another a file.
        QDir(lockPath).removeRecursively();
        QFile::remove(lockPath);
        c.prepare();
        testing_support::LogCapture log;
        SingleInstance instance(c.instanceName);
        EXPECT_EQ(instance.acquire(), c.expected);
        if (c.expected == SingleInstance::Failed) {
            EXPECT_EQ(log.lines().filter(QStringLiteral("[host] The single-instance lock ")).size(), 1)
                << log.lines().join(QLatin1Char('\n')).toStdString();
        }
    }
    QDir(lockPath).removeRecursively();
}

// raiseFirst runs on a worker thread because the spy's wait spins this thread's event loop, which
// must accept the connection and emit raiseRequested exactly once.
TEST_F(SingleInstanceTest, ASecondStartRaisesTheFirst) {
    SingleInstance first;
    ASSERT_EQ(first.acquire(), SingleInstance::Acquired);
    ASSERT_TRUE(first.listen());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);
    QFuture<bool> delivered = QtConcurrent::run([] { return SingleInstance::raiseFirst(); });
    ASSERT_TRUE(raised.wait(5000));
    delivered.waitForFinished();
    EXPECT_TRUE(delivered.result());
    EXPECT_EQ(raised.count(), 1);
}

// The first instance appears 250 ms after raiseFirst starts trying, so the tries and interval
// passed must together span longer than that.
TEST_F(SingleInstanceTest, AFirstInstanceThatComesUpLateIsStillFound) {
    // The second start keeps trying while the first is starting.
    QFuture<bool> delivered = QtConcurrent::run([] { return SingleInstance::raiseFirst(SingleInstance::kMutexName, 10, 100); });
    QThread::msleep(250);
    SingleInstance first;
    ASSERT_EQ(first.acquire(), SingleInstance::Acquired);
    ASSERT_TRUE(first.listen());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);
    ASSERT_TRUE(raised.wait(5000));
    delivered.waitForFinished();
    EXPECT_TRUE(delivered.result());
}

// With no listener, raiseFirst gives up and returns false. A plain file at the socket path is no
// listener either. Afterwards, acquire and listen must still succeed with that file in place.
TEST_F(SingleInstanceTest, NoFirstInstanceMeansGivingUpAfterTheTries) {
    EXPECT_FALSE(SingleInstance::raiseFirst(SingleInstance::kMutexName, 3, 10));
    // A socket file left by a crashed first instance is not an instance.
    QFile stale(SingleInstance::socketPath(SingleInstance::kMutexName));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    EXPECT_FALSE(SingleInstance::raiseFirst(SingleInstance::kMutexName, 2, 10));
    SingleInstance first;
    ASSERT_EQ(first.acquire(), SingleInstance::Acquired);
    EXPECT_TRUE(first.listen());
}

// attach must show the window. The short wait lets the platform apply the window state before it
// is changed. raise clears only the minimised flag and keeps full screen. attach refuses an object
// that is not a window.
TEST(HostWindowTest, RaiseRestoresAMinimisedWindowAndKeepsFullScreen) {
    QQuickWindow window;
    window.setTitle(QStringLiteral("Velloway"));
    host::HostWindow host;
    ASSERT_TRUE(host.attach(&window));
    EXPECT_TRUE(window.isVisible());
    QTest::qWait(50);

    window.setWindowStates(Qt::WindowMinimized | Qt::WindowFullScreen);
    host.raise();
    EXPECT_FALSE(window.windowStates() & Qt::WindowMinimized);
    EXPECT_TRUE(window.windowStates() & Qt::WindowFullScreen);
    EXPECT_TRUE(window.isVisible());

    QObject notAWindow;
    host::HostWindow other;
    EXPECT_FALSE(other.attach(&notAWindow));
}

// Real starts of the program, each with a home and a runtime folder of its own.
class ProgramStart : public ::testing::Test {
protected:
    // Each start gets its own home, config, data and runtime folders, an offscreen platform, and a
    // print-server socket path that does not exist, so no real printing queue is contacted.
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CUPS_SERVER"), runtime.path() + QStringLiteral("/no-cupsd.sock"));
    }

    // Asks the process to end and waits up to 10 s, then kills it and waits for the kill to take
    // effect.
    static void stop(QProcess &process) {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    const QString program = testing_support::binPath(QStringLiteral("velloway"));
    QTemporaryDir home, runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

// The first start is ready once its socket appears. The wait also stops if the first start exits,
// so a crash fails at the next assert with its stderr shown. Stderr is collected across polls
// because each read drains it. The first start must log the raise request and keep running.
TEST_F(ProgramStart, ASecondStartExitsZeroAndRaisesTheFirstWindow) {
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted());
    const QString socket = runtime.path() + QStringLiteral("/Local\\{8A7B3C4D-Orvella-Velloway-SingleInstance}");
    testing_support::waitUntil([&] { return QFile::exists(socket) || first.state() != QProcess::Running; });
    ASSERT_TRUE(QFile::exists(socket)) << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, {QStringLiteral("--from-a-second-start")});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    QByteArray firstErr;
    testing_support::waitUntil([&] {
        firstErr += first.readAllStandardError();
        return firstErr.contains("[host] A second start asked to raise the window");
    });
    EXPECT_TRUE(firstErr.contains("[host] A second start asked to raise the window")) << firstErr.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    stop(first);
}

// A folder at the lock path makes acquiring the lock fail. The program must log that and keep
// running, which is checked once a [main] line shows up or the process exits.
TEST_F(ProgramStart, ALockThatCannotBeTakenIsLoggedAndTheStationStarts) {
    // Something that is no lock file sits where the lock goes.
    ASSERT_TRUE(QDir(runtime.path()).mkpath(QStringLiteral("Local\\{8A7B3C4D-Orvella-Velloway-SingleInstance}.lock")));
    QProcess station;
    station.setProcessEnvironment(env);
    station.start(program, {});
    ASSERT_TRUE(station.waitForStarted());
    QByteArray err;
    testing_support::waitUntil([&] {
        err += station.readAllStandardError();
        return err.contains("[main] ") || station.state() != QProcess::Running;
    });
    err += station.readAllStandardError();
    EXPECT_EQ(station.state(), QProcess::Running) << "exit code " << station.exitCode() << "\n" << err.toStdString();
    EXPECT_TRUE(err.contains("[host] The single-instance lock ")) << err.toStdString();
    stop(station);
}

} // namespace
