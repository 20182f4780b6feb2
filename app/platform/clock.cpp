#include "platform/clock.h"

#include <QTimeZone>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

namespace {
std::function<QDateTime()> &source() {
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

qint64 nowUs() {
    if (source())
        return now().toMSecsSinceEpoch() * 1000;
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void set(std::function<QDateTime()> s) { source() = std::move(s); }

QByteArray localTimeText(qint64 epochMs, char separator) {
    thread_local std::time_t cachedSecond = std::numeric_limits<std::time_t>::min();
    thread_local char date[16] = {};
    thread_local char time[16] = {};
    const std::time_t second = std::time_t(epochMs >= 0 ? epochMs / 1000 : (epochMs - 999) / 1000);
    if (second != cachedSecond) {
        std::tm local{};
        localtime_r(&second, &local);
        std::strftime(date, sizeof date, "%Y-%m-%d", &local);
        std::strftime(time, sizeof time, "%H:%M:%S", &local);
        cachedSecond = second;
    }
    char out[48];
    const int n = std::snprintf(out, sizeof out, "%s%c%s.%03d", date, separator, time,
                                int(epochMs - qint64(second) * 1000));
    return QByteArray(out, n);
}

} // namespace clock_now

ManualClock::ManualClock(QDateTime start) : _now(std::move(start)) {
    clock_now::set([this] { return _now; });
}

ManualClock::~ManualClock() { clock_now::set({}); }
