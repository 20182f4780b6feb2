#pragma once

// Named method channels between the host program and the app. The host registers one
// handler per channel name; the app calls a method with a QVariant argument (null, bool,
// int, double, QString, QByteArray, QVariantList, QVariantMap with string keys) and gets
// exactly one reply on the thread it called from. A handler may answer from any thread;
// a second answer, and any answer after shutdown(), is dropped: a call still outstanding
// when the registry shuts down or goes gets the error "SHUTDOWN" instead, on the next turn
// of the event loop.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <coroutine>
#include <functional>
#include <memory>

struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    QVariant value;   // Success
    QString code;     // Error
    QString message;  // Error
    QVariant details; // Error

    static MethodReply success(QVariant value = {});
    static MethodReply error(QString code, QString message, QVariant details = {});
    static MethodReply notImplemented();
    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
};

namespace method_channel_detail {
struct PendingCall;
}

// The answer slot handed to a handler. Copyable; every copy answers the same call, once.
class MethodResult {
public:
    explicit MethodResult(std::shared_ptr<method_channel_detail::PendingCall> call);
    void success(const QVariant &value = {}) const;
    void error(const QString &code, const QString &message, const QVariant &details = {}) const;
    void notImplemented() const;
    void reply(MethodReply reply) const;
    // True once any copy has answered.
    bool answered() const;

private:
    std::shared_ptr<method_channel_detail::PendingCall> _call;
};

using MethodHandler =
    std::function<void(const QString &method, const QVariant &arguments, MethodResult result)>;

class MethodChannelRegistry : public QObject {
    Q_OBJECT
public:
    // The process-wide registry; it lives on the thread that first asks for it (the app
    // thread, created by the host before the app starts).
    static MethodChannelRegistry &instance();

    explicit MethodChannelRegistry(QObject *parent = nullptr);
    ~MethodChannelRegistry() override;

    void setHandler(const QString &channel, MethodHandler handler);
    void removeHandler(const QString &channel);
    bool hasHandler(const QString &channel) const;

    // Calls a method; onReply runs once, from the event loop of this registry's thread (the
    // error "SHUTDOWN" after a shutdown). An unknown channel or a handler that throws is
    // answered at once (notImplemented / error "HANDLER_ERROR").
    void invoke(const QString &channel, const QString &method, const QVariant &arguments,
                std::function<void(const MethodReply &)> onReply);
    // Parameters are taken by value: the coroutine outlives its caller's temporaries.
    QCoro::Task<MethodReply> invokeMethod(QString channel, QString method, QVariant arguments = {});

    // The app is going away: every call still outstanding, and every later one, is answered
    // with the error "SHUTDOWN"; the handlers' answers are dropped.
    void shutdown();
    bool isShutDown() const { return _shutDown; }

private:
    friend class MethodResult;
    void deliver(const std::shared_ptr<method_channel_detail::PendingCall> &call, const MethodReply &reply);
    void cancelPending();

    QHash<QString, MethodHandler> _handlers;
    // Calls not yet answered; touched only on this registry's thread.
    QHash<method_channel_detail::PendingCall *, std::weak_ptr<method_channel_detail::PendingCall>> _pending;
    bool _shutDown = false;
};

// Convenience for the app's clients: one channel name bound to the registry.
class MethodChannel {
public:
    explicit MethodChannel(QString name, MethodChannelRegistry *registry = nullptr);
    const QString &name() const { return _name; }
    QCoro::Task<MethodReply> invokeMethod(const QString &method, const QVariant &arguments = {}) const;

private:
    QString _name;
    MethodChannelRegistry *_registry;
};
