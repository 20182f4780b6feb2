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
