// Crash logs: a file of its own per crash, in the data folder, for the ways a program
// fails; warnings are no crash and go to the developer log, a text at most once a minute.
#include "services/crash_log.h"

#include "platform/clock.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Lists only regular files named crash-log-*.txt, sorted by name, so counts ignore the logs
// subfolder and other files; a folder that does not exist gives an empty list.
QStringList crashLogs(const QString &folder) {
    return QDir(folder).entryList({QStringLiteral("crash-log-*.txt")}, QDir::Files, QDir::Name);
}

// Gives the whole file as UTF-8 text, or an empty string when it cannot be opened, so a missing
// log fails the content check instead of stopping the test.
QString readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The quillon subfolder does not exist beforehand, so write has to create it; five writes in a
// tight loop may share a millisecond, yet each must return its own path and keep its own message.
TEST(CrashLog, EveryErrorKeepsAFileOfItsOwnEvenWithinOneMillisecond) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("quillon"));
    QStringList written;
    for (int i = 0; i < 5; ++i)
        written << crash_log::write(folder, QStringLiteral("error %1").arg(i));
    // Counting the folder as well as checking each returned path shows that no write replaced
    // another's file.
    EXPECT_EQ(crashLogs(folder).size(), 5);
    for (int i = 0; i < 5; ++i) {
        ASSERT_FALSE(written[i].isEmpty());
        EXPECT_TRUE(QFileInfo(written[i]).fileName().startsWith(QStringLiteral("crash-log-")));
        // Trimmed so that blanks around the text, such as a closing line end, do not matter.
        EXPECT_EQ(readAll(written[i]).trimmed(), QStringLiteral("error %1").arg(i));
    }
    // A folder that cannot be made loses the log, quietly.
    EXPECT_TRUE(crash_log::write(QStringLiteral("/proc/no/such/folder"), QStringLiteral("lost")).isEmpty());
}

// Each case runs crash_probe as a separate process in a fresh temporary folder, since a real crash
// would end this test binary; a null expected means a normal exit with code 0 and no crash log,
// and a non-null logged means that text appears exactly once in the developer log.
TEST(CrashLog, EachWayAProgramCrashesIsWrittenDownOnceAndAWarningIsNoCrash) {
    struct Case {
        const char *how;
        const char *expected; // in the one crash log; none for no crash
        const char *logged;   // in the developer log
    };
    const Case cases[] = {
        {"throw", "boom from a timer", nullptr},
        {"fatal", "Fatal: the disk is on fire", nullptr},
        {"terminate", "std::terminate called", nullptr},
        {"fault", "Fatal signal 11 (SIGSEGV)", nullptr},
        {"abort", "Fatal signal 6 (SIGABRT)", nullptr},
        {"qml", nullptr, "notAFunction"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        QTemporaryDir dir;
        QProcess probe;
        // The child's standard error is passed through to this test's output, so the probe's own
        // messages show when a case fails.
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(binPath(QStringLiteral("crash_probe")), {dir.path(), QString::fromLatin1(c.how)});
        // Waits at most 30 seconds, so a probe that hangs fails here instead of blocking the
        // suite.
        ASSERT_TRUE(probe.waitForFinished(30000));
        // Either ending, death by a signal or a non-zero exit code, counts as a crash.
        const bool crashed = probe.exitStatus() == QProcess::CrashExit || probe.exitCode() != 0;
        EXPECT_EQ(crashed, c.expected != nullptr);
        const QStringList logs = crashLogs(dir.path());
        if (!c.expected) {
            EXPECT_TRUE(logs.isEmpty()) << logs.join(QLatin1Char(' ')).toStdString();
        } else {
            // Exactly one crash log per crash; the file names go into the failure message to show
            // any extras.
            ASSERT_EQ(logs.size(), 1) << logs.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(readAll(dir.filePath(logs[0])).contains(QString::fromLatin1(c.expected)))
                << readAll(dir.filePath(logs[0])).toStdString();
        }
        if (c.logged) {
            // The same warning three times is one line.
            const QString devLog = readAll(dir.filePath(QStringLiteral("logs/velloway.log")));
            EXPECT_EQ(devLog.count(QString::fromLatin1(c.logged)), 1) << devLog.toStdString();
        }
    }
}

// ManualClock drives the time the rate limit sees, and LogCapture collects developer log lines;
// repeats of one text within the interval collapse to one line, distinct texts are kept apart, and
// qCritical is limited and prefixed with [qt] like qWarning.
TEST(CrashLog, AWarningTextIsLoggedAtMostOnceAMinute) {
    QTemporaryDir dir;
    ManualClock clock;
    LogCapture log;
    crash_log::install(dir.path());
    auto count = [&](const QString &text) { return log.lines().filter(text).size(); };
    qWarning("QML Image: Cannot open: file:///photos/a.jpg");
    qWarning("QML Image: Cannot open: file:///photos/a.jpg");
    qWarning("QML Image: Cannot open: file:///photos/b.jpg");
    qCritical("a critical word");
    qCritical("a critical word");
    EXPECT_EQ(count(QStringLiteral("[qt] QML Image: Cannot open: file:///photos/a.jpg")), 1);
    EXPECT_EQ(count(QStringLiteral("photos/b.jpg")), 1);
    EXPECT_EQ(count(QStringLiteral("[qt] a critical word")), 1);

    // At interval minus 1 ms the text is still silenced (count stays 1); one more millisecond
    // reaches the interval exactly and it is logged again (2), so the boundary counts as elapsed.
    clock.advanceMs(crash_log::kWarningIntervalMs - 1);
    qWarning("QML Image: Cannot open: file:///photos/a.jpg");
    EXPECT_EQ(count(QStringLiteral("photos/a.jpg")), 1);
    clock.advanceMs(1);
    qWarning("QML Image: Cannot open: file:///photos/a.jpg");
    EXPECT_EQ(count(QStringLiteral("photos/a.jpg")), 2);
    // A clock set back does not silence a text for longer.
    clock.advanceMs(-10 * crash_log::kWarningIntervalMs);
    qWarning("QML Image: Cannot open: file:///photos/a.jpg");
    EXPECT_EQ(count(QStringLiteral("photos/a.jpg")), 3);
    crash_log::uninstall();
    // Warnings never leave a crash log file behind.
    EXPECT_TRUE(crashLogs(dir.path()).isEmpty());
}

namespace {
// The mutex guards recorded because a message handler can be called from any thread; recorded is
// never cleared, so its count relies on only one test saying "said twice".
QMutex recordedMutex;
QStringList recorded;
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message) {
    QMutexLocker lock(&recordedMutex);
    recorded << message;
}
} // namespace

// recordMessage is installed before crash_log, which must hand every message on to it unfiltered,
// so both repeats arrive there while neither reaches the developer log; uninstalling before
// restoring the earlier handler unwinds them in reverse order.
TEST(CrashLog, AHandlerInstalledBeforeKeepsEveryMessage) {
    // A test's log takes the messages: it still counts each one, also repeated ones.
    QTemporaryDir dir;
    LogCapture log;
    const QtMessageHandler before = qInstallMessageHandler(recordMessage);
    crash_log::install(dir.path());
    qWarning("said twice");
    qWarning("said twice");
    crash_log::uninstall();
    qInstallMessageHandler(before);
    EXPECT_EQ(recorded.count(QStringLiteral("said twice")), 2);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("said twice")).isEmpty());
    EXPECT_TRUE(crashLogs(dir.path()).isEmpty());
}
