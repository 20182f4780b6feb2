#include "ui/printers/pool_status_backend.h"

#include "controllers/print_pool_controller.h"
#include "platform/log.h"
#include "ui/printers/pool_rules.h"
#include "ui/printers/printer_dialogs.h"

#include <algorithm>

// ---- PoolListModel ----

QHash<int, QByteArray> PoolListModel::roleNames() const {
    return {{IdRole, "poolId"},           {NameRole, "name"},     {IsDefaultRole, "isDefault"},
            {EnabledRole, "poolEnabled"}, {PrinterLineRole, "printerLine"}, {OnlineRole, "online"},
            {QueuedRole, "queued"},       {LoadRole, "load"}};
}

void PoolListModel::setRows(std::vector<PoolRow> rows) {
    const bool countChanged = replaceRows(
        std::move(rows), [](const PoolRow &a, const PoolRow &b) { return a.pool.id == b.pool.id; },
        [](const PoolRow &a, const PoolRow &b) {
            return a.pool.name == b.pool.name && a.pool.isDefault == b.pool.isDefault &&
                   a.pool.enabled == b.pool.enabled && a.pool.sizes == b.pool.sizes &&
                   a.pool.printers.size() == b.pool.printers.size() && a.printerLine == b.printerLine &&
                   a.online == b.online && a.queued == b.queued && a.load == b.load &&
                   std::equal(a.pool.printers.begin(), a.pool.printers.end(), b.pool.printers.begin(),
                              [](const PoolPrinter &x, const PoolPrinter &y) {
                                  return x.printerName == y.printerName && x.priority == y.priority &&
                                         x.enabled == y.enabled;
                              });
        });
    if (countChanged)
        emit this->countChanged();
}

std::optional<PrintPool> PoolListModel::poolAt(int row) const {
    if (row < 0 || row >= int(_rows.size()))
        return std::nullopt;
    return _rows[size_t(row)].pool;
}

QVariant PoolListModel::value(const PoolRow &row, int role) const {
    switch (role) {
    case IdRole:
        return row.pool.id;
    case NameRole:
    case Qt::DisplayRole:
        return row.pool.name;
    case IsDefaultRole:
        return row.pool.isDefault;
    case EnabledRole:
        return row.pool.enabled;
    case PrinterLineRole:
        return row.printerLine;
    case OnlineRole:
        return row.online;
    case QueuedRole:
        return row.queued;
    case LoadRole:
        return row.load;
    default:
        return {};
    }
}

// ---- PoolStatusBackend ----

namespace {
// The pool as the controller holds it now (a flow's copy may be older), or none when it
// has been deleted meanwhile.
std::optional<PrintPool> currentPool(const PrintPoolController &controller, const PrintPool &pool) {
    const auto &now = controller.pools.value();
    const auto found = std::find(now.begin(), now.end(), pool);
    if (found == now.end())
        return std::nullopt;
    return *found;
}
} // namespace

PoolStatusBackend::PoolStatusBackend(QObject *parent) : ScopeBackend(parent), _model(this) {}

PrintPoolController *PoolStatusBackend::_controller() const {
    return scope() ? scope()->printPoolController() : nullptr;
}

void PoolStatusBackend::attach() {
    PrintPoolController *pools = _controller();
    if (!pools)
        return;
    for (ReactiveBase *source : {static_cast<ReactiveBase *>(&pools->pools), static_cast<ReactiveBase *>(&pools->jobCounts),
                                 static_cast<ReactiveBase *>(&pools->printerStatuses)})
        connect(source, &ReactiveBase::changed, this, &PoolStatusBackend::_rebuild);
    connect(&pools->poolModeEnabled, &ReactiveBase::changed, this, &PoolStatusBackend::poolModeChanged);
    _rebuild();
    emit poolModeChanged();
}

void PoolStatusBackend::_rebuild() {
    const PrintPoolController *controller = _controller();
    if (!controller)
        return;
    std::vector<PoolRow> rows;
    for (const PrintPool &pool : controller->pools.value()) {
        PoolRow row;
        row.pool = pool;
        row.printerLine = pool_rules::printerLine(pool, controller->printerStatuses.value());
        row.online = pool_rules::onlineCount(pool, controller->printerStatuses.value());
        row.queued = pool_rules::queuedCount(pool, controller->jobCounts.value());
        row.load = pool_rules::queueLoadName(pool_rules::queueLoad(row.queued));
        rows.push_back(std::move(row));
    }
    _model.setRows(std::move(rows));
    emit rowsChanged();
}

bool PoolStatusBackend::poolModeEnabled() const {
    const PrintPoolController *controller = _controller();
    return controller && controller->poolModeEnabled.value();
}

void PoolStatusBackend::setPoolModeEnabled(bool on) {
    if (PrintPoolController *controller = _controller())
        controller->setPoolModeEnabled(on);
}

QString PoolStatusBackend::poolCountText() const {
    return hasPools() ? pool_rules::poolCountText(_model.rowCount()) : QString();
}

void PoolStatusBackend::editPool(int row) {
    if (const std::optional<PrintPool> pool = _model.poolAt(row))
        _editPool(*pool);
}

void PoolStatusBackend::deletePool(int row) {
    if (const std::optional<PrintPool> pool = _model.poolAt(row))
        _deletePool(*pool);
}

void PoolStatusBackend::setPoolEnabled(int row, bool enabled) {
    if (const std::optional<PrintPool> pool = _model.poolAt(row))
        _setEnabled(*pool, enabled);
}

QCoro::Task<void> PoolStatusBackend::refreshQueueStatus() {
    QPointer<PrintPoolController> controller = _controller();
    if (!controller)
        co_return;
    try {
        co_await controller->refreshPrinterStates();
    } catch (const std::exception &error) {
        // The controller's own refresh logs what it cannot read; the card keeps its rows.
        devLogError(QStringLiteral("pool_status_widget@refresh"), QStringLiteral("Refresh failed"), error);
    }
}

QCoro::Task<void> PoolStatusBackend::_createPool() {
    QPointer<PoolStatusBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const std::optional<PrintPool> none;
    auto editing = printer_dialogs::showPoolConfigDialog(*scope->dialogs(), none);
    const std::optional<pool_rules::PoolEdit> edit = co_await std::move(editing);
    if (!self || !edit || !scope)
        co_return;
    QPointer<PrintPoolController> controller = scope->printPoolController();
    if (!controller)
        co_return;
    const QString name = edit->name;
    const QStringList printers = edit->printers;
    const QStringList sizes = edit->sizes;
    const bool isDefault = edit->isDefault;
    co_await controller->createPool(name, printers, sizes, isDefault);
}

QCoro::Task<void> PoolStatusBackend::_editPool(PrintPool pool) {
    QPointer<PoolStatusBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const std::optional<PrintPool> existing = pool;
    auto editing = printer_dialogs::showPoolConfigDialog(*scope->dialogs(), existing);
    const std::optional<pool_rules::PoolEdit> edit = co_await std::move(editing);
    if (!self || !edit || !scope)
        co_return;
    QPointer<PrintPoolController> controller = scope->printPoolController();
    if (!controller)
        co_return;
    // Its printers' entries may have changed while the editor was open; a pool deleted
    // meanwhile stays deleted.
    const std::optional<PrintPool> current = currentPool(*controller, pool);
    if (!current)
        co_return;
    const PrintPool updated = pool_rules::applyEdit(*current, *edit);
    co_await controller->updatePool(updated);
}

QCoro::Task<void> PoolStatusBackend::_deletePool(PrintPool pool) {
    QPointer<PoolStatusBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    if (!scope)
        co_return;
    const QString name = pool.name;
    auto asking = printer_dialogs::confirmDeletePool(*scope->dialogs(), name);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || !scope || answer != true)
        co_return;
    if (QPointer<PrintPoolController> controller = scope->printPoolController()) {
        const QString id = pool.id;
        co_await controller->deletePool(id);
    }
}

QCoro::Task<void> PoolStatusBackend::_setEnabled(PrintPool pool, bool enabled) {
    QPointer<PrintPoolController> controller = _controller();
    if (!controller)
        co_return;
    const std::optional<PrintPool> current = currentPool(*controller, pool);
    if (!current)
        co_return;
    const PrintPool updated = current->copyWith({.enabled = enabled});
    co_await controller->updatePool(updated);
}
