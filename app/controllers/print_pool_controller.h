#pragma once

// Print pools: while pool mode is on, the print road asks here which printer should print
// a photo. The pool is picked by the photo's pixel size, the printer in it by state and
// open jobs, refreshed every 5 s from the print scheduler (CUPS) while pool mode is on.
// Pools live in "print-pools" (by id), the mode in "pool-settings".

#include "models/print_pool.h"
#include "platform/reactive.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class Database;

// What pools need of the operating system's printing: the printers with their status, and
// one printer's open jobs.
class PrintJobFacility {
public:
    struct SystemPrinter {
        QString name;
        // As the printer list shows it; available while it is ready or busy printing.
        PrinterStatus status = PrinterStatus::disconnected;
        bool available() const;
    };
    virtual ~PrintJobFacility() = default;
    // Throws when the list cannot be read.
    virtual QCoro::Task<std::vector<SystemPrinter>> printers() = 0;
    // Jobs that are not completed, canceled or aborted. Throws when they cannot be read.
    virtual QCoro::Task<int> openJobCount(const QString &printerName) = 0;
};

// The facility over libcups (the scheduler of CUPS_SERVER / client.conf): the scheduler's
// own queues, each with the status the printing channel lists it with. Each call runs on a
// worker thread with its own connection.
class CupsJobFacility : public PrintJobFacility {
public:
    QCoro::Task<std::vector<SystemPrinter>> printers() override;
    QCoro::Task<int> openJobCount(const QString &printerName) override;

    // A queue's status from its printer-state, printer-state-reasons (comma-separated) and
    // printer-is-accepting-jobs: offline-report or not accepting → disconnected; then
    // stopped (paused) → error (needs attention), processing → printing, idle → connected;
    // a missing or unknown state → disconnected.
    static PrinterStatus queueStatus(int printerState, const QByteArray &reasons, bool acceptingJobs);
};

class PrintPoolController : public QObject {
    Q_OBJECT
public:
    static inline const QString poolsStoreName = QStringLiteral("print-pools");
    static inline const QString settingsStoreName = QStringLiteral("pool-settings");
    static inline const QString poolModeKey = QStringLiteral("pool_mode_enabled");
    static constexpr std::chrono::milliseconds refreshInterval{5000};

    // Loads the pools (dropping unreadable records) and the mode. facility: null uses CUPS.
    static QCoro::Task<std::unique_ptr<PrintPoolController>> create(Database &db,
                                                                    std::shared_ptr<PrintJobFacility> facility = {});
    ~PrintPoolController() override;

    // All pools: loaded in id order, created ones appended. Every change replaces the list.
    Reactive<std::vector<PrintPool>> pools;
    Reactive<bool> poolModeEnabled;
    // Pool printer name → open jobs, as of the last refresh.
    Reactive<QMap<QString, int>> jobCounts;
    // Every printer the scheduler reports → connected (available: ready or busy printing)
    // or disconnected (also when it is paused or needs attention).
    Reactive<QMap<QString, PrinterStatus>> printerStatuses;

    // Coroutines take references and copy what they keep before suspending (HACKING.md).
    QCoro::Task<PrintPool> createPool(const QString &name, const QStringList &printerNames, const QStringList &sizes,
                                      bool isDefault);
    QCoro::Task<void> updatePool(const PrintPool &pool);
    QCoro::Task<void> deletePool(const QString &id);
    void setPoolModeEnabled(bool enabled);

    std::vector<PrintPool> enabledPools() const;
    std::optional<PrintPool> defaultPool() const;
    std::optional<PrintPool> findPoolForSize(const QString &sizeName, bool isStrip) const;
    std::optional<PoolPrinter> findBestPrinter(const PrintPool &pool) const;
    // The routing entry point of the print road: a printer name for a photo of this pixel
    // size, or nullopt (pool mode off, no pool, no available printer).
    std::optional<QString> getTargetPrinterName(int width, int height, bool isStrip);
    // Reads printers and open jobs (pool mode on only) and merges the runtime values into
    // the pools as they are when it ends.
    QCoro::Task<void> refreshPrinterStates();
    void logPoolConfiguration();
    void dispose();

    bool isRefreshTimerActive() const { return _timer && _timer->isActive(); }

    // The size table: name, width and height in inches; then the resolutions tried.
    struct TableSize {
        const char *name;
        double widthIn;
        double heightIn;
    };
    static const std::vector<TableSize> &sizeTable();
    static const std::vector<int> &resolutions();
    // The table size a photo matches (within 5 % each way) and the dpi it matched at.
    static std::optional<std::pair<QString, int>> matchSize(int width, int height);

private:
    PrintPoolController(Database &db, std::shared_ptr<PrintJobFacility> facility, std::vector<PrintPool> pools,
                        bool poolMode);
    void startRefreshTimer();
    void stopRefreshTimer();
    void writePools();

    Database &_db;
    std::shared_ptr<PrintJobFacility> _facility;
    std::unique_ptr<QTimer> _timer;
    bool _configurationLogged = false;
    QMetaObject::Connection _poolsEffect;
    QMetaObject::Connection _poolModeEffect;
};
