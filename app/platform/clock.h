#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <functional>

// The app's notion of "now". Tests replace it to move time; everything that stamps or
// compares times asks here instead of QDateTime directly.
namespace clock_now {
QDateTime now();                       // UTC
qint64 nowMs();                        // milliseconds since the epoch
qint64 nowUs();                        // microseconds since the epoch
void set(std::function<QDateTime()> source); // empty function = real time

// "yyyy-MM-dd<separator>HH:mm:ss.zzz" in the machine's local time. The local date and time
// of a second are worked out once per thread (the C library looks at the zone file each
// time), so this suits a line per request.
QByteArray localTimeText(qint64 epochMs, char separator);
} // namespace clock_now

// Test helper: a clock that stands still until advanced.
class ManualClock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));
    ~ManualClock();
    void advanceMs(qint64 ms) { _now = _now.addMSecs(ms); }
    void set(const QDateTime &t) { _now = t; }
    QDateTime now() const { return _now; }

private:
    QDateTime _now;
};
