#include "ui/dialog_service.h"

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

QCoro::Task<QVariant> DialogService::open(const QString &kind, const QVariantMap &arguments) {
    _opened << kind;
    for (auto it = _scripted.begin(); it != _scripted.end(); ++it) {
        if (it->first != kind)
            continue;
        const QVariant answer = it->second;
        _scripted.erase(it);
        co_return answer;
    }
    if (_disposed)
        co_return QVariant();
    QPointer<DialogService> self(this);
    const int id = _nextId++;
    _pending.emplace(id, std::nullopt);
    emit requested(id, kind, arguments);
    while (self && _pending.count(id) && !_pending.at(id).has_value())
        co_await qCoro(this, &DialogService::answered);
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

void DialogService::complete(int requestId, const QVariant &answer) {
    auto it = _pending.find(requestId);
    if (it == _pending.end() || it->second.has_value())
        return;
    it->second = answer;
    // Whoever answered, the dialog on screen (if any) closes.
    emit closeRequested(requestId);
    emit answered(requestId);
}

void DialogService::script(const QString &kind, const QVariant &answer) { _scripted.emplace_back(kind, answer); }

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
}
