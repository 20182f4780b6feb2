#pragma once

// The one way tests wait for something: turn the event loop (without spinning a core) until
// the condition holds or the time limit passes. The limit only guards against a hang; a test
// never decides its result by how long something took.

#include "event_wait.h"

#include <QDeadlineTimer>

#include <chrono>
#include <functional>

namespace testing_support {

// Generous enough for a loaded two-core machine; a passing test never waits this long.
inline constexpr std::chrono::milliseconds kDefaultWaitLimit{30'000};

// Returns the condition's last value: true when it held before the limit.
inline bool waitUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds limit = kDefaultWaitLimit) {
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        processEventsOrNap();
    }
    return true;
}

// Turns the event loop for a while, to show that something does NOT happen.
inline void keepTurning(std::chrono::milliseconds duration) {
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired())
        processEventsOrNap();
}

} // namespace testing_support
