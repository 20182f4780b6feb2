#pragma once

// The virtual IPP printers of the selected printer: one per enabled print size and mode,
// each with its own IPP path ("ipp/print/<key>") on the web server's port and its own
// DNS-SD registration (IppAdvertiser). The web server controller owns the registry, asks it
// to reconcile when the printer, its sizes or the port change, and to stop everything when
// it withdraws its publications; the IPP stage finds the printer of a request among its
// entries.
//
//   co_await registry.reconcile({{PrintMode::normal, {size4x6}}}, "quillonprint", 8080, "Eve");
//   registry.entries();   // "4x6code-normal" -> "Eve – 4x6 Normal"
//   co_await registry.stopAll();
//
// Passes run one at a time; requests that come during a pass are folded into one more
// pass with the latest arguments.

#include "ipp/ipp_print_service.h"
#include "ipp/ipp_printer.h"
#include "models/print_size.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <optional>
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
    // The longest DNS label, in UTF-8 bytes.
    static constexpr int kMdnsLabelBytes = 63;

    IppPrinterRegistry();
    ~IppPrinterRegistry();

    // Brings the entries in step with the printer's enabled sizes.
    QCoro::Task<void> reconcile(SizesByMode sizesByMode, QString hostName, int port, QString printerName);
    // Withdraws every virtual printer and forgets them all, once a pass under way has ended.
    QCoro::Task<void> stopAll();

    // A copy of the entries, in the order they were added.
    std::vector<std::shared_ptr<const VirtualPrinterEntry>> entries() const;
    // The entries as the IPP stage takes them.
    std::vector<IppServiceTarget> serviceTargets() const;

    // "<printer> – <size> Normal|Strip", cut to the DNS label limit.
    static QString printerName(const QString &printer, const PrintSize &size, PrintMode mode);
    static QString resourcePath(const QString &key) { return QStringLiteral("ipp/print/") + key; }
    static QString uri(const QString &hostName, int port, const QString &key);
    static QString _truncateToMdnsLimit(const QString &name);

    // Adds an entry at the end (replacing one of the same key).
    void _add(std::shared_ptr<const VirtualPrinterEntry> entry);

    // Passes run so far, and whether one runs now (tests).
    int passCount() const { return _passes; }
    bool busy() const { return _busy; }

private:
    struct Request {
        SizesByMode sizesByMode;
        QString hostName;
        int port = 0;
        QString printerName;
    };
    QCoro::Task<void> _doReconcile(Request request);

    std::vector<std::shared_ptr<const VirtualPrinterEntry>> _entries;
    bool _busy = false;
    std::optional<Request> _pending;
    bool _stopRequested = false;
    int _passes = 0;
    // Cleared when the registry goes, so a pass still awaiting sees it and ends.
    std::shared_ptr<bool> _alive;
};
