#include "ui/dialog_service.h"

#include "ui/json_variant.h"

#include <QCoreApplication>

DialogService::DialogService(QObject *parent) : QObject(parent) {}

DialogService::~DialogService() { dispose(); }

DialogService::LoadingGuard::LoadingGuard(DialogService *s, QString text) : service(s) {
    service->_loadingText = std::move(text);
    ++service->_loading;
    emit service->loadingChanged();
}

DialogService::LoadingGuard::~LoadingGuard() {
    // The dialog closes however the task ended, also when the page that asked is gone.
    if (service && --service->_loading == 0) {
        service->_loadingText.clear();
        emit service->loadingChanged();
    }
}

std::optional<QVariant> DialogService::_takeScripted(const QString &kind) {
    for (auto it = _scripted.begin(); it != _scripted.end(); ++it) {
        if (it->first != kind)
            continue;
        const QVariant answer = it->second;
        _scripted.erase(it);
        return answer;
    }
    return std::nullopt;
}

QCoro::Task<QVariant> DialogService::open(const QString &kind, const QVariantMap &arguments) {
    _opened << kind;
    if (std::optional<QVariant> scripted = _takeScripted(kind))
        co_return *scripted;
    if (_disposed)
        co_return QVariant();
    QPointer<DialogService> self(this);
    const int id = _nextId++;
    _pending.emplace(id, std::nullopt);
    emit requested(id, kind, arguments);
    while (self && _pending.count(id) && !_pending.at(id).has_value()) {
        Wait answered{this, id};
        co_await answered;
    }
    if (!self)
        co_return QVariant();
    const QVariant answer = _pending.count(id) ? _pending.at(id).value_or(QVariant()) : QVariant();
    _pending.erase(id);
    co_return answer;
}

QCoro::Task<bool> DialogService::showConfirmDeleteDialog() {
    const QVariantMap none;
    const QVariant answer = co_await open(confirmDelete, none);
    co_return answer.toString() == QStringLiteral("Delete");
}

void DialogService::complete(int requestId, const QVariant &answerArg) {
    // A QML dialog answers with script values; every reader gets plain ones.
    const QVariant answer = json_variant::plain(answerArg);
    if (auto session = _sessions.find(requestId); session != _sessions.end()) {
        if (session->second.closed)
            return;
        if (session->second.waiting)
            session->second.answer = answer;
        session->second.closed = true;
        emit closeRequested(requestId);
        _wake(requestId);
        return;
    }
    auto it = _pending.find(requestId);
    if (it == _pending.end() || it->second.has_value())
        return;
    it->second = answer;
    // Whoever answered, the dialog on screen (if any) closes.
    emit closeRequested(requestId);
    _wake(requestId);
}

void DialogService::script(const QString &kind, const QVariant &answer) {
    _scripted.emplace_back(kind, json_variant::plain(answer));
    // A session of that kind may be waiting for it.
    for (const auto &[id, session] : _sessions)
        if (session.kind == kind && session.waiting && !session.closed) {
            _wake(id);
            break;
        }
}

int DialogService::openSession(const QString &kind, const QVariantMap &arguments) {
    _opened << kind;
    const int id = _nextId++;
    _sessions.emplace(id, Session{kind, std::nullopt, false, _disposed});
    if (!_disposed)
        emit requested(id, kind, arguments);
    return id;
}

QCoro::Task<QVariant> DialogService::nextAnswer(int sessionId) {
    QPointer<DialogService> self(this);
    while (self) {
        auto it = _sessions.find(sessionId);
        if (it == _sessions.end())
            co_return QVariant();
        Session &session = it->second;
        if (session.answer) {
            const QVariant answer = *std::exchange(session.answer, std::nullopt);
            session.waiting = false;
            co_return answer;
        }
        if (session.closed) {
            session.waiting = false;
            co_return QVariant();
        }
        if (std::optional<QVariant> scripted = _takeScripted(session.kind)) {
            session.waiting = false;
            co_return *scripted;
        }
        session.waiting = true;
        if (std::exchange(session.busy, false))
            emit busyChanged(sessionId, false);
        Wait woken{this, sessionId};
        co_await woken;
    }
    co_return QVariant();
}

void DialogService::answer(int requestId, const QVariant &answer) {
    auto it = _sessions.find(requestId);
    if (it == _sessions.end()) {
        complete(requestId, answer);
        return;
    }
    if (it->second.closed || !it->second.waiting)
        return;
    it->second.answer = json_variant::plain(answer);
    it->second.busy = true;
    emit busyChanged(requestId, true);
    _wake(requestId);
}

void DialogService::closeSession(int sessionId) {
    auto it = _sessions.find(sessionId);
    if (it == _sessions.end())
        return;
    const bool wasOpen = !it->second.closed;
    _sessions.erase(it);
    if (wasOpen)
        emit closeRequested(sessionId);
    _wake(sessionId);
}

void DialogService::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    std::vector<int> open;
    for (const auto &[id, answer] : _pending)
        if (!answer)
            open.push_back(id);
    for (int id : open)
        complete(id, QVariant());
    std::vector<int> sessions;
    for (const auto &[id, session] : _sessions)
        if (!session.closed)
            sessions.push_back(id);
    for (int id : sessions)
        complete(id, QVariant());
}

void DialogService::_wake(int id) {
    const auto [first, last] = _waiting.equal_range(id);
    for (auto it = first; it != last; ++it)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [flow = it->second] { flow.resume(); },
                                  Qt::QueuedConnection);
    _waiting.erase(first, last);
}
