#include "ui/page_service.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

PageService::PageService(QObject *parent) : QObject(parent) {}

PageService::~PageService() { dispose(); }

QCoro::Task<void> PageService::push(const QString &page, const QVariantMap &properties) {
    _pushed << page;
    _lastProperties = properties;
    if (_scripted.removeOne(page) || _disposed)
        co_return;
    QPointer<PageService> self(this);
    const int id = _nextId++;
    _open.emplace(id, false);
    emit pushRequested(id, page, properties);
    while (self && _open.count(id) && !_open.at(id))
        co_await qCoro(this, &PageService::pageClosed);
    if (self)
        _open.erase(id);
}

void PageService::closed(int requestId) {
    auto it = _open.find(requestId);
    if (it == _open.end() || it->second)
        return;
    it->second = true;
    emit pageClosed(requestId);
}

void PageService::script(const QString &page) { _scripted << page; }

QList<int> PageService::openRequests() const {
    QList<int> ids;
    for (const auto &[id, done] : _open)
        if (!done)
            ids << id;
    return ids;
}

void PageService::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    for (int id : openRequests())
        closed(id);
}
