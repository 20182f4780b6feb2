#include "ui/notice_center.h"

QVariant ToastListModel::value(const Toast &toast, int role) const {
    switch (role) {
    case IdRole:
        return toast.id;
    case KindRole:
        return toast.kind;
    case TitleRole:
    case Qt::DisplayRole:
        return toast.title;
    case DescriptionRole:
        return toast.description;
    default:
        return {};
    }
}

QHash<int, QByteArray> ToastListModel::roleNames() const {
    return {{IdRole, "toastId"}, {KindRole, "kind"}, {TitleRole, "title"}, {DescriptionRole, "description"}};
}

void ToastListModel::append(Toast toast) {
    const int row = int(_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    _rows.push_back(std::move(toast));
    endInsertRows();
    emit countChanged();
}

bool ToastListModel::removeId(int id) {
    for (size_t i = 0; i < _rows.size(); ++i) {
        if (_rows[i].id != id)
            continue;
        beginRemoveRows(QModelIndex(), int(i), int(i));
        _rows.erase(_rows.begin() + qsizetype(i));
        endRemoveRows();
        emit countChanged();
        return true;
    }
    return false;
}

namespace {
QString kindName(int kind) {
    switch (kind) {
    case NoticeCenter::Success:
        return QStringLiteral("success");
    case NoticeCenter::Error:
        return QStringLiteral("error");
    case NoticeCenter::Warning:
        return QStringLiteral("warning");
    default:
        return QStringLiteral("info");
    }
}
} // namespace

NoticeCenter::NoticeCenter(std::function<bool()> kioskActive, QObject *parent)
    : QObject(parent), _kioskActive(std::move(kioskActive)) {
    _snackTimer.setSingleShot(true);
    connect(&_snackTimer, &QTimer::timeout, this, &NoticeCenter::hideSnackBar);
}

NoticeCenter::~NoticeCenter() { dispose(); }

QVariantMap NoticeCenter::snackBar() const {
    if (!_current)
        return {};
    return {{QStringLiteral("message"), _current->message},
            {QStringLiteral("isError"), _current->isError},
            {QStringLiteral("placement"), _current->placement},
            {QStringLiteral("durationMs"), _current->durationMs},
            {QStringLiteral("serial"), _serial}};
}

void NoticeCenter::showPrintNotice(const QString &message, bool isError) {
    if (_kioskActive && _kioskActive() && (isError || !message.startsWith(QStringLiteral("Sent "))))
        return;
    _enqueue({message, isError, QStringLiteral("middle"), kPrintNoticeMs});
}

void NoticeCenter::showSnackBar(const QString &message, bool isError, int durationMs) {
    _enqueue({message, isError, QStringLiteral("bottom"), durationMs > 0 ? durationMs : kDefaultSnackBarMs});
}

void NoticeCenter::_enqueue(SnackBar snackBar) {
    if (_disposed)
        return;
    _queue.push_back(std::move(snackBar));
    if (!_current)
        _showNext();
}

void NoticeCenter::_showNext() {
    if (_queue.empty())
        return;
    _current = std::move(_queue.front());
    _queue.pop_front();
    ++_serial;
    _snackTimer.start(_current->durationMs);
    emit snackBarChanged();
}

void NoticeCenter::hideSnackBar() {
    if (!_current)
        return;
    _snackTimer.stop();
    _current.reset();
    emit snackBarChanged();
    _showNext();
}

void NoticeCenter::clearSnackBars() {
    _queue.clear();
    if (!_current)
        return;
    _snackTimer.stop();
    _current.reset();
    emit snackBarChanged();
}

int NoticeCenter::showToast(int kind, const QString &title, const QString &description, int closeAfterMs) {
    if (_disposed)
        return 0;
    const int id = _nextToastId++;
    _toastModel.append({id, kindName(kind), title, description});
    while (_toastModel.rowCount() > kMaxToasts)
        dismissToast(_toastModel.rows().front().id);
    if (closeAfterMs > 0) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, id] { dismissToast(id); });
        timer->start(closeAfterMs);
        _toastTimers[id] = timer;
    }
    return id;
}

void NoticeCenter::dismissToast(int id) {
    if (auto it = _toastTimers.find(id); it != _toastTimers.end()) {
        it->second->stop();
        it->second->deleteLater();
        _toastTimers.erase(it);
    }
    if (_toastModel.removeId(id))
        emit toastDismissed(id);
}

void NoticeCenter::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    _snackTimer.stop();
    _queue.clear();
    if (_current) {
        _current.reset();
        emit snackBarChanged();
    }
    while (_toastModel.rowCount() > 0)
        dismissToast(_toastModel.rows().front().id);
}
