// The photo store at event scale: 100,000 photo records across 200 event codes, indexed
// on (eventcode, timestamp) as the photo store declares it. Targets: a page of 50 sorted
// by timestamp under 5 ms, a count by event code under 2 ms.
#include "platform/database.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

using json = nlohmann::ordered_json;

namespace {

// 100,000 photos over 200 codes is 500 per event, the count BM_CountByEvent checks and enough for
// ten pages of 50.
constexpr int kPhotos = 100'000;
constexpr int kEvents = 200;
constexpr qint64 kStartUs = 1'765'000'000'000'000;

// Wraps by kEvents and pads to three digits: i = 1234 gives "event-034".
std::string eventCode(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "event-%03d", i % kEvents);
    return buf;
}

// Deterministic: the same i always yields the same record, so the put benchmarks overwrite
// existing keys and every event keeps 500 photos. File ids run from "f1000000" to "f1099999", the
// keys BM_Get rebuilds. Timestamps step 1,000,003 µs, so they rise with i.
json photo(int i) {
    const std::string fileId = "f" + std::to_string(1'000'000 + i);
    const std::string code = eventCode(i);
    return {{"id", std::to_string(i)},
            {"file_id", fileId},
            {"address", "https://cdn.example.invalid/" + code + "/" + fileId + ".jpg"},
            {"strip", i % 17 == 0},
            {"copies", 1 + i % 3},
            {"width", 1800},
            {"height", 1200},
            {"eventcode", code},
            {"timestamp", kStartUs + qint64(i) * 1'000'003},
            {"image_type", "photo"},
            {"source", "cloud"},
            {"path", "/home/station/Documents/quillon/" + code + "/" + fileId + ".jpg"},
            {"collection_ids", json::array()},
            {"phones", json::array()},
            {"emails", json::array()}};
}

// Builds the database in a temporary directory and declares the (eventcode, timestamp) index
// before inserting. It then writes all records in one transaction.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    Fixture() {
        db = std::make_unique<Database>(dir.filePath(QStringLiteral("bench.db")));
        db->ensureIndex(QStringLiteral("photos"), {QStringLiteral("eventcode"), QStringLiteral("timestamp")},
                    SortOrder::Descending);
        Store photos = db->store(QStringLiteral("photos"));
        db->transaction([&] {
            for (int i = 0; i < kPhotos; ++i)
                photos.put(QString::fromStdString(photo(i)["file_id"].get<std::string>()), photo(i));
        });
    }
    Store photos() { return db->store(QStringLiteral("photos")); }
};

// Function-local static: built on first use, outside any timed loop, and shared by every
// benchmark. The puts of one benchmark leave the same records for the next.
Fixture &fixture() {
    static Fixture f;
    return f;
}

void BM_PutDurable(benchmark::State &state) {
    Store photos = fixture().photos();
    int i = 0;
    for (auto _ : state) {
        // i % kPhotos keeps rewriting existing photos and never grows the store.
        const json p = photo(i % kPhotos);
        photos.put(QString::fromStdString(p["file_id"].get<std::string>()), p); // commit + fsync
        ++i;
    }
}
BENCHMARK(BM_PutDurable)->Unit(benchmark::kMicrosecond);

// Each iteration commits 1000 puts at once, and SetItemsProcessed turns the report into a
// per-record rate.
void BM_PutInTransactionOf1000(benchmark::State &state) {
    Fixture &f = fixture();
    Store photos = f.photos();
    int i = 0;
    for (auto _ : state) {
        f.db->transaction([&] {
            for (int n = 0; n < 1000; ++n, ++i) {
                const json p = photo(i % kPhotos);
                photos.put(QString::fromStdString(p["file_id"].get<std::string>()), p);
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PutInTransactionOf1000)->Unit(benchmark::kMillisecond);

void BM_Get(benchmark::State &state) {
    Store photos = fixture().photos();
    // Fixed seed, so every run looks up the same key sequence.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, kPhotos - 1);
    for (auto _ : state) {
        const QString key = QStringLiteral("f%1").arg(1'000'000 + pick(rng));
        auto r = photos.get(key);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Get)->Unit(benchmark::kMicrosecond);

void BM_CountByEvent(benchmark::State &state) {
    Store photos = fixture().photos();
    int i = 0;
    for (auto _ : state) {
        // i grows across iterations, so successive counts cycle through all 200 codes.
        const int n = photos.count(Filter::equals(QStringLiteral("eventcode"), eventCode(i++)));
        // Any count other than 500 marks the run as failed.
        if (n != kPhotos / kEvents)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_CountByEvent)->Unit(benchmark::kMicrosecond);

void BM_PageByEventSortedByTimestamp(benchmark::State &state) {
    Store photos = fixture().photos();
    int i = 0;
    for (auto _ : state) {
        // The argument is the page index. Arg(0) reads rows 1 to 50 of an event's 500, and Arg(9)
        // reads rows 451 to 500, the last full page.
        const int page = int(state.range(0));
        const auto records = photos.find(Finder(Filter::equals(QStringLiteral("eventcode"), eventCode(i++)))
                                              .sortedBy(QStringLiteral("timestamp"), SortOrder::Descending)
                                              .withLimit(50)
                                              .withOffset(50 * page));
        // A page shorter than 50 marks the run as failed.
        if (records.size() != 50)
            state.SkipWithError("short page");
        benchmark::DoNotOptimize(records);
    }
}
BENCHMARK(BM_PageByEventSortedByTimestamp)->Arg(0)->Arg(9)->Unit(benchmark::kMicrosecond);

// Counts the whole store, with no filter.
void BM_CountAll(benchmark::State &state) {
    Store photos = fixture().photos();
    for (auto _ : state)
        benchmark::DoNotOptimize(photos.count());
}
BENCHMARK(BM_CountAll)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
