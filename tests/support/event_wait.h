#pragma once

// Waiting in tests without spinning. A loop that calls processEvents() with nothing to do
// returns at once and keeps a whole core busy; on a two-core machine that core is what
// the servers, threads and child processes the test waits for need.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace testing_support {

// One turn of the event loop: handles what is pending, or sleeps until something comes
// (at most `napMs`, so a condition that changes without an event is still seen soon).
inline void processEventsOrNap(int napMs = 5) {
    QTimer nap;
    nap.setSingleShot(true);
    nap.start(napMs);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace testing_support
