#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

// State of a listed printer. Declaration order matters for the channel's numbers.
enum class PrinterStatus { connected, disconnected, printing, error };
QString printerStatusName(PrinterStatus status);

// One printer as the printing channel lists it. Equal by name: a status change does not
// make it another printer.
struct Printer {
    QString name{};
    std::optional<QString> driverName{};
    bool isDefault = false;
    PrinterStatus status = PrinterStatus::disconnected;

    // Ready to take prints: connected or busy printing.
    bool isConnected() const { return status == PrinterStatus::connected || status == PrinterStatus::printing; }

    bool operator==(const Printer &other) const { return name == other.name; }
};

inline size_t qHash(const Printer &printer, size_t seed = 0) noexcept { return qHash(printer.name, seed); }

template <>
struct std::hash<Printer> {
    size_t operator()(const Printer &printer) const noexcept { return qHash(printer.name); }
};

// A printer name without its trailing " (Copy N)" and then " #N" suffixes, trimmed:
// the name the spooler gives a reinstalled driver or another port maps back to the same
// printer. "Copy" is matched with its capital C.
QString normalizePrinterName(const QString &name);
// Same printer when the normalized names match ignoring case.
bool isSamePrinter(const QString &a, const QString &b);
