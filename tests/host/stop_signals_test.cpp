// The stop signals in a program of their own: each of SIGTERM, SIGINT and SIGHUP asks the
// app thread once for the stop; a second signal ends the program at once; a stop that
// hangs is ended with exit code 0 by the limit. Decided by how each process ended, with
// generous limits only against a hang.
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

using testing_support::binPath;
using testing_support::waitUntil;

namespace {

// The probe, started and ready for signals; its standard output so far.
struct Probe {
    QProcess process;
    QByteArray out;

    bool start(const QStringList &arguments) {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(binPath(QStringLiteral("stop_probe")), arguments);
        return process.waitForStarted() && said("ready\n");
    }
    bool said(const QByteArray &line) {
        return waitUntil([&] {
            out += process.readAllStandardOutput();
            return out.contains(line) || process.state() == QProcess::NotRunning;
        }) && out.contains(line);
    }
    void send(int signal) const { ::kill(pid_t(process.processId()), signal); }
    bool ended() {
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
    }
};

} // namespace

TEST(StopSignals, EachStopSignalAsksForTheStopOnce) {
    for (const auto &[signal, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        Probe probe;
        ASSERT_TRUE(probe.start({QStringLiteral("quit"), QStringLiteral("60")}));
        probe.send(signal);
        ASSERT_TRUE(probe.ended());
        probe.out += probe.process.readAllStandardOutput();
        EXPECT_EQ(probe.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.process.exitCode(), 0);
        EXPECT_EQ(probe.out, QByteArray("ready\nstop ") + name + "\n");
    }
}

TEST(StopSignals, ASecondSignalEndsTheProgramAtOnce) {
    // The first stop never ends; the second signal, of either kind, does not wait for it.
    for (const auto &[first, second] : {std::pair{SIGTERM, SIGTERM}, {SIGINT, SIGTERM}, {SIGHUP, SIGINT}}) {
        SCOPED_TRACE(first);
        Probe probe;
        ASSERT_TRUE(probe.start({QStringLiteral("hang"), QStringLiteral("600")}));
        probe.send(first);
        ASSERT_TRUE(probe.said("stop "));
        probe.send(second);
        ASSERT_TRUE(probe.ended()) << "a second signal must end a stop that hangs";
        EXPECT_EQ(probe.process.exitStatus(), QProcess::CrashExit);
    }
}

TEST(StopSignals, TwoSignalsThatArriveTogetherEndTheProgram) {
    // Both wait while the program is held, so both reach it at the same moment: the stop
    // would end at once ("quit"), yet the second signal is not taken as the same stop.
    for (const auto &[first, second] : {std::pair{SIGTERM, SIGINT}, {SIGHUP, SIGTERM}}) {
        SCOPED_TRACE(first);
        Probe probe;
        ASSERT_TRUE(probe.start({QStringLiteral("quit"), QStringLiteral("60")}));
        probe.send(SIGSTOP);
        probe.send(first);
        probe.send(second);
        probe.send(SIGCONT);
        ASSERT_TRUE(probe.ended());
        EXPECT_EQ(probe.process.exitStatus(), QProcess::CrashExit);
    }
}

TEST(StopSignals, AStopThatHangsIsEndedByTheLimitWithExitCodeZero) {
    Probe probe;
    ASSERT_TRUE(probe.start({QStringLiteral("hang"), QStringLiteral("1")}));
    probe.send(SIGTERM);
    ASSERT_TRUE(probe.said("stop SIGTERM"));
    ASSERT_TRUE(probe.ended());
    EXPECT_EQ(probe.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.process.exitCode(), 0);
    EXPECT_TRUE(probe.process.readAllStandardError().contains("[host] The stop took longer than 1 s: ending now"));
}

// The event loop ended without a signal (the window closed) and what follows it never
// ends: the limit still ends the program, with exit code 0.
TEST(StopSignals, WhatFollowsAnEventLoopThatEndedByItselfIsEndedByTheLimit) {
    Probe probe;
    ASSERT_TRUE(probe.start({QStringLiteral("linger"), QStringLiteral("1")}));
    ASSERT_TRUE(probe.ended());
    EXPECT_EQ(probe.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.process.exitCode(), 0);
    EXPECT_TRUE(probe.process.readAllStandardError().contains("[host] The stop took longer than 1 s: ending now"));
}
