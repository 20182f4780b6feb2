#pragma once

// Waiting in tests without spinning. A loop that calls processEvents() with nothing to do
// returns at once and keeps a whole core busy; on a two-core machine that core is what
// the servers, threads and child processes the test waits for need.

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QTimer>

namespace testing_support {

// The object name of the nap's timer, for tests that count the timers the loop delivers.
inline constexpr QLatin1String kNapTimerName("testing_support nap");

// One turn of the event loop: handles what is pending, or sleeps until something comes
// (at most `napMs`, so a condition that changes without an event is still seen soon).
inline void processEventsOrNap(int napMs = 5) {
    QTimer nap;
    nap.setObjectName(kNapTimerName);
    nap.setSingleShot(true);
    nap.start(napMs);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace testing_support
