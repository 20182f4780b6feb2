#pragma once

// Shared by the phone tests.

#include <QCoreApplication>
#include <QThread>

namespace phone_test {

// Waits, with the event loop running, until check() holds; generous limits, never a
// timing assertion.
template <typename F>
bool waitUntil(F &&check, int ms = 60'000) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (check())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(40);
    }
    return check();
}

} // namespace phone_test
