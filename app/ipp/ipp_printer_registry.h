#pragma once

// The virtual IPP printers of the selected printer: one per enabled print size and mode,
// each with its own IPP path ("ipp/print/<key>") on the web server's port. The web server
// controller owns the registry, asks it to reconcile when the printer or its sizes change
// and to stop everything when it withdraws its publications; the IPP stage finds the
// printer of a request among its entries.
//
// The set is not built yet: reconcile() keeps what the registry holds and the station
// advertises no virtual printer. Entries come and go only through _add() and stopAll().

#include "ipp/ipp_print_service.h"
#include "ipp/ipp_printer.h"
#include "models/print_size.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <vector>

class IppAdvertiser;

struct VirtualPrinterEntry {
    QString key; // "<size code>-<mode name>"
    PrintSize size;
    PrintMode mode;
    std::shared_ptr<IppPrinter> printer;
    std::shared_ptr<IppAdvertiser> advertiser; // its DNS-SD registration, when advertised
    QString name;                              // the advertised name
};

class IppPrinterRegistry {
public:
    using SizesByMode = std::map<PrintMode, std::vector<PrintSize>>;

    // Brings the entries in step with the printer's enabled sizes.
    QCoro::Task<void> reconcile(SizesByMode sizesByMode, QString hostName, int port, QString printerName);
    // Withdraws every virtual printer and forgets them all.
    QCoro::Task<void> stopAll();

    // A copy of the entries, in the order they were added.
    std::vector<std::shared_ptr<const VirtualPrinterEntry>> entries() const;
    // The entries as the IPP stage takes them.
    std::vector<IppServiceTarget> serviceTargets() const;

    // Adds an entry at the end (replacing one of the same key).
    void _add(std::shared_ptr<const VirtualPrinterEntry> entry);

private:
    std::vector<std::shared_ptr<const VirtualPrinterEntry>> _entries;
    bool _stopRequested = false;
};
