#pragma once

// Waits, without holding the event loop, until a condition holds or a deadline passes;
// for the few places that end something within a bound (the station's stop) and have no
// signal to wait for.
//
//   QCoro::Task<bool> waiting = awaitUntil([&] { return queue.idle(); }, QDeadlineTimer(6000));
//   if (!co_await std::move(waiting))
//       devLog("[main] ... still busy");

#include <QDeadlineTimer>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <functional>

// The condition is looked at every `step`; true when it held before the deadline.
inline QCoro::Task<bool> awaitUntil(std::function<bool()> done, QDeadlineTimer deadline,
                                    std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    while (!done()) {
        if (deadline.hasExpired())
            co_return false;
        co_await QCoro::sleepFor(step);
    }
    co_return true;
}
