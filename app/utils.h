#pragma once

// Small app-wide helpers.

#include "models/print_size.h"
#include "models/printer.h"

#include <QString>

// Key of a per-printer option record: printer name, paper code and mode name joined by
// "/" ("DS620/1/strip"). The code, not the size's display name, so renaming a paper in
// the driver keeps the record.
QString recordKey(const Printer &printer, const PrintSize &size, PrintMode mode);
QString recordKey(const QString &printerName, const QString &sizeCode, PrintMode mode);
