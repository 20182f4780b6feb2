/*
 * Exercises the JSON record database end to end: records are written through named Store handles,
 * read back with filters and sort orders, and grouped into nested transactions that commit or roll
 * back as a whole. Each fixture test gets a fresh home folder with a Database already open on
 * test.db, and reopen() replaces that connection to show what really reached the file. Further
 * cases check closing, refusal of bad names, bad text and over-deep nesting, change signals sent
 * after commit, a separate DatabaseReader, and a writer process killed mid-stream that must lose
 * no write it reported as committed.
 */
#include "platform/app_error.h"
#include "platform/database.h"
#include "platform/database_reader.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <set>

#include <sqlite3.h>

using json = nlohmann::ordered_json;
using namespace testing_support;

namespace {

// Fixture whose home folder comes from TempHomeTest. The base class is built before this member
// initializer runs, so dbPath() already has a folder when the Database opens.
class DatabaseTest : public TempHomeTest {
protected:
    QString dbPath() const { return home.path() + QStringLiteral("/test.db"); }
    // Held by unique_ptr so a test can destroy the connection (reset) and open another on the same
    // file.
    std::unique_ptr<Database> db = std::make_unique<Database>(dbPath());

    // The old connection is destroyed before the new one opens, so every later read shows only
    // what the first connection left in the file.
    void reopen() {
        db.reset();
        db = std::make_unique<Database>(dbPath());
    }

    // Integer and text keys render the same way here, so 42 and "42" both become "42"; tests that
    // must tell them apart check isInt()/isText() instead.
    static QStringList keysOf(const std::vector<DbRecord> &records) {
        QStringList keys;
        for (const auto &r : records)
            keys << r.key.toString();
        return keys;
    }
};

// 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so reading it back as an int64
// shows integers never pass through a double.
TEST_F(DatabaseTest, RecordsSurviveReopenWithKeyOrderAndNumberKinds) {
    // Key order differs from alphabetical on purpose; 2 and 2.0 must stay apart.
    const json record = json::parse(
        R"({"zeta":2,"alpha":2.0,"big":9007199254740993,"neg":-1.5e-7,"list":[1,2.5,"x",null],)"
        R"("nested":{"b":true,"a":false},"none":null,"text":"caf\u00e9 \"quoted\" \u2603"})");
    // A Store is a handle tied to one Database; after reopen() the old handle's connection is
    // gone, so it is fetched again.
    Store s = db->store(QStringLiteral("printer-options"));
    s.put(QStringLiteral("printer/1/normal"), record);
    s.put(QStringLiteral("bool-record"), true);
    s.put(QStringLiteral("list-record"), json::array({"1/strip", "2/normal"}));
    reopen();
    s = db->store(QStringLiteral("printer-options"));

    const auto back = s.get(QStringLiteral("printer/1/normal"));
    ASSERT_TRUE(back.has_value());
    // dump() text keeps key order and prints 2 and 2.0 differently, while == on json numbers would
    // call them equal.
    EXPECT_EQ(back->dump(), record.dump());
    EXPECT_TRUE((*back)["zeta"].is_number_integer());
    EXPECT_TRUE((*back)["alpha"].is_number_float());
    EXPECT_EQ((*back)["big"].get<std::int64_t>(), 9007199254740993LL);
    // get() returns an optional, compared here against a plain json value.
    EXPECT_EQ(s.get(QStringLiteral("bool-record")), json(true));
    EXPECT_EQ(s.get(QStringLiteral("list-record"))->dump(), R"(["1/strip","2/normal"])");
    EXPECT_FALSE(s.get(QStringLiteral("missing")).has_value());
    // Only stores that were written appear.
    EXPECT_EQ(db->storeNames(), QStringList{QStringLiteral("printer-options")});
}

// After close() no call is silently answered: each one throws one fixed AppError message.
TEST_F(DatabaseTest, ACloseWritesEverythingOutAndEveryLaterCallFailsClearly) {
    db->store(QStringLiteral("_main")).put(QStringLiteral("kept"), json("yes"));
    db->close();
    // A second close on a closed database does nothing.
    db->close(); // twice is fine
    EXPECT_FALSE(db->isOpen());
    // Nothing is left beside the file (the write-ahead log is folded in).
    EXPECT_FALSE(QFile::exists(dbPath() + QStringLiteral("-wal")));
    // Each lambda covers both getting the store and using it, so whichever step refuses, the
    // message must match.
    for (const auto &call : std::vector<std::function<void()>>{
             [&] { db->store(QStringLiteral("_main")).get(QStringLiteral("kept")); },
             [&] { db->store(QStringLiteral("_main")).put(QStringLiteral("late"), json(1)); },
             [&] { db->transaction([] {}); },
             [&] { db->storeNames(); }}) {
        try {
            call();
            ADD_FAILURE() << "a closed database answered";
        } catch (const AppError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Database error: the database is closed"));
        }
    }
    // The record put before close() survived; the late put never ran.
    reopen();
    EXPECT_EQ(db->store(QStringLiteral("_main")).get(QStringLiteral("kept")), json("yes"));
    EXPECT_FALSE(db->store(QStringLiteral("_main")).get(QStringLiteral("late")).has_value());
}

// Plain test with its own TempHome, so the junk file exists before any Database touches it.
TEST(DatabaseOpen, FileThatIsNotADatabaseFailsClearlyAndStaysAsItIs) {
    TempHome home;
    const QString path = home.path() + QStringLiteral("/not-a.db");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 32 bytes of text repeated 200 times: 6400 bytes that are no database header.
    const QByteArray junk = QByteArray("this is a photo, not a database ").repeated(200);
    file.write(junk);
    file.close();
    try {
        Database db(path);
        ADD_FAILURE() << "opened a file that is not a database";
    } catch (const AppError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot open the database"))) << e.what();
    }
    // Read back byte for byte: the failed open neither rewrote nor truncated the file.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), junk);

    // The default file lives in the data folder, which is made when missing.
    EXPECT_EQ(Database::defaultPath(), home.dataFolder() + QStringLiteral("/.velloway.db"));
    // Removing the data folder shows that opening the default path makes the missing folder first.
    QDir(home.dataFolder()).removeRecursively();
    Database fresh(Database::defaultPath());
    EXPECT_TRUE(QFile::exists(Database::defaultPath()));
}

// Integer and text keys live side by side, and add() draws new integer keys.
TEST_F(DatabaseTest, TextAndIntegerKeysAreDistinctAndAddGeneratesIncreasingKeys) {
    Store s = db->store(QStringLiteral("queue"));
    // On an empty store add() starts at 1, then 2.
    EXPECT_EQ(s.add({{"n", 1}}), 1);
    EXPECT_EQ(s.add({{"n", 2}}), 2);
    s.put(QStringLiteral("42"), {{"kind", "text"}});
    s.put(42, {{"kind", "int"}});
    EXPECT_EQ((*s.get(42))["kind"], "int");
    EXPECT_EQ((*s.get(QStringLiteral("42")))["kind"], "text");
    // Text keys, however they sort, never feed the generator.
    s.put(QStringLiteral("999999"), json::object());
    // 43 is the largest integer key (42) plus one; the text "999999" plays no part.
    EXPECT_EQ(s.add({{"n", 3}}), 43);
    // Six records: the two added, text "42", integer 42, text "999999" and the added 43.
    EXPECT_EQ(s.count(), 6);

    const auto all = s.find();
    ASSERT_EQ(all.size(), 6u);
    // Integer keys first, in numeric order, then texts.
    EXPECT_EQ(keysOf(all), (QStringList{"1", "2", "42", "43", "42", "999999"}));
    EXPECT_TRUE(all[2].key.isInt());
    EXPECT_TRUE(all[4].key.isText());

    // remove() reports whether a record was there; the second call finds nothing.
    EXPECT_TRUE(s.remove(43));
    EXPECT_FALSE(s.remove(43));
    EXPECT_FALSE(s.contains(43));
    EXPECT_TRUE(s.contains(QStringLiteral("42")));
}

TEST_F(DatabaseTest, ThrowingTransactionLeavesNothingBehind) {
    Store events = db->store(QStringLiteral("events"));
    events.put(QStringLiteral("wedding"), {{"eventcode", "wedding"}, {"photos", 3}});
    // Snapshot taken before the transaction, to show a store made inside it does not outlive the
    // rollback.
    const QStringList storesBefore = db->storeNames();

    EXPECT_THROW(db->transaction([&] {
        events.put(QStringLiteral("wedding"), {{"eventcode", "wedding"}, {"photos", 4}});
        events.put(QStringLiteral("party"), {{"eventcode", "party"}});
        events.add({{"queued", true}});
        // A store created inside the failing transaction.
        db->store(QStringLiteral("brand-new-store")).put(QStringLiteral("k"), 1);
        // This inner transaction completes, yet its removal is still undone by the outer rollback.
        db->transaction([&] { events.remove(QStringLiteral("wedding")); });
        // The thrown error rolls everything back and then leaves transaction() unchanged, caught
        // by EXPECT_THROW.
        throw AppError(QStringLiteral("Print failed: no printer"));
    }),
                 AppError);

    EXPECT_FALSE(db->inTransaction());
    // "wedding" keeps its value from before the transaction, 3 photos.
    EXPECT_EQ((*events.get(QStringLiteral("wedding")))["photos"], 3);
    // The put of "party" and the add() were both undone.
    EXPECT_EQ(events.count(), 1);
    EXPECT_EQ(db->storeNames(), storesBefore);
    // Asking for the rolled-back store again gives an empty store, not an error.
    EXPECT_EQ(db->store(QStringLiteral("brand-new-store")).count(), 0);

    // A new store made in a rolled-back transaction can be made again later.
    db->store(QStringLiteral("brand-new-store")).put(QStringLiteral("k"), 2);
    EXPECT_EQ(db->store(QStringLiteral("brand-new-store")).get(QStringLiteral("k")), json(2));

    // The same after reopening: the rollback reached the file.
    reopen();
    EXPECT_EQ(db->store(QStringLiteral("events")).count(), 1);
}

TEST_F(DatabaseTest, InnerTransactionThatThrowsRollsBackOnlyItself) {
    Store s = db->store(QStringLiteral("settings"));
    // transaction() returns whatever the callable returns, here 7.
    const int result = db->transaction([&] {
        s.put(QStringLiteral("kept"), 1);
        try {
            db->transaction([&] {
                s.put(QStringLiteral("dropped"), 2);
                // A std::runtime_error, not an AppError: the inner level rolls back on any
                // exception, and the outer code catches it and commits.
                throw std::runtime_error("inner");
            });
        } catch (const std::runtime_error &) {
        }
        return 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(s.contains(QStringLiteral("kept")));
    EXPECT_FALSE(s.contains(QStringLiteral("dropped")));
}

TEST_F(DatabaseTest, BadRecordIsRefusedAndLosesNothing) {
    Store s = db->store(QStringLiteral("photos"));
    s.put(QStringLiteral("a"), {{"path", "ok"}});
    // The bytes 0xFF and 0xFE are never valid UTF-8, so this text cannot be stored.
    json bad = {{"path", std::string("\xff\xfe not utf-8")}};
    // The refused put leaves the earlier value of "a" in place.
    EXPECT_THROW(s.put(QStringLiteral("a"), bad), AppError);
    // add() refuses it too, and count() staying at 1 shows no record was added.
    EXPECT_THROW(s.add(bad), AppError);
    EXPECT_EQ((*s.get(QStringLiteral("a")))["path"], "ok");
    EXPECT_EQ(s.count(), 1);
}

// Writing and reading a record walk it recursively: nesting is bounded on both ways, so a
// value from anywhere can neither overflow the stack nor make the store unreadable.
TEST_F(DatabaseTest, NestingPastTheBoundIsRefusedOnWriteAndUnreadableOnRead) {
    // Wraps 1 in depth arrays, built in a loop: depth 0 gives 1, depth 2 gives [[1]].
    const auto nested = [](int depth) {
        json value = 1;
        for (int i = 0; i < depth; ++i) {
            json outer = json::array();
            outer.push_back(std::move(value));
            value = std::move(outer);
        }
        return value;
    };
    Store s = db->store(QStringLiteral("remote-config-store"));
    s.put(QStringLiteral("kept"), {{"a", 1}});
    // Exactly kMaxRecordDepth is accepted and reads back equal.
    s.put(QStringLiteral("deepest"), nested(Store::kMaxRecordDepth));
    EXPECT_EQ(s.get(QStringLiteral("deepest")), nested(Store::kMaxRecordDepth));
    // One past the bound and a depth far beyond it are both refused, on put and on add.
    for (const int depth : {Store::kMaxRecordDepth + 1, 70'000}) {
        SCOPED_TRACE(depth);
        EXPECT_THROW(s.put(QStringLiteral("kept"), nested(depth)), AppError);
        EXPECT_THROW(s.add(nested(depth)), AppError);
    }
    EXPECT_EQ(s.get(QStringLiteral("kept")), json({{"a", 1}}));
    // Failed writes added nothing: still "kept" and "deepest".
    EXPECT_EQ(s.count(), 2);

    // A record written deeper by some other program reads as unreadable, the others as
    // they are.
    {
        // A raw SQLite connection skips every Store check, to place a record 70,000 arrays deep.
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(dbPath().toUtf8().constData(), &raw), SQLITE_OK);
        const std::string deep = std::string(70'000, '[') + std::string(70'000, ']');
        sqlite3_stmt *insert = nullptr;
        // The test relies on this table and column layout for the store.
        ASSERT_EQ(sqlite3_prepare_v2(raw, "INSERT INTO \"s:remote-config-store\"(rkey,data) VALUES('deep',?)", -1, &insert,
                                     nullptr),
                  SQLITE_OK);
        // SQLITE_TRANSIENT makes SQLite copy the text before the call returns.
        sqlite3_bind_text(insert, 1, deep.data(), int(deep.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
        sqlite3_close(raw);
    }
    // Reading the deep record throws, and so does find(), which reads every record.
    EXPECT_THROW(s.get(QStringLiteral("deep")), AppError);
    EXPECT_THROW(s.find(), AppError);
    EXPECT_EQ(s.get(QStringLiteral("kept")), json({{"a", 1}}));
    // count() still sees three records: counting reads no record's JSON.
    EXPECT_EQ(s.count(), 3);
}

TEST_F(DatabaseTest, NamesFromCodeAreCheckedAndValuesAreNeverSql) {
    // Names that reach SQL are checked: a store name carrying quotes and a semicolon, and an empty
    // name, are both refused.
    EXPECT_THROW(db->store(QStringLiteral("photos\"; DROP TABLE x; --")), AppError);
    EXPECT_THROW(db->store(QString()), AppError);
    EXPECT_THROW(Filter::equals(QStringLiteral("event'code"), 1), AppError);
    EXPECT_THROW(Filter::isNull(QStringLiteral("a.b")), AppError);
    EXPECT_THROW(db->store(QStringLiteral("photos")).find(Finder().sortedBy(QStringLiteral("x y"))),
                 AppError);
    EXPECT_THROW(db->ensureIndex(QStringLiteral("photos"), {QStringLiteral("$.x")}), AppError);
    // An ordering filter refuses an object as its value.
    EXPECT_THROW(Filter::lessThan(QStringLiteral("a"), json::object()), AppError);

    Store s = db->store(QStringLiteral("photos"));
    // The same text used as a key and as a field value.
    const QString hostile = QStringLiteral("x' OR 1=1 --");
    s.put(hostile, {{"eventcode", hostile.toStdString()}});
    s.put(QStringLiteral("other"), {{"eventcode", "other"}});
    // It matches exactly its own record, and its "x" prefix matches none: the value is compared,
    // never read as SQL.
    EXPECT_EQ(s.count(Filter::equals(QStringLiteral("eventcode"), hostile)), 1);
    EXPECT_EQ(s.count(Filter::equals(QStringLiteral("eventcode"), "x")), 0);
    EXPECT_TRUE(s.contains(hostile));
}

// One table of finder cases over a small photo-like store.
TEST_F(DatabaseTest, FinderCases) {
    Store s = db->store(QStringLiteral("photos"));
    // A descending index on eventcode then timestamp is in place while all cases below run.
    db->ensureIndex(QStringLiteral("photos"), {QStringLiteral("eventcode"), QStringLiteral("timestamp")},
                    SortOrder::Descending);
    // Edge rows: p3 has copies 2.0, p6 has copies as the text "3" and no eventcode, p5 has
    // eventcode null, and p0, written last, sorts first by key.
    const std::vector<std::pair<QString, json>> rows = {
        {"p1", {{"eventcode", "wed"}, {"timestamp", 300}, {"copies", 1}, {"strip", false}}},
        {"p2", {{"eventcode", "wed"}, {"timestamp", 100}, {"copies", 2}, {"strip", true}}},
        {"p3", {{"eventcode", "wed"}, {"timestamp", 200}, {"copies", 2.0}, {"path", nullptr}}},
        {"p4", {{"eventcode", "bar"}, {"timestamp", 200}, {"copies", 1}, {"path", "/x/4.jpg"}}},
        {"p5", {{"eventcode", nullptr}, {"timestamp", 50}, {"copies", 3}, {"path", "/x/5.jpg"}}},
        {"p6", {{"timestamp", 400}, {"copies", "3"}, {"tags", {"a", "b"}}}},
        {"p0", {{"eventcode", "wed"}, {"timestamp", 200}, {"copies", 1}}},
    };
    for (const auto &[key, value] : rows)
        s.put(key, value);

    const auto desc = SortOrder::Descending;
    struct Case {
        const char *name;
        Finder finder;
        QStringList keys;
    };
    // Worked orders: "two sort orders" puts the text "3" (p6) above the numbers, then 3 (p5), then
    // 2.0 and 2 by timestamp (p3, p2), then the 1s: p1 at 300, and p0 and p4 tied at 200, broken
    // by key. "limit and offset": by timestamp descending p6, p1, then p0, p3, p4 tied at 200 in
    // key order; skipping two and taking two gives p0, p3.
    const std::vector<Case> cases = {
        {"no filter: key order", Finder(), {"p0", "p1", "p2", "p3", "p4", "p5", "p6"}},
        {"equality", Filter::equals("eventcode", "wed"), {"p0", "p1", "p2", "p3"}},
        {"equality never crosses number and text", Filter::equals("copies", 3), {"p5"}},
        {"2 equals 2.0", Filter::equals("copies", 2), {"p2", "p3"}},
        {"bool equality", Filter::equals("strip", true), {"p2"}},
        {"false is not missing", Filter::equals("strip", false), {"p1"}},
        {"null or missing", Filter::isNull("eventcode"), {"p5", "p6"}},
        {"equals null is null", Filter::equals("path", nullptr), {"p0", "p1", "p2", "p3", "p6"}},
        {"not null", Filter::notNull("path"), {"p4", "p5"}},
        {"not equals keeps missing", Filter::notEquals("eventcode", "wed"), {"p4", "p5", "p6"}},
        {"less than skips missing and null", Filter::lessThan("timestamp", 200), {"p2", "p5"}},
        {"less or equal", Filter::lessOrEqual("timestamp", 100), {"p2", "p5"}},
        {"greater than", Filter::greaterThan("timestamp", 250), {"p1", "p6"}},
        {"array equality", Filter::equals("tags", json::array({"a", "b"})), {"p6"}},
        {"and", Filter::equals("eventcode", "wed") && Filter::lessThan("timestamp", 250),
         {"p0", "p2", "p3"}},
        {"or", Filter::equals("eventcode", "bar") || Filter::isNull("eventcode"), {"p4", "p5", "p6"}},
        {"nested and/or",
         Filter::allOf({Filter::anyOf({Filter::equals("eventcode", "wed"), Filter::equals("eventcode", "bar")}),
                        Filter::equals("copies", 1)}),
         {"p0", "p1", "p4"}},
        {"empty anyOf matches nothing", Filter::anyOf({}), {}},
        {"sort desc, ties by key", Finder(Filter::equals("eventcode", "wed")).sortedBy("timestamp", desc),
         {"p1", "p0", "p3", "p2"}},
        {"sort asc", Finder(Filter::equals("eventcode", "wed")).sortedBy("timestamp"),
         {"p2", "p0", "p3", "p1"}},
        {"two sort orders", Finder().sortedBy("copies", desc).sortedBy("timestamp", desc),
         {"p6", "p5", "p3", "p2", "p1", "p0", "p4"}},
        {"sort on a field nobody has: key order", Finder().sortedBy("taken", desc),
         {"p0", "p1", "p2", "p3", "p4", "p5", "p6"}},
        {"limit", Finder().sortedBy("timestamp", desc).withLimit(2), {"p6", "p1"}},
        {"limit and offset", Finder().sortedBy("timestamp", desc).withLimit(2).withOffset(2),
         {"p0", "p3"}},
        {"offset without limit", Finder().withOffset(5), {"p5", "p6"}},
        {"offset past the end", Finder().withLimit(10).withOffset(50), {}},
        {"limit 0", Finder().withLimit(0), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keysOf(s.find(c.finder)), c.keys);
        // count() takes only the filter, so it is compared only when no limit or offset cuts the
        // list.
        if (!c.finder.limit && c.finder.offset == 0) {
            EXPECT_EQ(s.count(c.finder.filter), c.keys.size());
        }
    }

    // findFirst gives the first record in sort order: p2, the smallest wed timestamp.
    const auto first = s.findFirst(Finder(Filter::equals("eventcode", "wed")).sortedBy("timestamp"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->key.toString(), "p2");
    EXPECT_EQ(first->value["timestamp"], 100);
    EXPECT_FALSE(s.findFirst(Filter::equals("eventcode", "nobody")).has_value());

    // removeWhere returns how many it removed: p0 to p3, four.
    EXPECT_EQ(s.removeWhere(Filter::equals("eventcode", "wed")), 4);
    EXPECT_EQ(keysOf(s.find()), (QStringList{"p4", "p5", "p6"}));
    s.clear();
    EXPECT_EQ(s.count(), 0);
    // A store nobody wrote to reads as empty.
    EXPECT_EQ(db->store(QStringLiteral("never-written")).find().size(), 0u);
    EXPECT_EQ(db->store(QStringLiteral("never-written")).count(), 0);
}

// Finders built from data take many shapes (more than the statement cache holds); all of
// them work, cached or not.
TEST_F(DatabaseTest, ManyFinderShapes) {
    // Each record has its own field f<i>, so each filter below is a different shape.
    Store s = db->store(QStringLiteral("events"));
    // One transaction for all 300 puts.
    db->transaction([&] {
        for (int i = 0; i < 300; ++i)
            s.put(QStringLiteral("e%1").arg(i), {{"f" + std::to_string(i), i}, {"eventcode", "e" + std::to_string(i)}});
    });
    // The second pass runs each shape again after all the others have run since its first use.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 300; ++i) {
            const QString field = QStringLiteral("f%1").arg(i);
            ASSERT_EQ(s.count(Filter::equals(field, i)), 1) << i;
            // Only record e<i> has field f<i>, and its value i is below i + 1.
            ASSERT_EQ(s.find(Filter::lessThan(field, i + 1)).size(), 1u) << i;
        }
    }
    std::vector<Filter> any;
    // e0, e3, up to e297: 100 event codes, all present.
    for (int i = 0; i < 100; ++i)
        any.push_back(Filter::equals("eventcode", "e" + std::to_string(i * 3)));
    EXPECT_EQ(s.count(Filter::anyOf(any)), 100);
}

// Distinct field values of the records a filter selects, read in SQL: values come back as
// written, a stored null apart from a missing field, filter values never read as SQL.
TEST_F(DatabaseTest, DistinctValuesOfTheSelectedRecords) {
    Store s = db->store(QStringLiteral("photos"));
    db->ensureIndex(QStringLiteral("photos"), {QStringLiteral("eventcode")});
    const QString hostile = QStringLiteral("x' OR 1=1 --");
    // g is an array, so it has none of the fields and gives "-" everywhere; a and b give the same
    // pair, which shows up once.
    const std::vector<std::pair<QString, json>> rows = {
        {"a", {{"eventcode", "wed"}, {"w", 600}, {"h", 400}}},
        {"b", {{"eventcode", "wed"}, {"w", 600}, {"h", 400}, {"other", 1}}},
        {"c", {{"eventcode", "wed"}, {"w", 600.0}, {"h", "400"}}},
        {"d", {{"eventcode", "wed"}, {"w", nullptr}}},
        {"e", {{"eventcode", "bar"}, {"w", 1}, {"h", {{"z", 1}, {"a", 2}}}}},
        {"f", {{"eventcode", hostile.toStdString()}, {"w", 2}, {"h", json::array({1, 2})}}},
        {"g", json::array({"wed", 3})},
    };
    for (const auto &[key, value] : rows)
        s.put(key, value);

    // Each combination as "w|h" of the values' JSON; "-" for a missing field.
    const auto texts = [](const std::vector<std::vector<std::optional<json>>> &found) {
        std::multiset<std::string> out;
        for (const auto &row : found) {
            std::string line;
            for (const auto &v : row)
                line += (line.empty() ? "" : "|") + (v ? v->dump() : std::string("-"));
            out.insert(line);
        }
        return out;
    };
    struct Case {
        const char *name;
        QStringList fields;
        Filter filter;
        std::multiset<std::string> found;
    };
    // Traced for "one event": a and b both give 600|400 and appear once; c keeps 600.0 and the
    // text "400" apart; d has w null and no h, giving null|-.
    const std::vector<Case> cases = {
        {"one event", {"w", "h"}, Filter::equals("eventcode", "wed"), {R"(600|400)", R"(600.0|"400")", "null|-"}},
        {"fields in the order asked", {"h", "w"}, Filter::equals("eventcode", "wed"),
         {R"(400|600)", R"("400"|600.0)", "-|null"}},
        {"objects keep their key order", {"h"}, Filter::equals("eventcode", "bar"), {R"({"z":1,"a":2})"}},
        {"a hostile value is only a value", {"w", "h"}, Filter::equals("eventcode", hostile), {"2|[1,2]"}},
        {"no filter", {"eventcode"}, Filter(), {R"("bar")", R"("wed")", R"("x' OR 1=1 --")", "-"}},
        {"nothing selected", {"w"}, Filter::anyOf({}), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(s.distinctValues(c.fields, c.filter)), c.found);
    }
    // A store nobody wrote to gives no values.
    EXPECT_TRUE(db->store(QStringLiteral("never-written")).distinctValues({"w"}).empty());
    // An empty field list and a field name with a quote are refused.
    EXPECT_THROW(s.distinctValues({}), AppError);
    EXPECT_THROW(s.distinctValues({QStringLiteral("w'),(1")}), AppError);
}

TEST_F(DatabaseTest, ChangeSignalFiresAfterCommitOncePerStoreAndNeverOnRollback) {
    Store a = db->store(QStringLiteral("store-a"));
    Store b = db->store(QStringLiteral("store-b"));
    std::vector<QString> seen;
    std::vector<bool> duringTransaction;
    QObject context;
    // The slot opens a second Database on the same file: it can see the data only if the commit
    // already happened.
    QObject::connect(db.get(), &Database::storeChanged, &context, [&](const QString &store) {
        seen.push_back(store);
        duringTransaction.push_back(db->inTransaction());
        // What the slot reads is already committed: another connection sees it.
        Database other(dbPath());
        EXPECT_GT(other.store(store).count(), 0);
    });
    int aChanges = 0;
    // Per-store callback, dropped when context is destroyed.
    a.onChanged(&context, [&] { ++aChanges; });

    db->transaction([&] {
        a.put(QStringLiteral("1"), 1);
        a.put(QStringLiteral("2"), 2);
        b.add(3);
        a.remove(QStringLiteral("1"));
        EXPECT_TRUE(seen.empty()) << "no announcement before the commit";
    });
    // Sorted because the order between stores is not checked.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<QString>{"store-a", "store-b"}));
    EXPECT_EQ(duringTransaction, (std::vector<bool>{false, false}));
    // Three writes to store-a in one commit give one call.
    EXPECT_EQ(aChanges, 1);

    seen.clear();
    EXPECT_THROW(db->transaction([&] {
        a.put(QStringLiteral("3"), 3);
        throw AppError(QStringLiteral("nope"));
    }),
                 AppError);
    EXPECT_TRUE(seen.empty());

    // Single writes are their own transactions; writes that change nothing stay quiet.
    a.put(QStringLiteral("4"), 4);
    EXPECT_EQ(seen, std::vector<QString>{"store-a"});
    seen.clear();
    // A remove that finds nothing, a removeWhere that matches nothing and a transaction that only
    // reads all leave seen empty.
    EXPECT_FALSE(a.remove(QStringLiteral("absent")));
    EXPECT_EQ(b.removeWhere(Filter::equals("x", 1)), 0);
    db->transaction([&] { (void)a.get(QStringLiteral("4")); });
    EXPECT_TRUE(seen.empty());
    // The second call is the put of "4".
    EXPECT_EQ(aChanges, 2);
}

// Readers that keep a copy of a store learn which records each commit changed; what a
// rolled-back transaction or savepoint wrote is never reported.
TEST_F(DatabaseTest, ACommitTellsItsStoresListenersTheKeysItChanged) {
    Store a = db->store(QStringLiteral("store-a"));
    Store b = db->store(QStringLiteral("store-b"));
    a.put(QStringLiteral("kept"), 0);
    std::vector<StoreChange> changes;
    // Held by unique_ptr so the context can be destroyed near the end, ending the listener.
    auto context = std::make_unique<QObject>();
    onStoreChange(*db, QStringLiteral("store-a"), context.get(), [&](const StoreChange &change) {
        EXPECT_FALSE(db->inTransaction());
        changes.push_back(change);
    });
    auto keys = [](const StoreChange &change) {
        QStringList texts;
        for (const DbKey &key : change.keys)
            texts << key.toString();
        return texts;
    };
    struct Case {
        const char *what;
        std::function<void()> write;
        std::optional<QStringList> reported; // nullopt: no report; {} with whole: whole
        bool whole = false;
    };
    // In the first case add() gives key 1, as store-a has no integer keys yet, and the keys are
    // reported in the order written; "y" belongs to store-b and is left out.
    const std::vector<Case> cases = {
        {"put, add and remove in one transaction, other stores apart", [&] {
             db->transaction([&] {
                 a.put(QStringLiteral("x"), 1);
                 b.put(QStringLiteral("y"), 1);
                 a.add(2);
                 a.remove(QStringLiteral("kept"));
             });
         }, QStringList{"x", "1", "kept"}},
        {"a savepoint rolled back inside a committed transaction", [&] {
             db->transaction([&] {
                 a.put(QStringLiteral("p"), 1);
                 EXPECT_THROW(db->transaction([&] {
                     a.put(QStringLiteral("q"), 1);
                     throw AppError(QStringLiteral("inner"));
                 }),
                              AppError);
                 db->transaction([&] { a.put(QStringLiteral("r"), 1); });
             });
         }, QStringList{"p", "r"}},
        {"a rolled-back transaction", [&] {
             EXPECT_THROW(db->transaction([&] {
                 a.put(QStringLiteral("z"), 1);
                 throw AppError(QStringLiteral("nope"));
             }),
                          AppError);
         }, std::nullopt},
        {"removing a record that is not there", [&] { a.remove(QStringLiteral("absent")); }, std::nullopt},
        {"a delete by filter", [&] { a.removeWhere(Filter::isNull("v")); }, QStringList{}, true},
        {"more records than are kept one by one", [&] {
             db->transaction([&] {
                 for (size_t i = 0; i <= StoreChange::maxKeys; ++i)
                     a.put(QStringLiteral("many%1").arg(i), 1);
             });
         }, QStringList{}, true},
    };
    // Each case starts with an empty list and must give exactly one report or none.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        changes.clear();
        c.write();
        if (!c.reported) {
            EXPECT_TRUE(changes.empty());
            continue;
        }
        // One commit gives one report, however many writes it held.
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].whole, c.whole);
        EXPECT_EQ(keys(changes[0]), *c.reported);
    }
    // A listener whose context is gone hears nothing more.
    context.reset();
    changes.clear();
    a.put(QStringLiteral("after"), 1);
    EXPECT_TRUE(changes.empty());
}

// The keys a reader is told about are read back through its own connection, filtered.
TEST_F(DatabaseTest, AReaderReadsRecordsByKeyThroughItsFilter) {
    Store s = db->store(QStringLiteral("photos"));
    s.put(QStringLiteral("a"), json{{"event", "E1"}, {"path", "/a"}});
    s.put(QStringLiteral("b"), json{{"event", "E2"}, {"path", "/b"}});
    s.put(QStringLiteral("c"), json{{"event", "E1"}});
    s.put(7, json{{"event", "E1"}, {"path", "/7"}});
    // A separate reader connection on the same file.
    DatabaseReader reader(dbPath());
    const Filter filter = Filter::equals("event", "E1") && Filter::notNull("path");
    // 7 and "7" are different keys: only the integer 7 exists, and "b" (wrong event), "c" (no
    // path) and "absent" drop out.
    auto found = keysOf(reader.findKeys(QStringLiteral("photos"), {"a", "b", "c", 7, "7", "absent"}, filter));
    // Sorted because the reader's order is not checked.
    found.sort();
    EXPECT_EQ(found, (QStringList{"7", "a"}));
    EXPECT_TRUE(reader.findKeys(QStringLiteral("photos"), {}, filter).empty());
    // An empty key list, or a store nobody wrote to, gives nothing.
    EXPECT_TRUE(reader.findKeys(QStringLiteral("never-written"), {"a"}, filter).empty());
}

// A writer process is killed with SIGKILL in the middle of a stream of commits; every
// write it reported as committed is in the file afterwards.
TEST_F(DatabaseTest, KilledWriterLosesNoCommittedWrite) {
    // The fixture's connection is closed, leaving the file to the writer process.
    db.reset();
    QProcess writer;
    writer.setProgram(QStringLiteral(VELLOWAY_DB_WRITER));
    writer.setArguments({dbPath()});
    // Numbers are read only from stdout; stderr is kept to explain a failure.
    writer.setProcessChannelMode(QProcess::SeparateChannels);
    writer.start();
    ASSERT_TRUE(writer.waitForStarted(10000));

    // -1: nothing confirmed yet.
    qint64 lastAcked = -1;
    QByteArray pending;
    // Only whole lines are parsed; a partial line waits in pending until its newline comes, and
    // the last full number wins.
    auto drain = [&] {
        pending += writer.readAllStandardOutput();
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            lastAcked = pending.left(nl).toLongLong();
            pending.remove(0, nl + 1);
        }
    };
    QDeadlineTimer deadline(60000);
    // Waits for 300 confirmations, for 60 seconds to pass, or for the writer to stop.
    while (lastAcked < 300 && !deadline.hasExpired() && writer.state() == QProcess::Running) {
        writer.waitForReadyRead(1000);
        drain();
    }
    writer.kill(); // SIGKILL
    ASSERT_TRUE(writer.waitForFinished(10000));
    // Reads lines printed before the kill that were not yet taken.
    drain();
    // At least records 0 to 300 were reported as committed.
    ASSERT_GE(lastAcked, 300) << writer.readAllStandardError().toStdString();

    Database after(dbPath());
    Store stream = after.store(QStringLiteral("stream"));
    // Every reported number must be there with its fields intact.
    for (qint64 i = 0; i <= lastAcked; ++i) {
        const auto r = stream.get(i);
        ASSERT_TRUE(r.has_value()) << "committed record " << i << " lost";
        ASSERT_EQ((*r)["n"], i);
        ASSERT_TRUE((*r)["half"].is_number_float());
    }
    // The two puts of each transaction went in together: "last" is never behind.
    EXPECT_GE((*stream.get(QStringLiteral("last")))["n"].get<qint64>(), lastAcked);
    // Integer records 0 to last.n count last.n + 1, plus the "last" record itself: for last.n =
    // 305 that is 307.
    EXPECT_EQ(stream.count(), (*stream.get(QStringLiteral("last")))["n"].get<qint64>() + 2);
}

} // namespace
