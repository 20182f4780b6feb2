#pragma once

// The base of a QML element's backend that works on the app scope: `scope` is set from QML,
// and attach() runs once, as soon as the element is complete and the scope is ready
// (whichever comes last).
//
//   class ShellBackend : public ScopeBackend {
//       QML_ELEMENT
//   protected:
//       void attach() override { /* connect to scope()'s controllers */ }
//   };

#include "providers.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

#include <QtQml/qqmlregistration.h>

class ScopeBackend : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ANONYMOUS
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(AppScope *scope READ scope WRITE setScope NOTIFY scopeChanged)
public:
    explicit ScopeBackend(QObject *parent = nullptr) : QObject(parent) {}

    AppScope *scope() const { return _scope; }
    void setScope(AppScope *scope);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void scopeChanged();

protected:
    // Once, with scope() ready.
    virtual void attach() = 0;
    bool attached() const { return _attached; }

private:
    void _tryAttach();

    QPointer<AppScope> _scope;
    bool _complete = false;
    bool _attached = false;
};
