/*
 * Every promise is counted in one Ledger behind one mutex. The DiskRoom and each Hold share the
 * Ledger through shared_ptr, so a Hold that outlives its DiskRoom still gives its bytes back.
 * reserve adds bytes to `promised`, growTo adds only the difference, and the Hold's destructor
 * subtracts what it holds. refused runs apart from the ledger and keeps per-topic log times and
 * the time of the last refusal.
 */
#include "platform/disk_room.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <algorithm>
#include <limits>
#include <mutex>

struct DiskRoom::Ledger {
    std::mutex mutex;
    Reader reader;
    qint64 promised = 0;

    // The reader is used when one was given; otherwise the data folder is looked up again at every
    // reading.
    qint64 freeLocked() const { return reader ? reader() : freeDiskBytes(dataFolder()); }
    qint64 roomLocked() const {
        const qint64 free = freeLocked();
        // Unknown free space (negative) gives the largest qint64, so any reserve fits. With 5 GiB
        // free, the 1 GiB bound and 1 GiB promised, room is 3 GiB.
        return free < 0 ? std::numeric_limits<qint64>::max() : free - kMinFreeBytes - promised;
    }
};

DiskRoom::Hold::~Hold() {
    std::lock_guard lock(_ledger->mutex);
    _ledger->promised -= _bytes;
}

bool DiskRoom::Hold::growTo(qint64 bytes) {
    std::lock_guard lock(_ledger->mutex);
    // Shrinking, or keeping the same size, is always accepted; only growth must fit. A hold of 100
    // bytes growing to 300 needs 200 bytes of room.
    if (bytes > _bytes && bytes - _bytes > _ledger->roomLocked())
        return false;
    _ledger->promised += bytes - _bytes;
    _bytes = bytes;
    return true;
}

DiskRoom::DiskRoom(Reader reader, QObject *parent) : QObject(parent), _ledger(std::make_shared<Ledger>()) {
    _ledger->reader = std::move(reader);
}

DiskRoom::~DiskRoom() = default;

qint64 DiskRoom::freeBytes() const {
    std::lock_guard lock(_ledger->mutex);
    return _ledger->freeLocked();
}

qint64 DiskRoom::promisedBytes() const {
    std::lock_guard lock(_ledger->mutex);
    return _ledger->promised;
}

qint64 DiskRoom::roomLeft() const {
    std::lock_guard lock(_ledger->mutex);
    return _ledger->roomLocked();
}

std::shared_ptr<DiskRoom::Hold> DiskRoom::reserve(qint64 bytes) {
    std::lock_guard lock(_ledger->mutex);
    // A negative request counts as zero, which still fails while the room left is negative.
    bytes = std::max<qint64>(0, bytes);
    if (bytes > _ledger->roomLocked())
        return nullptr;
    _ledger->promised += bytes;
    return std::make_shared<Hold>(_ledger, bytes);
}

void DiskRoom::refused(const QString &topic, const QString &line) {
    const qint64 now = clock_now::nowMs();
    // Quiet when there is no earlier time, a full interval has passed, or the clock went back.
    auto quietFor = [now](std::optional<qint64> last) { return !last || now - *last >= kLogIntervalMs || now < *last; };
    const auto logged = _loggedMs.constFind(topic);
    if (quietFor(logged == _loggedMs.constEnd() ? std::nullopt : std::optional<qint64>(*logged))) {
        _loggedMs.insert(topic, now);
        devLog(line);
    }
    // Refusals that keep coming are one shortage: told once, until a minute passes without one.
    const bool tell = quietFor(_lastRefusedMs);
    _lastRefusedMs = now;
    if (tell)
        emit lowSpace();
}
