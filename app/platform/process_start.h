#pragma once

// Starting a program from a coroutine. QCoro's own start() waits for QProcess::started
// alone, so a program that cannot run (missing, not executable) held its caller until
// the 30 s limit instead of failing at once.

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QProcess>

#include <chrono>
#include <memory>

// Starts `process` (program and arguments already set) and resumes once it runs (true)
// or could not be started, or `limit` passed first (false).
inline QCoro::Task<bool> startProcess(QProcess &process,
                                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    // Set as the process starts: by the time the queued state change resumes this, a
    // short program may have ended already.
    const auto began = std::make_shared<bool>(false);
    const QMetaObject::Connection seen =
        QObject::connect(&process, &QProcess::started, &process, [began] { *began = true; });
    process.start();
    while (!*began && process.state() == QProcess::Starting) {
        const auto changed = co_await qCoro(&process, &QProcess::stateChanged, limit);
        if (!changed)
            break;
    }
    QObject::disconnect(seen);
    co_return *began;
}
