#pragma once

// Work left waiting when its owner went (a request its client cancelled, a dialog closed
// with its service, a call to a host channel answered "SHUTDOWN") is told to end from the
// event loop. A program ending without another turn of the loop would leave those frames
// suspended for ever; it calls this once its objects are gone.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>

#include <chrono>

inline void finishLeftoverWork() {
    for (int turn = 0; turn < 10; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
#ifdef __SANITIZE_ADDRESS__ // GCC sets it for -fsanitize=address
    // Under the leak check, also what ends outside this process's own queue (a child process
    // told to stop, a worker thread's last job): a short grace, as nothing says when all is over.
    QDeadlineTimer grace(std::chrono::milliseconds(400));
    while (!grace.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
#endif
}
