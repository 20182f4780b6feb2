#include "ui/debouncer.h"

Debouncer::Debouncer(int milliseconds, QObject *parent) : QObject(parent), _milliseconds(milliseconds) {
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] {
        emit pendingChanged();
        // Taken out first: the action may schedule the next one.
        const std::function<void()> action = std::exchange(_action, nullptr);
        if (action)
            action();
    });
}

Debouncer::~Debouncer() { _timer.stop(); }

void Debouncer::setMilliseconds(int milliseconds) {
    if (_milliseconds == milliseconds)
        return;
    _milliseconds = milliseconds;
    emit millisecondsChanged();
}

void Debouncer::run(std::function<void()> action) {
    const bool wasPending = _timer.isActive();
    _action = std::move(action);
    _timer.start(_milliseconds);
    if (!wasPending)
        emit pendingChanged();
}

void Debouncer::run(const QJSValue &action) {
    if (!action.isCallable())
        return;
    run([action]() mutable { action.call(); });
}

void Debouncer::dispose() {
    const bool wasPending = _timer.isActive();
    _timer.stop();
    _action = nullptr;
    if (wasPending)
        emit pendingChanged();
}
