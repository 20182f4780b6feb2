#pragma once

// Splits pixel work over the cores: parallel::forEach(n, fn) runs fn(0) .. fn(n - 1) on a
// small pool of helper threads and on the calling thread, and returns when every index is
// done. The caller takes indices too, so a call from a pool thread (or while the pool is
// busy) never waits on work that nobody runs. The first exception thrown by fn is thrown
// again here once the others have finished.
//
// Work that a print waits for goes first (Priority::urgent); work that nothing waits for
// (Priority::background) uses the helpers only while no urgent work is waiting for them.

#include <functional>

namespace parallel {

enum class Priority { background = 0, urgent = 1 };

void forEach(int count, const std::function<void(int)> &fn, Priority priority = Priority::urgent);

// Threads that forEach may use at once (the pool plus the caller).
int threadCount();

} // namespace parallel
