#pragma once

// What the station may still write on the disk of its data folder. Received phone documents
// and downloaded photos are written only while kMinFreeBytes stay free beside the bytes
// already promised to writes under way, so however many arrive at once they never fill the
// disk: the database, the logs and the photos already stored keep their room.
//
//   std::shared_ptr<DiskRoom::Hold> hold = room.reserve(expected); // null: no room now
//   if (!hold->growTo(actual)) ...                                 // more than expected
//   write(...);
//   hold.reset();                                                  // on the disk now
//
// The promises are kept under one lock, so writers on any thread never count the same free
// bytes twice. A disk whose free space cannot be read counts as having room.

#include "platform/app_error.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A photo or document that was not written for want of room on the disk. It waits (or is
// refused) without counting as a failed try.
class NoRoomError : public AppError {
public:
    using AppError::AppError;
};

class DiskRoom : public QObject {
    Q_OBJECT
public:
    // Kept free on the data folder's disk.
    static constexpr qint64 kMinFreeBytes = 1LL << 30;
    // How often a refusal of one topic is logged.
    static constexpr qint64 kLogIntervalMs = 60'000;
    // Bytes free on the data folder's disk, -1 when unknown. Called from any thread, under the
    // room's lock.
    using Reader = std::function<qint64()>;

    struct Ledger;

    // A promise of room for one write; given back when it goes.
    class Hold {
    public:
        Hold(std::shared_ptr<Ledger> ledger, qint64 bytes) : _ledger(std::move(ledger)), _bytes(bytes) {}
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        qint64 bytes() const { return _bytes; }
        // Promises `bytes` in all when the room allows it (or when it is no more than now);
        // false, and unchanged, otherwise.
        bool growTo(qint64 bytes);

    private:
        std::shared_ptr<Ledger> _ledger;
        qint64 _bytes;
    };

    // reader: empty reads the disk of the data folder (looked up at each reading, so a
    // changed HOME is followed).
    explicit DiskRoom(Reader reader = {}, QObject *parent = nullptr);
    ~DiskRoom() override;

    qint64 freeBytes() const;
    qint64 promisedBytes() const;
    // Room left for new promises: free minus the bound and what is promised (may be
    // negative); -1 free reads as room enough for anything.
    qint64 roomLeft() const;
    // `bytes` promised until the hold goes; null when they do not fit. Any thread.
    std::shared_ptr<Hold> reserve(qint64 bytes);

    // App thread: a write refused for want of room. `line` goes to the developer log at most
    // once a minute for each topic; the operator is told once (lowSpace) while refusals keep
    // coming, and again only after a minute without one.
    void refused(const QString &topic, const QString &line);

signals:
    // The disk has fallen short of its free bound: the operator's notice.
    void lowSpace();

private:
    std::shared_ptr<Ledger> _ledger;
    QHash<QString, qint64> _loggedMs; // by topic, app clock
    std::optional<qint64> _lastRefusedMs;
};
