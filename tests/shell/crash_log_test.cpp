// Crash logs: a file of its own per error, in the data folder, for the ways a program fails.
#include "services/crash_log.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

QStringList crashLogs(const QString &folder) {
    return QDir(folder).entryList({QStringLiteral("crash-log-*.txt")}, QDir::Files, QDir::Name);
}

QString readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(CrashLog, EveryErrorKeepsAFileOfItsOwnEvenWithinOneMillisecond) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("quillon"));
    QStringList written;
    for (int i = 0; i < 5; ++i)
        written << crash_log::write(folder, QStringLiteral("error %1").arg(i));
    EXPECT_EQ(crashLogs(folder).size(), 5);
    for (int i = 0; i < 5; ++i) {
        ASSERT_FALSE(written[i].isEmpty());
        EXPECT_TRUE(QFileInfo(written[i]).fileName().startsWith(QStringLiteral("crash-log-")));
        EXPECT_EQ(readAll(written[i]).trimmed(), QStringLiteral("error %1").arg(i));
    }
    // A folder that cannot be made loses the log, quietly.
    EXPECT_TRUE(crash_log::write(QStringLiteral("/proc/no/such/folder"), QStringLiteral("lost")).isEmpty());
}

TEST(CrashLog, EachWayAProgramFailsIsWrittenDown) {
    struct Case {
        const char *how;
        const char *expected;
        bool crashes;
    };
    const Case cases[] = {
        {"throw", "boom from a timer", true},
        {"fatal", "Fatal: the disk is on fire", true},
        {"terminate", "std::terminate called", true},
        {"qml", "notAFunction", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        QTemporaryDir dir;
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(binPath(QStringLiteral("crash_probe")), {dir.path(), QString::fromLatin1(c.how)});
        ASSERT_TRUE(probe.waitForFinished(30000));
        EXPECT_EQ(probe.exitStatus() == QProcess::CrashExit || probe.exitCode() != 0, c.crashes);
        const QStringList logs = crashLogs(dir.path());
        ASSERT_EQ(logs.size(), 1) << logs.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(readAll(dir.filePath(logs[0])).contains(QString::fromLatin1(c.expected)))
            << readAll(dir.filePath(logs[0])).toStdString();
    }
}
