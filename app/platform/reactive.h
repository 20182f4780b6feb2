#pragma once

// A small reactive value for controllers: the current value plus a `changed` signal.
//
//   Reactive<bool> autoprint{true};
//   connect(&autoprint, &ReactiveBase::changed, this, [&] { store(autoprint.value()); });
//   autoprint.set(false); // notifies, even when the value is the same
//
// set() always notifies, so setting a value again re-runs whatever follows it (a store
// write, a reload). An effect is a plain connection to `changed` that also runs once when
// it is made (see effect()). Values are read and set on the app thread only.

#include <QObject>

#include <utility>

class ReactiveBase : public QObject {
    Q_OBJECT
public:
    explicit ReactiveBase(QObject *parent = nullptr) : QObject(parent) {}

signals:
    void changed();
};

template <typename T>
class Reactive : public ReactiveBase {
public:
    explicit Reactive(T initial = T{}, QObject *parent = nullptr) : ReactiveBase(parent), _value(std::move(initial)) {}

    const T &value() const { return _value; }
    const T &operator()() const { return _value; }
    void set(T value) {
        _value = std::move(value);
        emit changed();
    }
    // Changes the value in place and notifies: update([](auto &list) { list.push_back(x); }).
    template <typename F>
    void update(F &&fn) {
        fn(_value);
        emit changed();
    }

private:
    T _value;
};

// Runs fn now and after every change of `source`, for as long as `context` lives. The
// returned connection disposes the effect.
template <typename F>
QMetaObject::Connection effect(ReactiveBase &source, QObject *context, F fn) {
    fn();
    return QObject::connect(&source, &ReactiveBase::changed, context, std::move(fn));
}
