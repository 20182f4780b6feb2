#include "platform/parallel.h"

#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace parallel {

namespace {

QThreadPool &pool() {
    // Never destroyed: helpers may still be finishing when static objects go away.
    static QThreadPool *instance = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        p->setExpiryTimeout(30'000);
        return p;
    }();
    return *instance;
}

// Urgent helpers queued and not started yet: background helpers step aside for them.
std::atomic<int> urgentWaiting{0};

struct Shared : std::enable_shared_from_this<Shared> {
    const std::function<void(int)> *fn = nullptr;
    int count = 0;
    Priority priority = Priority::urgent;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0;
    std::exception_ptr error;

    void startHelper() {
        if (priority == Priority::urgent)
            ++urgentWaiting;
        pool().start(
            [self = shared_from_this()] {
                if (self->priority == Priority::urgent)
                    --urgentWaiting;
                self->work(true);
            },
            int(priority));
    }

    // Takes indices until none are left. fn is only touched for an index below count,
    // and forEach does not return before every such index is done. A background helper
    // hands its thread to waiting urgent work between indices and queues itself again
    // behind it (the caller goes on meanwhile).
    void work(bool helper) {
        for (;;) {
            if (helper && priority == Priority::background && urgentWaiting.load() > 0) {
                if (next.load() < count)
                    startHelper();
                return;
            }
            const int i = next.fetch_add(1);
            if (i >= count)
                return;
            std::exception_ptr failure;
            try {
                (*fn)(i);
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard lock(mutex);
            if (failure && !error)
                error = failure;
            if (++done == count)
                finished.notify_all();
        }
    }
};

} // namespace

int threadCount() { return pool().maxThreadCount() + 1; }

void forEach(int count, const std::function<void(int)> &fn, Priority priority) {
    if (count <= 0)
        return;
    if (count == 1) {
        fn(0);
        return;
    }
    auto shared = std::make_shared<Shared>();
    shared->fn = &fn;
    shared->count = count;
    shared->priority = priority;
    const int helpers = std::min(count - 1, pool().maxThreadCount());
    for (int h = 0; h < helpers; ++h)
        shared->startHelper();
    shared->work(false);
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done == shared->count; });
    if (shared->error)
        std::rethrow_exception(shared->error);
}

} // namespace parallel
