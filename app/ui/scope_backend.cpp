#include "ui/scope_backend.h"

void ScopeBackend::setScope(AppScope *scope) {
    if (_scope == scope)
        return;
    _scope = scope;
    if (scope)
        connect(scope, &AppScope::readyChanged, this, [this] { _tryAttach(); });
    emit scopeChanged();
    _tryAttach();
}

void ScopeBackend::componentComplete() {
    _complete = true;
    _tryAttach();
}

void ScopeBackend::_tryAttach() {
    if (!_complete || _attached || !_scope || !_scope->isReady())
        return;
    _attached = true;
    attach();
}
