#include "controllers/print_pool_controller.h"

#include "platform/app_error.h"
#include "platform/database.h"
#include "platform/log.h"
#include "platform/worker.h"
#include "printers/printers_windows.h"

#include <QByteArrayList>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <iterator>

using nlohmann::ordered_json;

namespace {

void poolLog(const QString &text) { devLog(QStringLiteral("[PrintPoolController] ") + text); }

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// One connection to the scheduler per call, so worker threads share nothing.
struct Connection {
    Connection() {
        http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
        if (!http)
            throw AppError(QStringLiteral("cannot reach the print scheduler: ") +
                           QString::fromUtf8(cupsLastErrorString()));
    }
    ~Connection() { httpClose(http); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    http_t *http = nullptr;
};

bool failed(ipp_status_t status) {
    return status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND;
}

} // namespace

bool PrintJobFacility::SystemPrinter::available() const {
    Printer printer;
    printer.status = status;
    return printer.isConnected();
}

PrinterStatus CupsJobFacility::queueStatus(int printerState, const QByteArray &reasons, bool acceptingJobs) {
    // The number the printing channel lists the queue with, read the way the printer list
    // reads it: pools and the printer list never disagree about a queue.
    int code = 0;
    if (acceptingJobs && !reasons.split(',').contains("offline-report")) {
        switch (printerState) {
        case IPP_PSTATE_IDLE: code = 1; break;
        case IPP_PSTATE_PROCESSING: code = 2; break;
        case IPP_PSTATE_STOPPED: code = 3; break;
        default: break;
        }
    }
    return printerStatusFromCode(code);
}

QCoro::Task<std::vector<PrintJobFacility::SystemPrinter>> CupsJobFacility::printers() {
    auto job = [] {
        Connection connection;
        // The scheduler's own queues (CUPS-Get-Printers), not printers found on the network.
        ipp_t *request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
        static const char *const wanted[] = {"printer-name", "printer-state", "printer-state-reasons",
                                             "printer-is-accepting-jobs"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      int(std::size(wanted)), nullptr, wanted);
        ipp_t *response = cupsDoRequest(connection.http, request, "/");
        if (failed(cupsLastError())) {
            ippDelete(response);
            throw AppError(QString::fromUtf8(cupsLastErrorString()));
        }
        std::vector<SystemPrinter> list;
        ipp_attribute_t *attr = response ? ippFirstAttribute(response) : nullptr;
        while (attr) {
            while (attr && ippGetGroupTag(attr) != IPP_TAG_PRINTER)
                attr = ippNextAttribute(response);
            if (!attr)
                break;
            QString name;
            int state = 0;
            QByteArrayList reasons;
            bool accepting = true;
            for (; attr && ippGetGroupTag(attr) == IPP_TAG_PRINTER; attr = ippNextAttribute(response)) {
                const char *attrName = ippGetName(attr);
                if (!attrName)
                    break;
                const QByteArray key(attrName);
                if (key == "printer-name")
                    name = QString::fromUtf8(ippGetString(attr, 0, nullptr));
                else if (key == "printer-state")
                    state = ippGetInteger(attr, 0);
                else if (key == "printer-state-reasons")
                    for (int i = 0; i < ippGetCount(attr); ++i)
                        reasons << QByteArray(ippGetString(attr, i, nullptr));
                else if (key == "printer-is-accepting-jobs")
                    accepting = ippGetBoolean(attr, 0) != 0;
            }
            if (!name.isEmpty())
                list.push_back({name, queueStatus(state, reasons.join(','), accepting)});
        }
        ippDelete(response);
        return list;
    };
    co_return co_await runInWorker(std::move(job));
}

QCoro::Task<int> CupsJobFacility::openJobCount(const QString &printerName) {
    auto job = [name = printerName.toUtf8()] {
        Connection connection;
        cups_job_t *jobs = nullptr;
        const int count = cupsGetJobs2(connection.http, &jobs, name.constData(), 0, CUPS_WHICHJOBS_ACTIVE);
        if (count < 0)
            throw AppError(QString::fromUtf8(cupsLastErrorString()));
        int open = 0;
        for (int i = 0; i < count; ++i) {
            const ipp_jstate_t state = jobs[i].state;
            if (state != IPP_JSTATE_COMPLETED && state != IPP_JSTATE_CANCELED && state != IPP_JSTATE_ABORTED)
                ++open;
        }
        cupsFreeJobs(count, jobs);
        return open;
    };
    co_return co_await runInWorker(std::move(job));
}

const std::vector<PrintPoolController::TableSize> &PrintPoolController::sizeTable() {
    static const std::vector<TableSize> table{
        {"4x6", 4, 6}, {"6x4", 6, 4}, {"5x7", 5, 7}, {"7x5", 7, 5}, {"6x8", 6, 8},
        {"8x6", 8, 6}, {"8x10", 8, 10}, {"10x8", 10, 8}, {"4x4", 4, 4},
    };
    return table;
}

const std::vector<int> &PrintPoolController::resolutions() {
    static const std::vector<int> list{300, 600, 1200, 254, 203};
    return list;
}

std::optional<std::pair<QString, int>> PrintPoolController::matchSize(int width, int height) {
    for (int dpi : resolutions()) {
        for (const TableSize &size : sizeTable()) {
            const double expectedWidth = std::round(size.widthIn * dpi);
            const double expectedHeight = std::round(size.heightIn * dpi);
            if (std::abs(width - expectedWidth) < expectedWidth * 0.05 &&
                std::abs(height - expectedHeight) < expectedHeight * 0.05)
                return std::make_pair(QString::fromLatin1(size.name), dpi);
        }
    }
    return std::nullopt;
}

QCoro::Task<std::unique_ptr<PrintPoolController>> PrintPoolController::create(
    Database &db, std::shared_ptr<PrintJobFacility> facility) {
    Store store = db.store(poolsStoreName);
    std::vector<DbRecord> records = store.find();
    // Record keys are ids: text order, whatever the key kind.
    std::stable_sort(records.begin(), records.end(),
                     [](const DbRecord &a, const DbRecord &b) { return a.key.toString() < b.key.toString(); });
    std::vector<PrintPool> pools;
    for (const DbRecord &record : records) {
        try {
            pools.push_back(PrintPool::fromMap(record.value));
        } catch (const std::exception &e) {
            poolLog(QStringLiteral("Warning: Skipping corrupted pool data (id: %1): %2")
                        .arg(record.key.toString(), errorMessage(e)));
            try {
                store.remove(record.key);
            } catch (const std::exception &) {
                // Dropped again at the next start.
            }
        }
    }
    const std::optional<ordered_json> mode = db.store(settingsStoreName).get(poolModeKey);
    const bool poolMode = mode && mode->is_boolean() && mode->get<bool>();
    if (!facility)
        facility = std::make_shared<CupsJobFacility>();
    co_return std::unique_ptr<PrintPoolController>(
        new PrintPoolController(db, std::move(facility), std::move(pools), poolMode));
}

PrintPoolController::PrintPoolController(Database &db, std::shared_ptr<PrintJobFacility> facility,
                                         std::vector<PrintPool> initialPools, bool poolMode)
    : pools(std::move(initialPools)), poolModeEnabled(poolMode), _db(db), _facility(std::move(facility)) {
    _poolsEffect = effect(pools, this, [this] { writePools(); });
    _poolModeEffect = effect(poolModeEnabled, this, [this] {
        try {
            _db.store(settingsStoreName).put(poolModeKey, poolModeEnabled.value());
        } catch (const std::exception &e) {
            poolLog(QStringLiteral("Error saving pool mode: ") + errorMessage(e));
        }
    });
    if (poolMode)
        startRefreshTimer();
}

PrintPoolController::~PrintPoolController() { dispose(); }

void PrintPoolController::writePools() {
    try {
        _db.transaction([&] {
            Store store = _db.store(poolsStoreName);
            for (const PrintPool &pool : pools.value())
                store.put(pool.id, pool.toMap());
        });
    } catch (const std::exception &e) {
        poolLog(QStringLiteral("Error saving pool to database: ") + errorMessage(e));
    }
}

void PrintPoolController::dispose() {
    QObject::disconnect(_poolsEffect);
    QObject::disconnect(_poolModeEffect);
    stopRefreshTimer();
}

void PrintPoolController::startRefreshTimer() {
    stopRefreshTimer();
    _timer = std::make_unique<QTimer>();
    _timer->setInterval(refreshInterval);
    connect(_timer.get(), &QTimer::timeout, this, [this] { refreshPrinterStates(); });
    _timer->start();
    refreshPrinterStates();
}

void PrintPoolController::stopRefreshTimer() {
    if (_timer) {
        _timer->stop();
        _timer.reset();
    }
}

QCoro::Task<PrintPool> PrintPoolController::createPool(const QString &name, const QStringList &printerNames,
                                                       const QStringList &sizes, bool isDefault) {
    PrintPool pool;
    pool.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    pool.name = name;
    for (const QString &printerName : printerNames)
        pool.printers.push_back(PoolPrinter{.printerName = printerName});
    pool.sizes = sizes;
    pool.enabled = true;
    pool.isDefault = isDefault;

    std::vector<PrintPool> list = pools.value();
    if (isDefault)
        for (PrintPool &other : list)
            other.isDefault = false;
    list.push_back(pool);
    pools.set(std::move(list));
    try {
        _db.store(poolsStoreName).put(pool.id, pool.toMap());
    } catch (const std::exception &e) {
        poolLog(QStringLiteral("Error saving pool to database: ") + errorMessage(e));
    }
    poolLog(QStringLiteral("Created pool: %1 with %2 printers").arg(name).arg(pool.printers.size()));
    co_return pool;
}

QCoro::Task<void> PrintPoolController::updatePool(const PrintPool &pool) {
    std::vector<PrintPool> list = pools.value();
    for (PrintPool &existing : list) {
        if (existing.id == pool.id)
            existing = pool;
        else if (pool.isDefault)
            existing.isDefault = false;
    }
    pools.set(std::move(list));
    try {
        _db.store(poolsStoreName).put(pool.id, pool.toMap());
    } catch (const std::exception &e) {
        poolLog(QStringLiteral("Error updating pool in database: ") + errorMessage(e));
    }
    poolLog(QStringLiteral("Updated pool: ") + pool.name);
    co_return;
}

QCoro::Task<void> PrintPoolController::deletePool(const QString &id) {
    std::vector<PrintPool> list = pools.value();
    std::erase_if(list, [&](const PrintPool &pool) { return pool.id == id; });
    pools.set(std::move(list));
    try {
        _db.store(poolsStoreName).remove(id);
        poolLog(QStringLiteral("Deleted pool: ") + id);
    } catch (const std::exception &e) {
        poolLog(QStringLiteral("Error deleting pool from database: ") + errorMessage(e));
    }
    co_return;
}

void PrintPoolController::setPoolModeEnabled(bool enabled) {
    poolModeEnabled.set(enabled);
    if (enabled)
        startRefreshTimer();
    else
        stopRefreshTimer();
}

std::vector<PrintPool> PrintPoolController::enabledPools() const {
    std::vector<PrintPool> out;
    for (const PrintPool &pool : pools.value())
        if (pool.enabled)
            out.push_back(pool);
    return out;
}

std::optional<PrintPool> PrintPoolController::defaultPool() const {
    for (const PrintPool &pool : pools.value())
        if (pool.enabled && pool.isDefault)
            return pool;
    return std::nullopt;
}

std::optional<PrintPool> PrintPoolController::findPoolForSize(const QString &sizeName, bool isStrip) const {
    const QString wanted = isStrip ? sizeName + QStringLiteral(" strip") : sizeName;
    const std::vector<PrintPool> enabled = enabledPools();
    for (const PrintPool &pool : enabled)
        if (pool.handlesSize(wanted))
            return pool;
    for (const PrintPool &pool : enabled)
        if (pool.handlesSize(sizeName))
            return pool;
    return defaultPool();
}

std::optional<PoolPrinter> PrintPoolController::findBestPrinter(const PrintPool &pool) const {
    std::vector<PoolPrinter> candidates;
    for (const PoolPrinter &printer : pool.enabledPrinters())
        if (printer.status == PrinterStatus::connected || printer.status == PrinterStatus::printing)
            candidates.push_back(printer);
    if (candidates.empty())
        return std::nullopt;
    std::stable_sort(candidates.begin(), candidates.end(), [](const PoolPrinter &a, const PoolPrinter &b) {
        if (a.jobCount != b.jobCount)
            return a.jobCount < b.jobCount;
        return a.priority < b.priority;
    });
    return candidates.front();
}

std::optional<QString> PrintPoolController::getTargetPrinterName(int width, int height, bool isStrip) {
    if (!poolModeEnabled.value()) {
        poolLog(QStringLiteral("Pool mode is disabled"));
        return std::nullopt;
    }
    logPoolConfiguration();

    const auto match = matchSize(width, height);
    if (!match) {
        poolLog(QStringLiteral("No size match for %1x%2 (strip: %3), using default pool")
                    .arg(width)
                    .arg(height)
                    .arg(boolText(isStrip)));
        const std::optional<PrintPool> pool = defaultPool();
        if (!pool) {
            poolLog(QStringLiteral("No default pool configured"));
            return std::nullopt;
        }
        const std::optional<PoolPrinter> printer = findBestPrinter(*pool);
        if (!printer) {
            poolLog(QStringLiteral("No available printers in default pool"));
            return std::nullopt;
        }
        return printer->printerName;
    }
    const auto &[sizeName, dpi] = *match;
    poolLog(QStringLiteral("Matched photo %1x%2 to size %3 at %4DPI").arg(width).arg(height).arg(sizeName).arg(dpi));
    const QString wanted = isStrip ? sizeName + QStringLiteral(" strip") : sizeName;
    poolLog(QStringLiteral("Looking for pool handling: ") + wanted);
    const std::optional<PrintPool> pool = findPoolForSize(sizeName, isStrip);
    if (!pool) {
        poolLog(QStringLiteral("No pool handles size ") + wanted);
        return std::nullopt;
    }
    const std::optional<PoolPrinter> printer = findBestPrinter(*pool);
    if (!printer) {
        poolLog(QStringLiteral("No available printers in pool ") + pool->name);
        return std::nullopt;
    }
    poolLog(QStringLiteral("Routing to printer %1 (%2 jobs queued)").arg(printer->printerName).arg(printer->jobCount));
    return printer->printerName;
}

QCoro::Task<void> PrintPoolController::refreshPrinterStates() {
    if (!poolModeEnabled.value())
        co_return;
    QPointer<PrintPoolController> alive(this);
    // The facility outlives this refresh even if the controller goes away meanwhile.
    const std::shared_ptr<PrintJobFacility> facility = _facility;
    try {
        QStringList names;
        for (const PrintPool &pool : pools.value())
            for (const PoolPrinter &printer : pool.printers)
                if (!names.contains(printer.printerName))
                    names << printer.printerName;

        const std::vector<PrintJobFacility::SystemPrinter> system = co_await facility->printers();
        if (!alive)
            co_return;
        QMap<QString, PrinterStatus> statuses;
        for (const auto &printer : system)
            statuses.insert(printer.name, printer.available() ? PrinterStatus::connected : PrinterStatus::disconnected);
        printerStatuses.set(statuses);

        for (const QString &name : names)
            if (!statuses.contains(name))
                poolLog(QStringLiteral("Warning: Pool printer \"%1\" not found in system printers").arg(name));

        QMap<QString, int> counts;
        for (const QString &name : names) {
            int count = 0;
            try {
                count = co_await facility->openJobCount(name);
            } catch (const std::exception &e) {
                if (alive)
                    poolLog(QStringLiteral("Error getting jobs for %1: %2").arg(name, errorMessage(e)));
                count = 0;
            }
            if (!alive)
                co_return;
            counts.insert(name, count);
        }
        jobCounts.set(counts);

        // Into the pools as they are now: a pool deleted or edited while this refresh
        // waited stays deleted or edited; only the runtime values change.
        std::vector<PrintPool> current = pools.value();
        for (PrintPool &pool : current)
            for (PoolPrinter &printer : pool.printers)
                printer = printer.copyWith(counts.value(printer.printerName, 0),
                                           statuses.value(printer.printerName, PrinterStatus::disconnected));
        pools.set(std::move(current));
    } catch (const std::exception &e) {
        if (alive)
            poolLog(QStringLiteral("Error refreshing printer states: ") + errorMessage(e));
    }
}

void PrintPoolController::logPoolConfiguration() {
    if (_configurationLogged)
        return;
    _configurationLogged = true;
    poolLog(QStringLiteral("=== Pool Configuration ==="));
    poolLog(QStringLiteral("Pool mode enabled: ") + boolText(poolModeEnabled.value()));
    poolLog(QStringLiteral("Total pools: %1").arg(pools.value().size()));
    for (const PrintPool &pool : pools.value()) {
        poolLog(QStringLiteral("Pool \"%1\" (enabled: %2, default: %3)")
                    .arg(pool.name, boolText(pool.enabled), boolText(pool.isDefault)));
        poolLog(QStringLiteral("  Sizes: ") + pool.sizes.join(QStringLiteral(", ")));
        QStringList names;
        for (const PoolPrinter &printer : pool.printers)
            names << printer.printerName;
        poolLog(QStringLiteral("  Printers: ") + names.join(QStringLiteral(", ")));
    }
    poolLog(QStringLiteral("========================"));
}
