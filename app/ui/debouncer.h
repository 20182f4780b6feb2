#pragma once

// Runs only the last of a quick series of actions, `milliseconds` after it (search fields:
// 250 ms or 500 ms). QML uses it as an element:
//   Debouncer { id: searchDelay; milliseconds: 250 }
//   onTextChanged: searchDelay.run(() => backend.search(text))

#include <QJSValue>
#include <QObject>
#include <QTimer>

#include <functional>

#include <QtQml/qqmlregistration.h>

class Debouncer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int milliseconds READ milliseconds WRITE setMilliseconds NOTIFY millisecondsChanged)
    Q_PROPERTY(bool pending READ isPending NOTIFY pendingChanged)
public:
    explicit Debouncer(QObject *parent = nullptr) : Debouncer(0, parent) {}
    explicit Debouncer(int milliseconds, QObject *parent = nullptr);
    ~Debouncer() override;

    int milliseconds() const { return _milliseconds; }
    void setMilliseconds(int milliseconds);
    bool isPending() const { return _timer.isActive(); }

    // Cancels the pending action, if any, and runs this one `milliseconds` from now.
    void run(std::function<void()> action);
    Q_INVOKABLE void run(const QJSValue &action);
    // Cancels the pending action.
    Q_INVOKABLE void dispose();

signals:
    void millisecondsChanged();
    void pendingChanged();

private:
    int _milliseconds = 0;
    QTimer _timer;
    std::function<void()> _action;
};
