#pragma once

// Print pools: named sets of printers with the print sizes they take. Stored as maps in
// "print-pools"; the runtime values (open jobs, status) of a pool printer are never stored.

#include "models/model_json.h"
#include "models/printer.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One printer of a pool. Equal by printer name.
struct PoolPrinter {
    QString printerName;
    int priority = 0;     // lower is preferred when loads are equal
    bool enabled = true;  // a disabled printer is never chosen
    int jobCount = 0;     // open jobs at the last refresh (not stored)
    PrinterStatus status = PrinterStatus::connected; // at the last refresh (not stored)

    // "printer_name" a text; "priority" an integer (missing/null 0); "enabled" a bool
    // (missing/null true). Other kinds raise ModelTypeError.
    static PoolPrinter fromMap(const ordered_json &map);
    // {"printer_name", "priority", "enabled"}.
    ordered_json toMap() const;
    PoolPrinter copyWith(int newJobCount, PrinterStatus newStatus) const;

    bool operator==(const PoolPrinter &other) const { return printerName == other.printerName; }
};

// One pool. Equal by id.
struct PrintPool {
    QString id;
    QString name;
    std::vector<PoolPrinter> printers{};
    QStringList sizes{};      // size-table names, optionally followed by " strip"
    bool enabled = true;
    bool isDefault = false;   // takes what no other pool takes

    static PrintPool fromMap(const ordered_json &map);
    // {"id", "name", "printers", "sizes", "enabled", "is_default"}.
    ordered_json toMap() const;

    struct Changes {
        std::optional<bool> enabled{};
        std::optional<bool> isDefault{};
        std::optional<QString> name{};
        std::optional<std::vector<PoolPrinter>> printers{};
        std::optional<QStringList> sizes{};
    };
    // Left out keeps the current value; the id always stays.
    PrintPool copyWith(const Changes &changes) const;

    bool handlesSize(const QString &size) const { return sizes.contains(size); }
    std::vector<PoolPrinter> enabledPrinters() const;

    bool operator==(const PrintPool &other) const { return id == other.id; }
};
