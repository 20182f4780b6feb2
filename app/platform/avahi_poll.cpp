/*
 * Adapts avahi's poll table to Qt. Each watch owns a read and a write QSocketNotifier on its
 * descriptor, and each timeout owns a single-shot QTimer. Their activations call back into avahi,
 * with the record as the handle. avahi creates, updates and frees these objects through the
 * function table that avahiQtPoll returns, holding the records only as opaque pointers.
 */
#include "platform/avahi_poll.h"

#include <QSocketNotifier>
#include <QTimer>

#include <avahi-common/timeval.h>
#include <avahi-common/watch.h>

#include <algorithm>

// avahi may free a watch or timeout from inside its own callback, so the Qt objects are
// released with deleteLater() and the callbacks never touch the record after calling out.
struct AvahiWatch {
    int fd = -1;
    // The last event delivered, which avahi reads back through watchGetEvents while it handles
    // that event.
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
    QTimer *timer = nullptr;
};

namespace {

void fire(AvahiWatch *w, AvahiWatchEvent event) {
    // Stored before the call, so avahi can query it from inside the callback.
    w->happened = event;
    AvahiWatchCallback callback = w->callback;
    void *userdata = w->userdata;
    const int fd = w->fd;
    callback(w, fd, event, userdata);
}

void watchUpdate(AvahiWatch *w, AvahiWatchEvent event) {
    // An event mask of zero disables both notifiers, leaving the descriptor unwatched without
    // freeing the watch.
    w->read->setEnabled(event & AVAHI_WATCH_IN);
    w->write->setEnabled(event & AVAHI_WATCH_OUT);
}

AvahiWatch *watchNew(const AvahiPoll *, int fd, AvahiWatchEvent event, AvahiWatchCallback callback,
                     void *userdata) {
    auto *w = new AvahiWatch;
    w->fd = fd;
    w->callback = callback;
    w->userdata = userdata;
    w->read = new QSocketNotifier(fd, QSocketNotifier::Read);
    w->write = new QSocketNotifier(fd, QSocketNotifier::Write);
    // Each notifier is its own connection context, so disconnecting and deleting it in watchFree
    // ends the deliveries.
    QObject::connect(w->read, &QSocketNotifier::activated, w->read, [w] { fire(w, AVAHI_WATCH_IN); });
    QObject::connect(w->write, &QSocketNotifier::activated, w->write, [w] { fire(w, AVAHI_WATCH_OUT); });
    watchUpdate(w, event);
    return w;
}

AvahiWatchEvent watchGetEvents(AvahiWatch *w) { return w->happened; }

void watchFree(AvahiWatch *w) {
    for (QSocketNotifier *n : {w->read, w->write}) {
        n->setEnabled(false);
        n->disconnect();
        n->deleteLater();
    }
    delete w;
}

void timeoutUpdate(AvahiTimeout *t, const struct timeval *tv) {
    if (!tv) {
        t->timer->stop();
        return;
    }
    // avahi gives an absolute time; avahi_age() is negative while it lies ahead.
    const AvahiUsec ahead = -avahi_age(tv);
    // Rounds up to whole milliseconds: 1500 microseconds ahead gives 2 ms. A time already past
    // gives a negative value, clamped to 0, so the timer fires on the next loop turn. Anything
    // further off is capped at 86,400,000 ms, which keeps the value within int.
    t->timer->start(int(std::clamp<AvahiUsec>((ahead + 999) / 1000, 0, 24 * 3600 * 1000)));
}

AvahiTimeout *timeoutNew(const AvahiPoll *, const struct timeval *tv, AvahiTimeoutCallback callback,
                         void *userdata) {
    auto *t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer = new QTimer;
    t->timer->setSingleShot(true);
    QObject::connect(t->timer, &QTimer::timeout, t->timer, [t] {
        AvahiTimeoutCallback cb = t->callback;
        void *data = t->userdata;
        cb(t, data);
    });
    // A null time leaves the new timer stopped until a later update supplies one.
    timeoutUpdate(t, tv);
    return t;
}

void timeoutFree(AvahiTimeout *t) {
    t->timer->stop();
    t->timer->disconnect();
    t->timer->deleteLater();
    delete t;
}

} // namespace

const AvahiPoll *avahiQtPoll() {
    // The fields follow AvahiPoll's order: no userdata, then the four watch functions and the
    // three timeout functions. The table is static, so every client shares the same one.
    static const AvahiPoll poll{nullptr,    watchNew,   watchUpdate,  watchGetEvents,
                                watchFree,  timeoutNew, timeoutUpdate, timeoutFree};
    return &poll;
}
