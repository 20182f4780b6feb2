#pragma once

// A value that arrives later: loading, then ready with a value or failed with a message.
// QML and effects watch `changed`; C++ reads the typed value.
//
//   Resource<User> user;
//   connect(&user, &ResourceState::changed, this, [&] { if (user.isReady()) show(*user.value()); });
//   co_await user.load([this] { return _getUser(); });

#include "platform/app_error.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

class ResourceState : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool ready READ isReady NOTIFY changed)
    Q_PROPERTY(bool failed READ isFailed NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
public:
    enum class Status { Loading, Ready, Failed };
    Q_ENUM(Status)

    explicit ResourceState(QObject *parent = nullptr);

    Status status() const { return _status; }
    bool isLoading() const { return _status == Status::Loading; }
    bool isReady() const { return _status == Status::Ready; }
    bool isFailed() const { return _status == Status::Failed; }
    // The failure's message; empty unless failed.
    const QString &error() const { return _error; }

    // The message of the exception being handled (AppError's own text, what() otherwise).
    static QString messageOf(std::exception_ptr error);

signals:
    void changed();

protected:
    void setStatus(Status status, QString error = {});
    quint64 nextLoad() { return ++_loads; }
    bool isLatestLoad(quint64 load) const { return load == _loads; }

private:
    Status _status = Status::Loading;
    QString _error;
    quint64 _loads = 0;
};

template <typename T>
class Resource : public ResourceState {
public:
    explicit Resource(QObject *parent = nullptr) : ResourceState(parent) {}

    // The last value that arrived; it stays while a reload runs and after a failure.
    const std::optional<T> &value() const { return _value; }

    void setLoading() { setStatus(Status::Loading); }
    void setReady(T value) {
        _value = std::move(value);
        setStatus(Status::Ready);
    }
    void setFailed(const QString &message) { setStatus(Status::Failed, message); }

    // Loading, then the outcome of fetch(). When load() is called again before an earlier
    // fetch ends, only the latest one's outcome counts.
    QCoro::Task<> load(std::function<QCoro::Task<T>()> fetch) {
        QPointer<ResourceState> alive(this);
        const quint64 load = nextLoad();
        setLoading();
        std::optional<T> result;
        QString failure;
        try {
            result.emplace(co_await fetch());
        } catch (...) {
            failure = messageOf(std::current_exception());
        }
        if (!alive || !isLatestLoad(load))
            co_return;
        if (result)
            setReady(std::move(*result));
        else
            setFailed(failure);
    }

private:
    std::optional<T> _value;
};
