#pragma once

// A read-only connection of its own to a database file, for long reads on a worker thread:
// the app thread's writes never wait for them (WAL lets readers and the writer run side by
// side). Use it from one thread at a time.
//
//   DatabaseReader reader(db.path());
//   auto records = reader.find("photos", Finder(Filter::notNull("path")));

#include "platform/database.h"

#include <functional>
#include <memory>
#include <vector>

// What one commit changed in a store: the keys of the records it wrote or deleted, or
// `whole` when they were not kept one by one (a delete by filter, a clear, or more than
// maxKeys records at once). A reader that keeps a store's records re-reads just those keys.
struct StoreChange {
    static constexpr size_t maxKeys = 1000;
    bool whole = false;
    std::vector<DbKey> keys;

    // Adds what a later write (or commit) changed; past maxKeys keys the change is whole.
    void add(const DbKey &key) {
        if (!whole)
            keys.push_back(key);
        boundKeys();
    }
    void add(const StoreChange &later) {
        if (later.whole)
            markWhole();
        if (!whole)
            keys.insert(keys.end(), later.keys.begin(), later.keys.end());
        boundKeys();
    }
    void markWhole() { *this = StoreChange{true, {}}; }

private:
    void boundKeys() {
        if (keys.size() > maxKeys)
            markWhole();
    }
};

// Calls fn on context's thread after every commit that changed the store, with what it
// changed (after the database's storeChanged). Ends with the context.
//   onStoreChange(db, "photos", this, [this](const StoreChange &change) { ... });
void onStoreChange(Database &db, const QString &store, const QObject *context,
                   std::function<void(const StoreChange &)> fn);

class DatabaseReader {
public:
    explicit DatabaseReader(const QString &path); // throws AppError
    ~DatabaseReader();
    DatabaseReader(const DatabaseReader &) = delete;
    DatabaseReader &operator=(const DatabaseReader &) = delete;

    // As Store::find, on this connection.
    std::vector<DbRecord> find(const QString &store, const Finder &finder);
    // The records under these keys that the filter matches, in no particular order.
    std::vector<DbRecord> findKeys(const QString &store, const std::vector<DbKey> &keys, const Filter &filter);

private:
    std::unique_ptr<Database::Impl> _impl;
};
