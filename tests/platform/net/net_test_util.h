#pragma once

// Helpers of the network tests: run a program (curl) without blocking the event loop, a
// raw TCP client for what curl will not send, and polling with a deadline.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace nettest {

// Runs a task to its end on the event loop and returns its value or rethrows its exception.
template <typename T>
T await(QCoro::Task<T> &&task) {
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<T> t, std::exception_ptr &error) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await t;
        } catch (...) {
            error = std::current_exception();
            co_return std::nullopt;
        }
    };
    std::optional<T> value = QCoro::waitFor(guarded(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void await(QCoro::Task<void> &&task) {
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<void> t, std::exception_ptr &error) -> QCoro::Task<bool> {
        try {
            co_await t;
        } catch (...) {
            error = std::current_exception();
        }
        co_return true;
    };
    QCoro::waitFor(guarded(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
}

struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline QCoro::Task<ProcessResult> run(const QString &program, QStringList args,
                                      int timeoutMs = 60'000) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.start();
    ProcessResult result;
    if (!co_await qCoro(process).waitForStarted(timeoutMs))
        co_return result;
    co_await qCoro(process).waitForFinished(timeoutMs);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        co_await qCoro(process).waitForFinished(5000);
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    co_return result;
}

inline QCoro::Task<void> sleep(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// Reads until the peer closes or the deadline passes.
inline QCoro::Task<QByteArray> readUntilClosed(QTcpSocket &socket, int timeoutMs = 10'000) {
    QByteArray all;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        all += socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState)
            break;
        co_await qCoro(socket).waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    all += socket.readAll();
    co_return all;
}

// Reads until `count` occurrences of needle have arrived (or the deadline).
inline QCoro::Task<QByteArray> readUntilCount(QTcpSocket &socket, const QByteArray &needle,
                                              int count, int timeoutMs = 10'000) {
    QByteArray all;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && all.count(needle) < count) {
        all += socket.readAll();
        if (all.count(needle) >= count || socket.state() != QAbstractSocket::ConnectedState)
            break;
        co_await qCoro(socket).waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    all += socket.readAll();
    co_return all;
}

// A connection from one loopback address (the whole of 127.0.0.0/8 reaches a server on
// 127.0.0.1): one peer on the event network, however many connections it opens. It is not
// connected when the address cannot be bound or nothing accepts.
inline std::unique_ptr<QTcpSocket> socketFrom(const QString &address, quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
    if (socket->bind(QHostAddress(address))) {
        socket->connectToHost(QHostAddress::LocalHost, port);
        // The kernel completes the handshake; what the server makes of it comes after.
        socket->waitForConnected(10'000);
    }
    return socket;
}

} // namespace nettest
