#pragma once

// Holds the app's one PrintersWindows, made by main once the database is open.

#include "printers/printers_windows.h"

class Printers {
public:
    // Creates the PrintersWindows over the database (replacing an earlier one).
    // registry: the channel registry to call through (nullptr: the process-wide one).
    static QCoro::Task<void> initialize(Database &db, MethodChannelRegistry *registry = nullptr);
    // Throws AppError "Printers not initialized" before initialize().
    static PrintersWindows &instance();
    // Forgets the instance (tests, shutdown).
    static void reset();
};
