#include "platform/clock.h"

#include <QTimeZone>
#include <atomic>
#include <chrono>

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

} // namespace clock_now

ManualClock::ManualClock(QDateTime start) : _now(std::move(start)) {
    clock_now::set([this] { return _now; });
}

ManualClock::~ManualClock() { clock_now::set({}); }
