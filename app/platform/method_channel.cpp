#include "platform/method_channel.h"

#include <QPointer>
#include <QThread>

#include <atomic>

namespace method_channel_detail {
struct PendingCall {
    std::atomic_bool answered{false};
    QPointer<QObject> receiver; // lives on the caller's thread
    std::function<void(const MethodReply &)> onReply;
};
} // namespace method_channel_detail

using method_channel_detail::PendingCall;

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

bool MethodResult::answered() const { return _call->answered.load(); }

void MethodResult::reply(MethodReply reply) const {
    if (_call->answered.exchange(true))
        return;
    // A queued call with a receiver that is gone is dropped by Qt, which is what shutdown
    // relies on. QPointer reads are only safe on the receiver's thread, so take the raw
    // pointer under the guarantee that the receiver is deleted on its own thread and the
    // queued functor is discarded if it is.
    QObject *receiver = _call->receiver.data();
    if (!receiver)
        return;
    auto call = _call;
    QMetaObject::invokeMethod(
        receiver,
        [call, reply = std::move(reply)] {
            if (call->onReply)
                call->onReply(reply);
            if (call->receiver)
                call->receiver->deleteLater();
        },
        Qt::QueuedConnection);
}

MethodChannelRegistry &MethodChannelRegistry::instance() {
    static auto *registry = new MethodChannelRegistry;
    return *registry;
}

MethodChannelRegistry::MethodChannelRegistry(QObject *parent)
    : QObject(parent), _callContext(new QObject(this)) {}

MethodChannelRegistry::~MethodChannelRegistry() = default;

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
    if (_shutDown)
        return;
    auto call = std::make_shared<PendingCall>();
    auto *receiver = new QObject(_callContext);
    call->receiver = receiver;
    call->onReply = std::move(onReply);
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

QCoro::Task<MethodReply> MethodChannelRegistry::invokeMethod(const QString &channel,
                                                             const QString &method,
                                                             const QVariant &arguments) {
    co_return co_await ReplyAwaiter{this, channel, method, arguments, {}};
}

void MethodChannelRegistry::shutdown() {
    _shutDown = true;
    delete _callContext; // drops every outstanding reply
    _callContext = new QObject(this);
}

MethodChannel::MethodChannel(QString name, MethodChannelRegistry *registry)
    : _name(std::move(name)), _registry(registry ? registry : &MethodChannelRegistry::instance()) {}

QCoro::Task<MethodReply> MethodChannel::invokeMethod(const QString &method,
                                                     const QVariant &arguments) const {
    return _registry->invokeMethod(_name, method, arguments);
}
