/*
 * Tests the developer log in three ways: that lines reach both the live capture and the log file,
 * that devlog::clientText escapes and shortens text that comes from clients, and that the file
 * output keeps whole, ordered lines under load. Tests that write to the file set a path and turn
 * file output on first, then turn it off and clear the path before they read the file, expecting
 * every line logged by then to be in it. QuietFileLog wraps that same set-up for the load tests
 * and also sends stderr to /dev/null while they run.
 */
#include "platform/log.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>

#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Sends the log to the file at `path` only while it lives: the many lines a test writes
// would flood its output on stderr.
class QuietFileLog {
public:
    // dup(2) keeps a handle on the real stderr so the destructor can put it back; /dev/null is
    // opened write-only so it can stand in for descriptor 2.
    explicit QuietFileLog(const QString &path) : _savedErr(::dup(2)), _devNull(::open("/dev/null", O_WRONLY)) {
        // Flushing before the redirect sends lines already waiting to the real stderr instead of
        // losing them into /dev/null.
        devlog::flush();
        // The redirect only happens when both descriptors opened; otherwise stderr is left alone
        // and ok() reports false, so the test stops at its ASSERT.
        if (_savedErr >= 0 && _devNull >= 0)
            ::dup2(_devNull, 2);
        devlog::setFilePath(path);
        devlog::setFileEnabled(true);
    }
    // Undoes the constructor in reverse order: file output goes off and the path is cleared before
    // stderr is restored, so nothing logged later lands in this test's file.
    ~QuietFileLog() {
        devlog::setFileEnabled(false);
        devlog::setFilePath({});
        if (_savedErr >= 0)
            ::dup2(_savedErr, 2);
        // Closes both saved descriptors and skips any that failed to open (-1).
        for (const int fd : {_savedErr, _devNull})
            if (fd >= 0)
                ::close(fd);
    }
    bool ok() const { return _savedErr >= 0 && _devNull >= 0; }

private:
    int _savedErr;
    int _devNull;
};

} // namespace

using namespace testing_support;

TEST(DevLog, ErrorLinesCarryTheirLogNameAndReachTheFile) {
    TempHome home;
    const QString path = home.path() + QStringLiteral("/log/velloway.log");
    devlog::setFilePath(path);
    devlog::setFileEnabled(true);
    LogCapture capture;
    // A plain devLog line is expected back unchanged, while devLogError is expected to come out as
    // "[name] message: detail".
    devLog(QStringLiteral("[print] Sent 1 photos to printer"));
    devLogError(QStringLiteral("print_controller@print"), QStringLiteral("Print failed"),
                QStringLiteral("no printer"));
    // File output is turned off before the file is read, and the test expects both lines to be in
    // the file at that point.
    devlog::setFileEnabled(false);
    devlog::setFilePath({});

    EXPECT_EQ(capture.lines(),
              (QStringList{QStringLiteral("[print] Sent 1 photos to printer"),
                           QStringLiteral("[print_controller@print] Print failed: no printer")}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("[print] Sent 1 photos to printer"));
    EXPECT_TRUE(text.contains("[print_controller@print] Print failed: no printer"));
}

TEST(DevLog, ClientTextIsEscapedAndCut) {
    const QChar cut(0x2026);
    struct Case {
        const char *label;
        QString text;
        QString logged;
    };
    // The last case works like this: 254 'a' plus "\n" escaped to two characters plus 'b' makes
    // 257 characters, which is over the limit. Keeping 255 would leave half of the escape, so the
    // whole escape is dropped, giving 254 'a' and then U+2026.
    const Case cases[] = {
        {"plain", QStringLiteral("IMG_0001.jpg"), QStringLiteral("IMG_0001.jpg")},
        {"line breaks and tab", QStringLiteral("a\nb\r\tc"), QStringLiteral("a\\nb\\r\\tc")},
        {"escape and delete", QStringLiteral("\x1b[31m\x7f"), QStringLiteral("\\x1b[31m\\x7f")},
        {"C1 control and line separator", QString(QChar(0x85)) + QChar(0x2028), QStringLiteral("\\x85\\u2028")},
        {"non-ASCII kept", QStringLiteral("Café ✓"), QStringLiteral("Café ✓")},
        {"exactly 256", QString(256, QLatin1Char('a')), QString(256, QLatin1Char('a'))},
        {"257 cut to 256", QString(257, QLatin1Char('a')), QString(255, QLatin1Char('a')) + cut},
        {"an escape is never split", QString(254, QLatin1Char('a')) + QStringLiteral("\nb"),
         QString(254, QLatin1Char('a')) + cut},
    };
    for (const Case &c : cases) {
        // The QString and UTF-8 QByteArray overloads must agree on every case.
        EXPECT_EQ(devlog::clientText(c.text), c.logged) << c.label;
        EXPECT_EQ(devlog::clientText(c.text.toUtf8()), c.logged) << c.label << " (UTF-8)";
    }
    // a huge value costs only its head
    const QByteArray huge(50 * 1024 * 1024, 'x');
    // A 50 MiB input must still give the usual 255 characters plus U+2026.
    EXPECT_EQ(devlog::clientText(huge), QString(255, QLatin1Char('x')) + cut);
}

// Lines written faster than the buffer goes out (a request log under load) reach the file
// whole and in order: the rotation at 5 MiB falls between two lines and loses none.
TEST(DevLog, ABusyLogRotatesBetweenWholeLinesAndLosesNone) {
    TempHome home;
    const QString path = home.path() + QStringLiteral("/log/velloway.log");
    const QByteArray padding(1000, 'x');
    // The lines add up to more than 5 MiB, so one rotation is expected: the test then looks for
    // exactly ".1" and the current file, and for no ".2".
    constexpr int kLines = 6500; // about 6.3 MiB with the time stamps
    {
        QuietFileLog log(path);
        ASSERT_TRUE(log.ok());
        for (int i = 0; i < kLines; ++i)
            devLog(QStringLiteral("[load] line %1 ").arg(i) + QString::fromLatin1(padding));
    }

    QByteArray all;
    // ".1" is read first because it holds the older lines; joined together, the two files must
    // form one unbroken sequence.
    for (const QString &name : {path + QStringLiteral(".1"), path}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray text = file.readAll();
        EXPECT_LE(text.size(), 5 * 1024 * 1024) << name.toStdString();
        // A file that does not end in a line break would mean the rotation split a line between
        // the two files.
        ASSERT_TRUE(text.endsWith('\n')) << name.toStdString() << " ends inside a line";
        all += text;
    }
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".2")));
    const QList<QByteArray> lines = all.split('\n');
    // Splitting text that ends in '\n' gives one empty element after the last line, hence kLines +
    // 1.
    ASSERT_EQ(lines.size(), kLines + 1); // the text ends with a line break
    for (int i = 0; i < kLines; ++i) {
        const QByteArray expected = " [load] line " + QByteArray::number(i) + ' ' + padding;
        ASSERT_TRUE(lines[i].endsWith(expected)) << "line " << i << ": " << lines[i].left(60).toStdString();
        // "yyyy-MM-dd HH:mm:ss.zzz" before it
        ASSERT_EQ(lines[i].size(), 23 + expected.size()) << "line " << i;
    }
}

// Threads logging at once while the flusher hands batches out: every line reaches the file
// once and whole, and each thread's lines keep their order.
TEST(DevLog, LinesFromManyThreadsReachTheFileOnceAndInOrder) {
    TempHome home;
    const QString path = home.path() + QStringLiteral("/log/velloway.log");
    constexpr int kThreads = 4;
    // Four threads times 3000 lines of roughly 250 bytes each is about 3 MB, which stays under the
    // 5 MiB rotation size, so every line should be in the one file.
    constexpr int kLines = 3000; // a few MB in all: many full batches, no rotation
    const QString padding(200, QLatin1Char('y'));
    {
        QuietFileLog log(path);
        ASSERT_TRUE(log.ok());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t, &padding] {
                for (int i = 0; i < kLines; ++i)
                    devLog(QStringLiteral("[load] thread %1 line %2 ").arg(t).arg(i) + padding);
            });
        for (std::thread &thread : threads)
            thread.join();
    }

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    // next[t] is the line number expected next from thread t.
    int next[kThreads] = {};
    const QByteArray tail = ' ' + padding.toLatin1();
    for (qsizetype n = 0; n + 1 < lines.size(); ++n) {
        const QByteArray &line = lines[n];
        const qsizetype at = line.indexOf(" [load] thread ");
        // Position 23 means a time stamp and nothing else comes before the 15-character marker "
        // [load] thread ", which mid(at + 15) then skips.
        ASSERT_EQ(at, 23) << "line " << n << ": " << line.left(80).toStdString();
        const QList<QByteArray> words = line.mid(at + 15).split(' ');
        ASSERT_GE(words.size(), 3) << "line " << n;
        const int t = words[0].toInt();
        ASSERT_TRUE(t >= 0 && t < kThreads) << "line " << n;
        // words holds the thread number, "line" and the line number; matching next[t] shows each
        // thread's lines arrive in order, with none missing or repeated.
        ASSERT_EQ(words[2].toInt(), next[t]) << "thread " << t << " at line " << n;
        ASSERT_TRUE(line.endsWith(tail)) << "line " << n << " is not whole";
        ++next[t];
    }
    // Every thread must have had all of its kLines lines counted.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kLines) << "thread " << t;
}
