#pragma once

// Work left waiting when its owner went (a request its client cancelled, a dialog closed
// with its service, a call to a host channel answered "SHUTDOWN") is told to end from the
// event loop. A program ending without another turn of the loop would leave those frames
// suspended for ever; it calls this once its objects are gone.

#include <QCoreApplication>
#include <QEvent>

inline void finishLeftoverWork() {
    for (int turn = 0; turn < 10; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}
