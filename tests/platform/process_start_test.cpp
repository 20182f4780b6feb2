// Starting programs from coroutines: a program that cannot run fails at once (it used to
// hold the caller for the whole start limit), and one that ends before the caller is
// resumed still counts as started.
#include "platform/process_start.h"
#include "support/wait_until.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

// Runs the start on the event loop; nothing if it has not resumed within the tests' wait
// limit, far below the hour the start itself may take.
std::optional<bool> startAnswer(QProcess &process) {
    std::optional<bool> outcome;
    auto run = [](QProcess &p, std::optional<bool> &out) -> QCoro::Task<> {
        out = co_await startProcess(p, std::chrono::hours(1));
    };
    auto task = run(process, outcome);
    testing_support::waitUntil([&] { return outcome.has_value(); });
    return outcome;
}

TEST(StartProcess, AnswersAsSoonAsTheProgramRunsOrCannotRun) {
    QTemporaryDir dir;
    const QString notExecutable = dir.filePath(QStringLiteral("plain.sh"));
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    const struct {
        const char *what;
        QString program;
        QStringList arguments;
        bool runs;
    } cases[] = {
        {"a program that is not there", dir.filePath(QStringLiteral("no-such-program")), {}, false},
        {"a file that may not be run", notExecutable, {}, false},
        {"a program that ends at once", QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}, true},
        {"a program that keeps running", QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30")}, true},
    };
    for (const auto &c : cases) {
        QProcess process;
        process.setProgram(c.program);
        process.setArguments(c.arguments);
        // A start that waits for its limit never answers.
        const std::optional<bool> started = startAnswer(process);
        ASSERT_TRUE(started.has_value()) << c.what << ": no answer until the limit";
        EXPECT_EQ(*started, c.runs) << c.what;
        if (c.runs && process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

} // namespace
