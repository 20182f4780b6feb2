// Writes a stream of records into a database, one committed transaction at a time, and
// prints each record's number only after its commit returned. The durability test kills
// it with SIGKILL mid-stream and then looks for every number it printed.
#include "platform/database.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <database file>\n", argv[0]);
        return 2;
    }
    Database db(QString::fromLocal8Bit(argv[1]));
    Store store = db.store(QStringLiteral("stream"));
    for (qint64 i = 0;; ++i) {
        db.transaction([&] {
            store.put(DbKey(i), {{"n", i}, {"half", double(i) / 2}, {"text", "record " + std::to_string(i)}});
            store.put(QStringLiteral("last"), {{"n", i}});
        });
        std::printf("%lld\n", static_cast<long long>(i));
        std::fflush(stdout);
    }
}
