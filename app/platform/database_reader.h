#pragma once

// A read-only connection of its own to a database file, for long reads on a worker thread:
// the app thread's writes never wait for them (WAL lets readers and the writer run side by
// side). Use it from one thread at a time.
//
//   DatabaseReader reader(db.path());
//   auto records = reader.find("photos", Finder(Filter::notNull("path")));

#include "platform/database.h"

#include <memory>
#include <vector>

class DatabaseReader {
public:
    explicit DatabaseReader(const QString &path); // throws AppError
    ~DatabaseReader();
    DatabaseReader(const DatabaseReader &) = delete;
    DatabaseReader &operator=(const DatabaseReader &) = delete;

    // As Store::find, on this connection.
    std::vector<DbRecord> find(const QString &store, const Finder &finder);

private:
    std::unique_ptr<Database::Impl> _impl;
};
