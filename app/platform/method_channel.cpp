#include "platform/method_channel.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace method_channel_detail {
// One outstanding call. `registry` is the receiver of the reply; the registry clears it
// under `mutex` when it shuts down or dies, so a reply from another thread either posts
// to a live registry or sees that it must drop the reply.
struct PendingCall {
    std::mutex mutex;
    bool answered = false;
    MethodChannelRegistry *registry = nullptr;
    std::function<void(const MethodReply &)> onReply; // registry thread only
};
} // namespace method_channel_detail

using method_channel_detail::PendingCall;

namespace {

// An exception must not unwind through the event loop.
void runReply(const std::function<void(const MethodReply &)> &onReply, const MethodReply &reply) {
    try {
        onReply(reply);
    } catch (const std::exception &e) {
        devLogError(QStringLiteral("method_channel@deliver"), QStringLiteral("Reply handler failed"), e);
    } catch (...) {
        devLogError(QStringLiteral("method_channel@deliver"), QStringLiteral("Reply handler failed"));
    }
}

// The one reply of a call the registry can no longer answer (shut down, or gone). It comes
// from the event loop, as every reply does, through the application: the registry may be
// going away.
void answerShutDown(std::function<void(const MethodReply &)> onReply) {
    if (!onReply || !QCoreApplication::instance())
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [onReply = std::move(onReply)] {
            runReply(onReply, MethodReply::error(QStringLiteral("SHUTDOWN"), QStringLiteral("The app is shutting down")));
        },
        Qt::QueuedConnection);
}

} // namespace

MethodReply MethodReply::success(QVariant value) {
    MethodReply r;
    r.kind = Kind::Success;
    r.value = std::move(value);
    return r;
}

MethodReply MethodReply::error(QString code, QString message, QVariant details) {
    MethodReply r;
    r.kind = Kind::Error;
    r.code = std::move(code);
    r.message = std::move(message);
    r.details = std::move(details);
    return r;
}

MethodReply MethodReply::notImplemented() { return MethodReply{}; }

MethodResult::MethodResult(std::shared_ptr<PendingCall> call) : _call(std::move(call)) {}

void MethodResult::success(const QVariant &value) const { reply(MethodReply::success(value)); }

void MethodResult::error(const QString &code, const QString &message, const QVariant &details) const {
    reply(MethodReply::error(code, message, details));
}

void MethodResult::notImplemented() const { reply(MethodReply::notImplemented()); }

bool MethodResult::answered() const {
    std::lock_guard lock(_call->mutex);
    return _call->answered;
}

void MethodResult::reply(MethodReply reply) const {
    std::lock_guard lock(_call->mutex);
    if (_call->answered)
        return;
    _call->answered = true;
    if (!_call->registry)
        return; // shut down: dropped
    // Posting while holding the lock: the registry cannot be destroyed meanwhile, since it
    // takes this lock to cancel the call first.
    QMetaObject::invokeMethod(
        _call->registry,
        [call = _call, reply = std::move(reply)] {
            MethodChannelRegistry *registry;
            {
                std::lock_guard lock(call->mutex);
                registry = call->registry;
            }
            if (registry) // null when shut down after the reply was posted
                registry->deliver(call, reply);
        },
        Qt::QueuedConnection);
}

MethodChannelRegistry &MethodChannelRegistry::instance() {
    static auto *registry = new MethodChannelRegistry;
    return *registry;
}

MethodChannelRegistry::MethodChannelRegistry(QObject *parent) : QObject(parent) {}

MethodChannelRegistry::~MethodChannelRegistry() { cancelPending(); }

void MethodChannelRegistry::setHandler(const QString &channel, MethodHandler handler) {
    _handlers.insert(channel, std::move(handler));
}

void MethodChannelRegistry::removeHandler(const QString &channel) { _handlers.remove(channel); }

bool MethodChannelRegistry::hasHandler(const QString &channel) const {
    return _handlers.contains(channel);
}

void MethodChannelRegistry::invoke(const QString &channel, const QString &method,
                                   const QVariant &arguments,
                                   std::function<void(const MethodReply &)> onReply) {
    if (_shutDown) {
        answerShutDown(std::move(onReply));
        return;
    }
    auto call = std::make_shared<PendingCall>();
    call->registry = this;
    call->onReply = std::move(onReply);
    // Calls a handler dropped without answering leave expired entries behind; sweep them.
    if (_pending.size() >= 64) {
        for (auto it = _pending.begin(); it != _pending.end();)
            it = it.value().expired() ? _pending.erase(it) : std::next(it);
    }
    _pending.insert(call.get(), call);
    MethodResult result(call);

    const auto it = _handlers.constFind(channel);
    if (it == _handlers.constEnd()) {
        result.notImplemented();
        return;
    }
    try {
        (*it)(method, arguments, result);
    } catch (const std::exception &e) {
        result.error(QStringLiteral("HANDLER_ERROR"), QString::fromUtf8(e.what()));
    } catch (...) {
        result.error(QStringLiteral("HANDLER_ERROR"), QStringLiteral("Unknown error"));
    }
}

void MethodChannelRegistry::deliver(const std::shared_ptr<PendingCall> &call, const MethodReply &reply) {
    _pending.remove(call.get());
    auto onReply = std::move(call->onReply);
    call->onReply = nullptr;
    if (onReply)
        runReply(onReply, reply);
}

void MethodChannelRegistry::cancelPending() {
    const auto pending = std::exchange(_pending, {});
    for (const auto &weak : pending) {
        const auto call = weak.lock();
        if (!call)
            continue;
        {
            std::lock_guard lock(call->mutex);
            call->registry = nullptr;
            call->answered = true; // a handler's later answer is dropped
        }
        // Its caller still waits for its one reply (a coroutine would wait for ever); a reply
        // already posted to this registry goes with it.
        answerShutDown(std::exchange(call->onReply, nullptr));
    }
}

namespace {
// Suspends a coroutine until the registry's callback delivers the reply.
struct ReplyAwaiter {
    MethodChannelRegistry *registry;
    QString channel, method;
    QVariant arguments;
    MethodReply reply;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        registry->invoke(channel, method, arguments, [this, handle](const MethodReply &r) {
            reply = r;
            handle.resume();
        });
    }
    MethodReply await_resume() { return std::move(reply); }
};
} // namespace

QCoro::Task<MethodReply> MethodChannelRegistry::invokeMethod(QString channel, QString method,
                                                             QVariant arguments) {
    // A named awaiter, not a braced temporary (HACKING.md).
    ReplyAwaiter awaiter{this, std::move(channel), std::move(method), std::move(arguments), {}};
    co_return co_await awaiter;
}

void MethodChannelRegistry::shutdown() {
    _shutDown = true;
    cancelPending();
}

MethodChannel::MethodChannel(QString name, MethodChannelRegistry *registry)
    : _name(std::move(name)), _registry(registry ? registry : &MethodChannelRegistry::instance()) {}

QCoro::Task<MethodReply> MethodChannel::invokeMethod(const QString &method,
                                                     const QVariant &arguments) const {
    return _registry->invokeMethod(_name, method, arguments);
}
