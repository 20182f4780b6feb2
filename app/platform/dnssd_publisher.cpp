/*
 * Publishes DNS-SD services and host addresses through avahi on a dedicated thread. The publisher
 * gives each request an id and a Pending entry with a timeout timer, then queues the job to the
 * Worker. The Worker owns the avahi client and one entry group per id. It posts results back
 * through the Gate to answer(), which completes the matching request once. A failure that arrives
 * after that answer is reported as entryLost. The coroutine wrappers turn these callbacks into
 * awaitable tasks. The destructor clears the gate, answers every request still waiting with a
 * failure, and then shuts the worker down on its own thread.
 */
#include "platform/dnssd_publisher.h"

#include "platform/avahi_poll.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include <coroutine>
#include <mutex>
#include <optional>

namespace {

QString avahiError(int code) { return QString::fromUtf8(avahi_strerror(code)); }

// Caps the renames of one service. Rename number 51 is refused, so a name that keeps colliding
// ends in a failure.
constexpr int kMaxRenames = 50;

} // namespace

// The owner as seen from the worker thread: cleared (under the lock) before the owner goes,
// so a late answer is dropped instead of reaching a deleted object.
struct DnsSdPublisher::Gate {
    std::mutex mutex;
    DnsSdPublisher *owner = nullptr;
};

// One request still waiting for its answer. done is set by the publish calls and checked by
// checkDaemon. The timer answers the request with a timeout error if the worker stays silent.
struct DnsSdPublisher::Pending {
    Callback done;
    std::function<void(bool, QString)> checked;
    QTimer timer;
};

// Lives on the publisher's thread and owns the avahi client and its entry groups.
class DnsSdPublisher::Worker : public QObject {
public:
    explicit Worker(std::shared_ptr<Gate> gate) : _gate(std::move(gate)) {}

    // The entry is committed at once. Its answer comes later, from the group callback or from
    // fail.
    void addService(quint64 id, const DnsSdService &service) {
        auto entry = std::make_unique<Entry>();
        entry->worker = this;
        entry->id = id;
        entry->isService = true;
        entry->service = service;
        entry->name = service.name;
        Entry *e = entry.get();
        _entries[id] = std::move(entry);
        commit(e);
    }

    // isService stays false, so a collision on this host name fails instead of renaming.
    void addAddress(quint64 id, const QString &hostName, const QHostAddress &address) {
        auto entry = std::make_unique<Entry>();
        entry->worker = this;
        entry->id = id;
        entry->host = hostName;
        entry->address = address;
        Entry *e = entry.get();
        _entries[id] = std::move(entry);
        commit(e);
    }

    // Posts nothing; withdraw answers the waiting caller on the publisher's own thread.
    void remove(quint64 id) {
        auto it = _entries.find(id);
        if (it == _entries.end())
            return;
        freeGroup(*it->second);
        _entries.erase(it);
    }

    // CONNECTING counts as unreachable. A client that exists but is still waiting for the daemon
    // fails the check.
    void check(quint64 id) {
        ensureClient();
        const bool reachable = _client && (_state == AVAHI_CLIENT_S_RUNNING || _state == AVAHI_CLIENT_S_REGISTERING ||
                                           _state == AVAHI_CLIENT_S_COLLISION);
        DnsSdResult r;
        r.handle = id;
        r.ok = reachable;
        r.error = reachable ? QString() : notRunningText();
        post(id, r);
    }

    // Groups are freed before the client they belong to.
    void shutdown() {
        for (auto &[id, entry] : _entries)
            freeGroup(*entry);
        _entries.clear();
        if (_client) {
            avahi_client_free(_client);
            _client = nullptr;
        }
    }

private:
    // answered becomes true when the group is first established. Any failure after that reaches
    // the owner as entryLost rather than as the request's answer.
    struct Entry {
        Worker *worker = nullptr;
        quint64 id = 0;
        bool isService = false;
        DnsSdService service;
        QString name; // service name in use
        QString host;
        QHostAddress address;
        AvahiEntryGroup *group = nullptr;
        bool answered = false;
        int renames = 0;
    };

    QString notRunningText() const {
        return _clientError.isEmpty() ? QStringLiteral("avahi-daemon is not running")
                                      : QStringLiteral("avahi-daemon is not reachable: ") + _clientError;
    }

    // The client is created lazily, on the first request or after a disconnect. On failure the
    // state reads FAILURE, so commit fails entries that were never answered.
    void ensureClient() {
        if (_client)
            return;
        int error = 0;
        // NO_FAIL: with the bus up and the daemon down the client waits for the daemon
        // (CONNECTING) and publishes once it appears.
        AvahiClient *client = avahi_client_new(avahiQtPoll(), AVAHI_CLIENT_NO_FAIL, &Worker::onClientState, this, &error);
        if (!client) {
            _clientError = avahiError(error);
            _state = AVAHI_CLIENT_FAILURE;
            return;
        }
        _client = client;
        _clientError.clear();
        // The state is read here as well, because a RUNNING callback seen while _client was still
        // null commits nothing; commit then goes on from this state.
        _state = avahi_client_get_state(client);
    }

    // Static trampoline for avahi; data is the Worker that passed itself to avahi_client_new.
    static void onClientState(AvahiClient *client, AvahiClientState state, void *data) {
        auto *self = static_cast<Worker *>(data);
        self->_state = state;
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            // Entries waiting for the daemon, and those that were up before it restarted.
            if (self->_client)
                self->commitAll();
            break;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            // The daemon (re)establishes its host name; our entries follow once it runs.
            for (auto &[id, entry] : self->_entries)
                if (entry->group)
                    avahi_entry_group_reset(entry->group);
            break;
        case AVAHI_CLIENT_FAILURE: {
            const int error = avahi_client_errno(client);
            self->_clientError = avahiError(error);
            // Groups die with the connection; entries not yet answered fail, established
            // ones come back with the daemon.
            std::vector<quint64> failed;
            for (auto &[id, entry] : self->_entries) {
                entry->group = nullptr;
                if (!entry->answered)
                    failed.push_back(id);
            }
            for (quint64 id : failed)
                self->fail(id, QStringLiteral("avahi-daemon went away: ") + self->_clientError);
            // Only a lost connection is retried. Another failure leaves the client in place with
            // the FAILURE state until the publisher ends.
            if (error == AVAHI_ERR_DISCONNECTED && self->_client) {
                // Freed and made again outside the client's own callback.
                AvahiClient *old = self->_client;
                self->_client = nullptr;
                QMetaObject::invokeMethod(self, [self, old] {
                    avahi_client_free(old);
                    self->ensureClient();
                }, Qt::QueuedConnection);
            }
            break;
        }
        case AVAHI_CLIENT_CONNECTING:
            break;
        }
    }

    // The entries are collected first, because commit may call fail, which erases from _entries
    // and would break the loop.
    void commitAll() {
        std::vector<Entry *> waiting;
        for (auto &[id, entry] : _entries)
            if (!entry->group || avahi_entry_group_is_empty(entry->group))
                waiting.push_back(entry.get());
        for (Entry *e : waiting)
            commit(e);
    }

    void commit(Entry *e) {
        ensureClient();
        // A client that is missing, connecting or failed cannot take records.
        if (!_client || _state == AVAHI_CLIENT_CONNECTING || _state == AVAHI_CLIENT_FAILURE) {
            if (!e->answered)
                fail(e->id, notRunningText());
            return; // an established entry waits for the daemon to come back
        }
        // In REGISTERING or COLLISION the entry keeps its group. The RUNNING callback's commitAll
        // publishes it later.
        if (_state != AVAHI_CLIENT_S_RUNNING)
            return; // committed once the daemon's host name is established
        if (!e->group) {
            e->group = avahi_entry_group_new(_client, &Worker::onGroupState, e);
            if (!e->group) {
                fail(e->id, avahiError(avahi_client_errno(_client)));
                return;
            }
        }
        // A service collision renames and retries, up to kMaxRenames times. An address collision,
        // or a rename that was refused, fails the entry.
        for (;;) {
            const int error = addRecords(*e);
            if (error == AVAHI_ERR_COLLISION && e->isService && rename(*e))
                continue; // a service of that name is already published here
            if (error < 0) {
                fail(e->id, avahiError(error));
                return;
            }
            break;
        }
        // A successful commit is answered from onGroupState once the group is established.
        if (const int error = avahi_entry_group_commit(e->group); error < 0)
            fail(e->id, avahiError(error));
    }

    int addRecords(Entry &e) {
        // Resetting first lets a retry after a rename, or a recommit after the daemon restarts,
        // start from an empty group.
        avahi_entry_group_reset(e.group);
        if (e.isService) {
            AvahiStringList *txt = nullptr;
            // Each add puts its item in front: add from the last so the list keeps its order.
            for (auto it = e.service.txt.crbegin(); it != e.service.txt.crend(); ++it)
                txt = avahi_string_list_add_arbitrary(txt, reinterpret_cast<const uint8_t *>(it->constData()),
                                                      size_t(it->size()));
            // The byte arrays stay alive through every add call that points into them.
            const QByteArray name = e.name.toUtf8();
            const QByteArray type = e.service.type.toUtf8();
            int error = avahi_entry_group_add_service_strlst(e.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                             AvahiPublishFlags(0), name.constData(),
                                                             type.constData(), nullptr, nullptr, e.service.port, txt);
            avahi_string_list_free(txt);
            // Stops at the first error and returns it; a result of 0 means the service and all its
            // subtypes were added.
            for (const QString &subtype : e.service.subtypes) {
                if (error < 0)
                    break;
                // Subtype "_x" of type "_http._tcp" becomes "_x._sub._http._tcp".
                const QByteArray sub = (subtype + QStringLiteral("._sub.") + e.service.type).toUtf8();
                error = avahi_entry_group_add_service_subtype(e.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                              AvahiPublishFlags(0), name.constData(),
                                                              type.constData(), nullptr, sub.constData());
            }
            return error;
        }
        // The address goes through its text form so that avahi parses it. Text that fails to parse
        // becomes an error that commit reports through fail.
        AvahiAddress address{};
        const QByteArray text = e.address.toString().toLatin1();
        if (!avahi_address_parse(text.constData(), AVAHI_PROTO_UNSPEC, &address))
            return AVAHI_ERR_INVALID_ADDRESS;
        const QByteArray host = e.host.toUtf8();
        // NO_REVERSE: no reverse (PTR) record is published for the address.
        return avahi_entry_group_add_address(e.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AVAHI_PUBLISH_NO_REVERSE,
                                             host.constData(), &address);
    }

    bool rename(Entry &e) {
        if (++e.renames > kMaxRenames)
            return false;
        const QByteArray current = e.name.toUtf8();
        // avahi returns an allocated string, copied into a QString and then released with
        // avahi_free.
        char *next = avahi_alternative_service_name(current.constData());
        const QString renamed = QString::fromUtf8(next);
        avahi_free(next);
        devLog(QStringLiteral("[mDNS] Service name \"%1\" is taken, using \"%2\"").arg(e.name, renamed));
        e.name = renamed;
        return true;
    }

    // data is the Entry given to avahi_entry_group_new. _entries holds it by unique_ptr, so its
    // address stays fixed while the group lives.
    static void onGroupState(AvahiEntryGroup *group, AvahiEntryGroupState state, void *data) {
        auto *e = static_cast<Entry *>(data);
        Worker *self = e->worker;
        (void)group;
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            // Only the first establishment answers. Re-establishing after a daemon restart stays
            // silent.
            if (!e->answered) {
                e->answered = true;
                DnsSdResult r;
                r.ok = true;
                r.handle = e->id;
                r.name = e->isService ? e->name : e->host;
                if (const char *fqdn = avahi_client_get_host_name_fqdn(self->_client))
                    r.hostName = QString::fromUtf8(fqdn);
                self->post(e->id, r);
            }
            break;
        // The recommit is queued because commit resets this very group, which cannot happen inside
        // its own callback. It looks the id up again in case the entry was removed in the
        // meantime.
        case AVAHI_ENTRY_GROUP_COLLISION:
            if (e->isService && self->rename(*e)) {
                const quint64 id = e->id;
                QMetaObject::invokeMethod(self, [self, id] {
                    if (auto it = self->_entries.find(id); it != self->_entries.end())
                        self->commit(it->second.get());
                }, Qt::QueuedConnection);
                break;
            }
            self->failLater(e->id, QStringLiteral("Name collision"));
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->failLater(e->id, avahiError(avahi_client_errno(self->_client)));
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    // Not from inside a group's own callback: the group is freed on the next turn.
    void failLater(quint64 id, const QString &error) {
        QMetaObject::invokeMethod(this, [this, id, error] { fail(id, error); }, Qt::QueuedConnection);
    }

    // The entry goes with its group. For a request already answered, answer() turns this failure
    // into entryLost.
    void fail(quint64 id, const QString &error) {
        auto it = _entries.find(id);
        if (it == _entries.end())
            return;
        freeGroup(*it->second);
        _entries.erase(it);
        DnsSdResult r;
        r.handle = id;
        r.error = error;
        post(id, r);
    }

    void freeGroup(Entry &e) {
        if (e.group) {
            avahi_entry_group_free(e.group);
            e.group = nullptr;
        }
    }

    // Under the gate lock, so the destructor cannot clear the owner between the check and the
    // queued call.
    void post(quint64 id, const DnsSdResult &result) {
        std::lock_guard lock(_gate->mutex);
        if (DnsSdPublisher *owner = _gate->owner)
            QMetaObject::invokeMethod(owner, [owner, id, result] { owner->answer(id, result); }, Qt::QueuedConnection);
    }

    std::shared_ptr<Gate> _gate;
    AvahiClient *_client = nullptr;
    // Counts as failed until a client exists.
    AvahiClientState _state = AVAHI_CLIENT_FAILURE;
    QString _clientError;
    std::map<quint64, std::unique_ptr<Entry>> _entries;
};

// ---- DnsSdPublisher ----

DnsSdPublisher::DnsSdPublisher(QObject *parent) : QObject(parent), _gate(std::make_shared<Gate>()) {
    // The worker has no parent, so it can move to the thread; the destructor deletes it only once
    // the thread has ended.
    _gate->owner = this;
    _thread = new QThread;
    _thread->setObjectName(QStringLiteral("dnssd"));
    _worker = new Worker(_gate);
    _worker->moveToThread(_thread);
    _thread->start();
}

DnsSdPublisher::~DnsSdPublisher() {
    {
        std::lock_guard lock(_gate->mutex);
        _gate->owner = nullptr;
    }
    // Each request still waiting gets its one answer, from the event loop (its caller may be
    // a coroutine, suspended until then): nothing was published.
    QCoreApplication *app = QCoreApplication::instance();
    // Emptying _pending first means a timer or answer that comes later finds nothing to complete.
    for (auto &[id, pending] : std::exchange(_pending, {})) {
        pending->timer.stop();
        // Without an application object there is no event loop to answer from, so these requests
        // get no answer.
        if (!app)
            continue;
        QMetaObject::invokeMethod(
            app,
            [id = id, done = std::move(pending->done), checked = std::move(pending->checked)] {
                const QString error = QStringLiteral("The publisher stopped");
                if (done) {
                    DnsSdResult r;
                    r.handle = id;
                    r.error = error;
                    done(r);
                } else if (checked) {
                    checked(false, error);
                }
            },
            Qt::QueuedConnection);
    }
    Worker *worker = _worker;
    // Queued after any jobs already sent, so shutdown frees their groups too. quit ends the
    // thread's loop.
    QMetaObject::invokeMethod(worker, [worker] {
        worker->shutdown();
        QThread::currentThread()->quit();
    }, Qt::QueuedConnection);
    // A daemon stuck in a D-Bus call must not hold the app's exit for long; the thread is
    // then left to end on its own.
    if (_thread->wait(5000)) {
        delete worker;
        delete _thread;
    }
}

// The timer has this as its context, so a timeout runs on the publisher's thread. It withdraws the
// entry from the worker and answers the request with an error.
quint64 DnsSdPublisher::submit(int timeoutMs, Callback done, std::function<void(Worker *, quint64)> job) {
    const quint64 id = _nextId++;
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    pending->timer.setSingleShot(true);
    QObject::connect(&pending->timer, &QTimer::timeout, this, [this, id, timeoutMs] {
        auto it = _pending.find(id);
        if (it == _pending.end())
            return;
        const std::shared_ptr<Pending> p = it->second;
        _pending.erase(it);
        withdraw(id);
        const QString error = QStringLiteral("No answer from avahi-daemon within %1 ms").arg(timeoutMs);
        if (p->done) {
            DnsSdResult r;
            r.handle = id;
            r.error = error;
            p->done(r);
        } else if (p->checked) {
            p->checked(false, error);
        }
    });
    pending->timer.start(timeoutMs);
    // Registering before queuing the job is safe: the worker's answer is always queued back to
    // this thread, after submit returns.
    _pending[id] = pending;
    Worker *worker = _worker;
    QMetaObject::invokeMethod(worker, [worker, id, job = std::move(job)] { job(worker, id); }, Qt::QueuedConnection);
    return id;
}

quint64 DnsSdPublisher::publishService(const DnsSdService &service, int timeoutMs, Callback done) {
    return submit(timeoutMs, std::move(done), [service](Worker *w, quint64 id) { w->addService(id, service); });
}

quint64 DnsSdPublisher::publishAddress(const QString &hostName, const QHostAddress &address, int timeoutMs,
                                       Callback done) {
    return submit(timeoutMs, std::move(done),
                  [hostName, address](Worker *w, quint64 id) { w->addAddress(id, hostName, address); });
}

// Handle 0 is ignored. Otherwise the worker drops the entry whether or not the request was
// answered yet.
void DnsSdPublisher::withdraw(quint64 handle) {
    if (handle == 0)
        return;
    Worker *worker = _worker;
    QMetaObject::invokeMethod(worker, [worker, handle] { worker->remove(handle); }, Qt::QueuedConnection);
    // A request still waiting for the daemon is answered now.
    auto it = _pending.find(handle);
    if (it == _pending.end())
        return;
    const std::shared_ptr<Pending> p = it->second;
    _pending.erase(it);
    p->timer.stop();
    DnsSdResult r;
    r.handle = handle;
    r.error = QStringLiteral("Withdrawn before the daemon established it");
    if (p->done)
        p->done(r);
}

void DnsSdPublisher::checkDaemon(int timeoutMs, std::function<void(bool, QString)> done) {
    const quint64 id = submit(timeoutMs, {}, [](Worker *w, quint64 id) { w->check(id); });
    // The entry exists here because submit has just inserted it. Its answer cannot arrive before
    // this line, since answers are queued.
    _pending[id]->checked = std::move(done);
}

// A request is completed once: the entry is erased and its timer stopped before the callback runs.
void DnsSdPublisher::answer(quint64 id, const DnsSdResult &result) {
    auto it = _pending.find(id);
    if (it == _pending.end()) {
        // Answered already: a later failure means an established entry went away.
        if (!result.ok)
            emit entryLost(id, result.error);
        return;
    }
    const std::shared_ptr<Pending> p = it->second;
    _pending.erase(it);
    p->timer.stop();
    if (p->done)
        p->done(result);
    else if (p->checked)
        p->checked(result.ok, result.error);
}

namespace {

// Awaits one callback-style answer; the callback may run only after the coroutine suspended
// (answers are always posted).
template <typename T>
struct AnswerAwaiter {
    std::function<void(std::function<void(T)>)> start;
    // Kept in a shared_ptr so the callback can fill the slot no matter how long it takes to run.
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto slot = value;
        start([slot, handle](T v) {
            *slot = std::move(v);
            handle.resume();
        });
    }
    // The slot was filled just before resume, so it holds a value here.
    T await_resume() { return std::move(**value); }
};

} // namespace

// Resumes with whatever publishService answers: established, failed, timed out or withdrawn.
QCoro::Task<DnsSdResult> DnsSdPublisher::publish(DnsSdService service, int timeoutMs) {
    AnswerAwaiter<DnsSdResult> awaiter{[this, service, timeoutMs](std::function<void(DnsSdResult)> resume) {
        publishService(service, timeoutMs, [resume](const DnsSdResult &r) { resume(r); });
    }};
    co_return co_await awaiter;
}

QCoro::Task<DnsSdResult> DnsSdPublisher::publishAddress(QString hostName, QHostAddress address, int timeoutMs) {
    AnswerAwaiter<DnsSdResult> awaiter{[this, hostName, address, timeoutMs](std::function<void(DnsSdResult)> resume) {
        publishAddress(hostName, address, timeoutMs, [resume](const DnsSdResult &r) { resume(r); });
    }};
    co_return co_await awaiter;
}

// Only the flag is passed on; the error text is dropped.
QCoro::Task<bool> DnsSdPublisher::isDaemonReachable(int timeoutMs) {
    AnswerAwaiter<bool> awaiter{[this, timeoutMs](std::function<void(bool)> resume) {
        checkDaemon(timeoutMs, [resume](bool reachable, const QString &) { resume(reachable); });
    }};
    co_return co_await awaiter;
}
