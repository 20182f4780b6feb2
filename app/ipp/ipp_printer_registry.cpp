#include "ipp/ipp_printer_registry.h"

#include "platform/log.h"

#include <algorithm>

QCoro::Task<void> IppPrinterRegistry::reconcile(SizesByMode, QString, int, QString) {
    _stopRequested = false;
    co_return;
}

QCoro::Task<void> IppPrinterRegistry::stopAll() {
    _stopRequested = true;
    _entries.clear();
    devLog(QStringLiteral("[IppRegistry] All virtual printers stopped"));
    co_return;
}

std::vector<std::shared_ptr<const VirtualPrinterEntry>> IppPrinterRegistry::entries() const { return _entries; }

std::vector<IppServiceTarget> IppPrinterRegistry::serviceTargets() const {
    std::vector<IppServiceTarget> targets;
    targets.reserve(_entries.size());
    for (const auto &entry : _entries)
        targets.push_back({entry->key, entry->printer, entry});
    return targets;
}

void IppPrinterRegistry::_add(std::shared_ptr<const VirtualPrinterEntry> entry) {
    std::erase_if(_entries, [&](const auto &e) { return e->key == entry->key; });
    _entries.push_back(std::move(entry));
}
