/*
 * Routes every time query through one replaceable source. With no source installed the calls read
 * the system clock; with one installed, all three derive from its QDateTime. ManualClock installs
 * itself as that source for its lifetime. localTimeText formats epoch milliseconds using a
 * per-thread cache of the last second's local date and time.
 */
#include "platform/clock.h"

#include <QTimeZone>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

namespace {
std::function<QDateTime()> &source() {
    // A single process-wide slot with no lock, so it should be set before other threads read the
    // time.
    static std::function<QDateTime()> s;
    return s;
}
} // namespace

namespace clock_now {

QDateTime now() {
    if (auto &s = source())
        return s().toUTC();
    return QDateTime::currentDateTimeUtc();
}

qint64 nowMs() {
    if (source())
        return now().toMSecsSinceEpoch();
    return QDateTime::currentMSecsSinceEpoch();
}

// A replaced clock has only millisecond resolution, so the last three digits of the microseconds
// are zero.
qint64 nowUs() {
    if (source())
        return now().toMSecsSinceEpoch() * 1000;
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void set(std::function<QDateTime()> s) { source() = std::move(s); }

QByteArray localTimeText(qint64 epochMs, char separator) {
    // localtime_r and strftime run once a second per thread; the rest is appends (a log line
    // per request must not format through printf).
    thread_local std::time_t cachedSecond = std::numeric_limits<std::time_t>::min();
    thread_local char date[16] = {};
    thread_local char time[16] = {};
    thread_local qsizetype dateLength = 0;
    thread_local qsizetype timeLength = 0;
    // Rounds toward negative infinity. -1 ms gives second -1 and ms 999; 1234 ms gives second 1
    // and ".234", so ms always stays within 0..999.
    const std::time_t second = std::time_t(epochMs >= 0 ? epochMs / 1000 : (epochMs - 999) / 1000);
    if (second != cachedSecond) {
        std::tm local{};
        localtime_r(&second, &local);
        dateLength = qsizetype(std::strftime(date, sizeof date, "%Y-%m-%d", &local));
        timeLength = qsizetype(std::strftime(time, sizeof time, "%H:%M:%S", &local));
        cachedSecond = second;
    }
    const int ms = int(epochMs - qint64(second) * 1000);
    const char fraction[4] = {'.', char('0' + ms / 100), char('0' + ms / 10 % 10), char('0' + ms % 10)};
    QByteArray out;
    out.reserve(dateLength + timeLength + 5);
    out.append(date, dateLength);
    out.append(separator);
    out.append(time, timeLength);
    out.append(fraction, 4);
    return out;
}

} // namespace clock_now

ManualClock::ManualClock(QDateTime start) : _now(std::move(start)) {
    // The lambda reads _now through this, so later advanceMs and set calls move time without
    // installing the clock again.
    clock_now::set([this] { return _now; });
}

// Clears the source, which puts real time back.
ManualClock::~ManualClock() { clock_now::set({}); }
