#include "stop_signals.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace host {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the handlers use, set up before any signal can come: they allocate nothing and
// take no lock.
int pipeEnds[2] = {-1, -1};
unsigned limitSeconds = 0;
char limitText[128];
size_t limitTextLength = 0;
struct sigaction previousStop[std::size(kStopSignals)];
struct sigaction previousAlarm;

// Set by the first stop signal. Two signals that arrive together can both reach this
// handler before the first has put the default action back: the second ends the process.
volatile sig_atomic_t stopAsked = 0;

void stopSignalsByDefault() {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (const int stop : kStopSignals)
        sigaction(stop, &byDefault, nullptr);
}

void onStopSignal(int number) {
    const int saved = errno;
    if (stopAsked) {
        stopSignalsByDefault();
        raise(number); // delivered as this handler returns, with the default action
        errno = saved;
        return;
    }
    stopAsked = 1;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &byte, 1);
    // The stop is under way: another of these signals ends the process as it would have
    // without us, and a stop that hangs is ended by the alarm.
    stopSignalsByDefault();
    alarm(limitSeconds);
    errno = saved;
}

void onStopLimit(int) {
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, limitText, limitTextLength);
    _exit(0);
}

} // namespace

StopSignals::StopSignals(std::chrono::seconds limit, QObject *parent) : QObject(parent) {
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("stop signals: pipe");
        return;
    }
    stopAsked = 0;
    limitSeconds = unsigned(std::max<qint64>(1, limit.count()));
    limitTextLength = size_t(std::snprintf(limitText, sizeof limitText,
                                           "[host] The stop took longer than %u s: ending now\n", limitSeconds));
    limitTextLength = std::min(limitTextLength, sizeof limitText - 1);
    _notifier = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, &StopSignals::_readPipe);

    struct sigaction alarmAction {};
    alarmAction.sa_handler = onStopLimit;
    sigemptyset(&alarmAction.sa_mask);
    sigaction(SIGALRM, &alarmAction, &previousAlarm);
    struct sigaction stopAction {};
    stopAction.sa_handler = onStopSignal;
    sigemptyset(&stopAction.sa_mask);
    stopAction.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &stopAction, &previousStop[i]);
}

StopSignals::~StopSignals() {
    if (pipeEnds[0] < 0)
        return;
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &previousStop[i], nullptr);
    alarm(0);
    sigaction(SIGALRM, &previousAlarm, nullptr);
    _notifier.reset();
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void StopSignals::limitWhatFollows() {
    if (pipeEnds[0] < 0 || stopAsked)
        return; // no limit set up, or the first stop signal's already runs
    alarm(limitSeconds);
}

QString StopSignals::name(int signal) {
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

void StopSignals::_readPipe() {
    unsigned char bytes[16];
    const ssize_t count = read(pipeEnds[0], bytes, sizeof bytes);
    if (count <= 0 || _requested)
        return;
    _requested = true;
    emit stopRequested(bytes[0]);
}

} // namespace host
