/*
 * Keeps the advertised virtual printers matched to a wanted set of size-and-mode pairs. reconcile
 * runs at most one pass at a time through _doReconcile. While a pass runs, it parks the latest
 * arguments in _pending and loops over them once the pass ends. stopAll waits for any pass to end
 * before withdrawing every advertiser. Each pass first stops and drops the entries whose key is no
 * longer wanted, then starts a new IppPrinter and IppAdvertiser for each wanted key that is
 * missing or whose name or URI changed. Every coroutine copies _alive and checks it after each
 * await, so none touches members once the registry is destroyed.
 */
#include "ipp/ipp_printer_registry.h"

#include "ipp/ipp_advertiser.h"
#include "platform/log.h"

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <cmath>

namespace {

void registryLog(const QString &text) { devLog(QStringLiteral("[IppRegistry] ") + text); }

} // namespace

// The flag lives in a shared_ptr so that coroutines holding a copy can still read it after the
// registry is gone.
IppPrinterRegistry::IppPrinterRegistry() : _alive(std::make_shared<bool>(true)) {}

IppPrinterRegistry::~IppPrinterRegistry() { *_alive = false; }

QString IppPrinterRegistry::_truncateToMdnsLimit(const QString &name) {
    QString cut = name;
    // Chops one UTF-16 unit at a time, re-encoding each round, until the UTF-8 form fits
    // kMdnsLabelBytes; e.g. a 70-byte all-ASCII name loses its last 7 characters.
    while (cut.toUtf8().size() > kMdnsLabelBytes) {
        // Whole characters only: a surrogate pair goes as one.
        qsizetype drop = 1;
        if (cut.size() >= 2 && cut.back().isLowSurrogate() && cut.at(cut.size() - 2).isHighSurrogate())
            drop = 2;
        cut.chop(drop);
    }
    return cut;
}

QString IppPrinterRegistry::printerName(const QString &printer, const PrintSize &size, PrintMode mode) {
    const QString modeWord = mode == PrintMode::strip ? QStringLiteral("Strip") : QStringLiteral("Normal");
    // The separator is an en dash, which takes three bytes in UTF-8, so "Eve – 4x6 Normal" is 18
    // bytes.
    return _truncateToMdnsLimit(printer + QStringLiteral(" \u2013 ") + size.name() + u' ' + modeWord);
}

QString IppPrinterRegistry::uri(const QString &hostName, int port, const QString &key) {
    return QStringLiteral("ipp://%1.local:%2/%3").arg(hostName).arg(port).arg(resourcePath(key));
}

QCoro::Task<void> IppPrinterRegistry::reconcile(SizesByMode sizesByMode, QString hostName, int port,
                                                QString printerName) {
    // A new reconcile lifts an earlier stopAll's request, so passes can run again.
    _stopRequested = false;
    Request request{std::move(sizesByMode), std::move(hostName), port, std::move(printerName)};
    // While a pass runs, the newest arguments replace any parked ones and this call returns at
    // once; the loop of the running call picks them up.
    if (_busy) {
        _pending = std::move(request);
        co_return;
    }
    const std::shared_ptr<bool> alive = _alive;
    for (;;) {
        _busy = true;
        try {
            co_await _doReconcile(std::move(request));
        } catch (...) {
            if (*alive)
                _busy = false;
            throw;
        }
        // The registry was destroyed during the pass, so its members must not be touched.
        if (!*alive)
            co_return;
        _busy = false;
        // A stop asked for since the pass began ends the loop.
        if (!_pending || _stopRequested)
            co_return;
        request = std::move(*_pending);
        _pending.reset();
    }
}

QCoro::Task<void> IppPrinterRegistry::_doReconcile(Request request) {
    const std::shared_ptr<bool> alive = _alive;
    ++_passes;
    struct Wanted {
        QString key;
        PrintSize size;
        PrintMode mode;
    };
    std::vector<Wanted> wanted;
    for (const auto &[mode, sizes] : request.sizesByMode) {
        for (const PrintSize &size : sizes) {
            // Keys join the size code and the mode name. A size listed twice under one mode keeps
            // its first position but takes the later PrintSize value.
            const QString key = size.code() + u'-' + printModeName(mode);
            auto same = std::find_if(wanted.begin(), wanted.end(), [&](const Wanted &w) { return w.key == key; });
            if (same != wanted.end())
                same->size = size;
            else
                wanted.push_back({key, size, mode});
        }
    }
    auto isWanted = [&](const QString &key) {
        return std::any_of(wanted.begin(), wanted.end(), [&](const Wanted &w) { return w.key == key; });
    };
    auto removeEntry = [this](const std::shared_ptr<const VirtualPrinterEntry> &entry) {
        std::erase_if(_entries, [&](const auto &e) { return e == entry; });
    };

    // Iterates over a copy because removeEntry changes _entries between awaits.
    const auto existing = _entries;
    for (const auto &entry : existing) {
        if (isWanted(entry->key))
            continue;
        if (_stopRequested)
            co_return;
        registryLog(QStringLiteral("Removing virtual printer: ") + entry->key);
        // The advertisement is withdrawn before the entry is erased, so a removed printer is not
        // left published.
        co_await entry->advertiser->stop();
        if (!*alive)
            co_return;
        removeEntry(entry);
    }

    for (const Wanted &want : wanted) {
        if (_stopRequested)
            co_return;
        const QString name = printerName(request.printerName, want.size, want.mode);
        const QString printerUri = uri(request.hostName, request.port, want.key);
        auto current = std::find_if(_entries.begin(), _entries.end(), [&](const auto &e) { return e->key == want.key; });
        if (current != _entries.end()) {
            const std::shared_ptr<const VirtualPrinterEntry> entry = *current;
            const bool nameChanged = entry->name != name;
            const bool uriChanged = entry->printer->uri != printerUri;
            // An unchanged entry keeps its IppPrinter and so its jobs; a changed one is stopped
            // and replaced by a fresh IppPrinter whose job list starts empty.
            if (!nameChanged && !uriChanged)
                continue;
            registryLog(QStringLiteral("Updating virtual printer ") + want.key +
                        (nameChanged ? QStringLiteral(" (name changed)") : QString()) +
                        (uriChanged ? QStringLiteral(" (URI changed)") : QString()));
            co_await entry->advertiser->stop();
            if (!*alive)
                co_return;
            removeEntry(entry);
        }

        auto printer = std::make_shared<IppPrinter>(name, printerUri, want.size);
        auto advertiser = std::make_shared<IppAdvertiser>();
        co_await advertiser->start(name, request.port, resourcePath(want.key));
        if (!*alive)
            co_return;
        // If a stop came while the advertiser was starting, the new advertisement is withdrawn at
        // once and no entry is added.
        if (_stopRequested) {
            co_await advertiser->stop();
            co_return;
        }
        auto entry = std::make_shared<VirtualPrinterEntry>(
            VirtualPrinterEntry{want.key, want.size, want.mode, std::move(printer), std::move(advertiser), name});
        _add(std::move(entry));
        registryLog(QStringLiteral("Added virtual printer: %1 (%2)").arg(name, want.key));
    }
}

QCoro::Task<void> IppPrinterRegistry::stopAll() {
    _stopRequested = true;
    _pending.reset();
    const std::shared_ptr<bool> alive = _alive;
    // A pass under way ends at its next step (withdrawing a printer it was just starting):
    // the stop is over only when nothing of it still runs.
    while (_busy) {
        // Polls every 10 ms, because nothing signals when a pass ends.
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (!*alive)
            co_return;
    }
    const auto entries = _entries;
    for (const auto &entry : entries) {
        if (entry->advertiser)
            co_await entry->advertiser->stop();
        if (!*alive)
            co_return;
    }
    _entries.clear();
    registryLog(QStringLiteral("All virtual printers stopped"));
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
    // Erasing by key keeps at most one entry per key; the new one goes last, which sets the order
    // entries() reports.
    std::erase_if(_entries, [&](const auto &e) { return e->key == entry->key; });
    _entries.push_back(std::move(entry));
}
