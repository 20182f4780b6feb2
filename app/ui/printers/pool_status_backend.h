#pragma once

// The "Print Pools" card's backend: the pool mode switch, one row per pool with its online
// printers and queued jobs, and the create, edit, enable and delete flows. It keeps nothing
// of its own: the rows are made again from the pool controller whenever its pools, mode,
// job counts or printer statuses change.
//
//   PoolStatusBackend { id: backend; scope: card.scope }
//   ListView { model: backend.pools }

#include "models/print_pool.h"
#include "ui/list_model.h"
#include "ui/scope_backend.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <QtQml/qqmlregistration.h>

#include <optional>

class PrintPoolController;

// One row of the card.
struct PoolRow {
    PrintPool pool;
    QString printerLine;
    int online = 0;
    int queued = 0;
    QString load; // "neutral", "accent", "error"
};

class PoolListModel : public VectorListModel<PoolRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The pools card makes its list")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, IsDefaultRole, EnabledRole, PrinterLineRole, OnlineRole,
                QueuedRole, LoadRole };

    explicit PoolListModel(QObject *parent = nullptr) : VectorListModel(parent) {}
    QHash<int, QByteArray> roleNames() const override;
    void setRows(std::vector<PoolRow> rows);
    std::optional<PrintPool> poolAt(int row) const;

signals:
    void countChanged();

protected:
    QVariant value(const PoolRow &row, int role) const override;
};

class PoolStatusBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PoolListModel *pools READ pools CONSTANT)
    Q_PROPERTY(bool poolModeEnabled READ poolModeEnabled WRITE setPoolModeEnabled NOTIFY poolModeChanged)
    // "<n> pool" / "<n> pools"; "" without pools.
    Q_PROPERTY(QString poolCountText READ poolCountText NOTIFY rowsChanged)
    Q_PROPERTY(bool hasPools READ hasPools NOTIFY rowsChanged)
public:
    explicit PoolStatusBackend(QObject *parent = nullptr);

    PoolListModel *pools() { return &_model; }
    const PoolListModel &poolRows() const { return _model; }
    bool poolModeEnabled() const;
    void setPoolModeEnabled(bool on);
    QString poolCountText() const;
    bool hasPools() const { return _model.rowCount() > 0; }

    // "Refresh queue status": the controller reads states only while pool mode is on.
    Q_INVOKABLE void refresh() { refreshQueueStatus(); }
    Q_INVOKABLE void createPool() { _createPool(); }
    Q_INVOKABLE void editPool(int row);
    Q_INVOKABLE void deletePool(int row);
    Q_INVOKABLE void setPoolEnabled(int row, bool enabled);

    QCoro::Task<void> refreshQueueStatus();
    QCoro::Task<void> _createPool();
    QCoro::Task<void> _editPool(PrintPool pool);
    QCoro::Task<void> _deletePool(PrintPool pool);
    QCoro::Task<void> _setEnabled(PrintPool pool, bool enabled);

signals:
    void poolModeChanged();
    void rowsChanged();

protected:
    void attach() override;

private:
    PrintPoolController *_controller() const;
    void _rebuild();

    PoolListModel _model;
};
