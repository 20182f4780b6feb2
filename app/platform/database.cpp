/*
 * Stores JSON records in SQLite, one table per named store, over a single connection guarded by
 * the Database mutex. Store methods build SQL from Filter and Finder values and run it through
 * Query, which takes prepared statements from Impl's cache, binds values in order and parses rows
 * back under a depth bound. Writes go through nested transaction scopes whose levels record which
 * stores, tables and keys changed. Only the outermost commit publishes those changes, as the
 * storeChanged signal and as StoreChange calls queued to registered listeners. DatabaseReader
 * reuses Impl and the query builder on a separate read-only connection.
 */
#include "platform/database.h"
#include "platform/database_reader.h"

#include "models/bounded_json.h"
#include "platform/app_error.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <sqlite3.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

using json = nlohmann::ordered_json;

// Each store is one table "s:<name>" with a key column of no affinity (so text keys stay
// text and integer keys stay integers) and the record as JSON text. Filters and sorts
// read fields with json_extract(data, '$."field"'); ensureIndex builds expression indexes
// on exactly those expressions so the planner can use them.

namespace {

// Double quotes make the name an SQL identifier, so the "s:" and "i:" prefixes with their colon
// are allowed.
QString quoteIdent(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }
// Every store table carries the "s:" prefix, which storeNames uses to pick store tables out of
// sqlite_master and then strips.
QString tableName(const QString &store) { return quoteIdent(QStringLiteral("s:") + store); }
std::string fieldExpr(const QString &field) {
    // The field name is checked (letters, digits, "_", "-"), so it cannot leave the quotes.
    return "json_extract(data,'$.\"" + field.toStdString() + "\"')";
}
// The type as SQLite's json_type names it ('true', 'false', 'object', ...), used where
// json_extract loses the distinction.
std::string fieldType(const QString &field) {
    return "json_type(data,'$.\"" + field.toStdString() + "\"')";
}

// Store names follow the same rule as field names (they end up in SQL identifiers too).
bool validName(const QString &name) { return Filter::isValidFieldName(name); }

// Serializes a record for the data column, turning both the depth limit and serializer errors into
// an AppError that names the store.
std::string dumpRecord(const json &value, const QString &store) {
    // Writing walks the value recursively: a value nested past the bound is refused
    // before that walk starts (and could never be read back).
    if (bounded_json::nestedDeeperThan(value, Store::kMaxRecordDepth))
        throw AppError(QStringLiteral("Cannot store a record in \"%1\": its values are nested deeper than %2 levels")
                           .arg(store)
                           .arg(Store::kMaxRecordDepth));
    try {
        return value.dump();
    } catch (const json::exception &e) {
        throw AppError(QStringLiteral("Cannot store a record in \"%1\": %2")
                           .arg(store, QString::fromUtf8(e.what())));
    }
}

// Readers that follow a store's changes record by record, by database; called after a
// commit on their context's thread.
struct ChangeListener {
    QString store;
    // A QPointer, so a destroyed context reads as null and its listener is dropped on the next
    // lookup.
    QPointer<const QObject> context;
    std::function<void(const StoreChange &)> fn;
};
std::mutex changeListenersMutex;
std::unordered_map<const Database *, std::vector<ChangeListener>> changeListeners;

std::vector<ChangeListener> changeListenersOf(const Database *db) {
    std::lock_guard lock(changeListenersMutex);
    auto it = changeListeners.find(db);
    if (it == changeListeners.end())
        return {};
    // Pruning happens here, on each top-level commit, not at the moment a context dies.
    std::erase_if(it->second, [](const ChangeListener &l) { return !l.context; });
    // A copy is returned, so the callbacks are posted without holding the listener mutex.
    return it->second;
}

} // namespace

// Integer keys become JSON numbers and all others JSON strings.
json DbKey::toJson() const {
    if (isInt())
        return toInt();
    return toText().toStdString();
}

struct Database::Impl {
    sqlite3 *db = nullptr;
    // Keyed by SQL text and limited to 256 entries; the statements are finalized when the Impl is
    // destroyed or the database closed.
    std::unordered_map<std::string, sqlite3_stmt *> statements;
    // Only tables found to exist are cached; a missing table is never remembered, so it is looked
    // up again next time.
    std::set<QString> knownTables; // tables known to exist (committed)

    struct Level {
        std::set<QString> changed;
        std::set<QString> created;
        // Which records of each changed store, for the readers that follow changes.
        std::map<QString, StoreChange> changes;
    };
    // Empty means no transaction is open; the back entry belongs to the innermost scope.
    std::vector<Level> levels; // one per open transaction / savepoint

    ~Impl() {
        // Statements are finalized before the close, because sqlite3_close_v2 defers the real
        // close while any remain.
        for (auto &[sql, stmt] : statements)
            sqlite3_finalize(stmt);
        if (db) {
            sqlite3_exec(db, "PRAGMA optimize", nullptr, nullptr, nullptr);
            sqlite3_close_v2(db);
        }
    }

    [[noreturn]] void fail(const QString &what) const {
        // sqlite3_errmsg gives the text of the connection's most recent failure, so this must be
        // called straight after the failing call.
        throw AppError(QStringLiteral("Database error (%1): %2")
                           .arg(what, QString::fromUtf8(sqlite3_errmsg(db))));
    }

    void requireOpen() const {
        if (!db)
            throw AppError(QStringLiteral("Database error: the database is closed"));
    }

    void exec(const char *sql, const QString &what) {
        requireOpen();
        char *err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            const QString msg = QString::fromUtf8(err ? err : "unknown error");
            sqlite3_free(err);
            throw AppError(QStringLiteral("Database error (%1): %2").arg(what, msg));
        }
    }

    // A prepared statement, from the cache when it has been seen before. `cached` false:
    // the caller finalizes it (the cache is full; finders built from data, such as anyOf
    // over a list of codes, must not grow it without end).
    sqlite3_stmt *prepare(const std::string &sql, bool &cached) {
        requireOpen();
        auto it = statements.find(sql);
        if (it != statements.end()) {
            cached = true;
            return it->second;
        }
        // With 256 statements already cached, a new SQL text is prepared without the persistent
        // flag and handed back with cached false.
        cached = statements.size() < 256;
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()),
                               cached ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr) != SQLITE_OK)
            fail(QStringLiteral("prepare"));
        if (cached)
            statements.emplace(sql, stmt);
        return stmt;
    }

    bool tableExists(const QString &store);

    // Only inside a transaction.
    void ensureTable(const QString &store) {
        // Also true for a table that an enclosing scope created and has not committed yet.
        if (tableExists(store))
            return;
        const std::string sql = ("CREATE TABLE IF NOT EXISTS " + tableName(store) +
                                 QStringLiteral(" (rkey NOT NULL UNIQUE, data TEXT NOT NULL)"))
                                    .toStdString();
        exec(sql.c_str(), QStringLiteral("create store \"%1\"").arg(store));
        // Recorded on the innermost level, so rolling that level back forgets the table and
        // committing it moves the table outward.
        levels.back().created.insert(store);
    }

    // key: the one record a statement wrote or deleted; none for a statement that may have
    // touched any number of records.
    void markChanged(const QString &store, const DbKey *key = nullptr) {
        // sqlite3_changes reports the rows of the most recent INSERT, UPDATE or DELETE, so this
        // must run right after the statement. A delete that matched nothing leaves the level
        // untouched.
        if (sqlite3_changes(db) <= 0)
            return;
        Level &level = levels.back();
        level.changed.insert(store);
        StoreChange &change = level.changes[store];
        if (key)
            change.add(*key);
        else
            change.markWhole();
    }
};

namespace {

// A prepared statement in use: bindings in order, reset when done.
class Query {
public:
    // _cached is declared before _stmt, so its default false is set before prepare writes into it.
    // Swapping those two declarations would reset the flag after prepare had set it.
    Query(Database::Impl &impl, const std::string &sql) : _impl(impl), _stmt(impl.prepare(sql, _cached)) {}
    // A cached statement is reset and unbound for its next user; an uncached one belongs to this
    // query alone.
    ~Query() {
        if (!_cached) {
            sqlite3_finalize(_stmt);
            return;
        }
        sqlite3_reset(_stmt);
        sqlite3_clear_bindings(_stmt);
    }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    void bindText(const QByteArray &text) {
        // Parameters are numbered from 1, hence the pre-increment from 0. SQLITE_TRANSIENT makes
        // SQLite copy the text, so temporaries such as toUtf8() results may die right after the
        // call.
        sqlite3_bind_text(_stmt, ++_index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    void bindText(const std::string &text) {
        sqlite3_bind_text(_stmt, ++_index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    void bindInt(qint64 v) { sqlite3_bind_int64(_stmt, ++_index, v); }
    void bindKey(const DbKey &key) {
        if (key.isInt())
            bindInt(key.toInt());
        else
            bindText(key.toText().toUtf8());
    }
    void bindValue(const json &v) {
        switch (v.type()) {
        case json::value_t::null:
            sqlite3_bind_null(_stmt, ++_index);
            break;
        case json::value_t::boolean:
            // Booleans bind as 1 and 0, the values json_extract yields for true and false.
            bindInt(v.get<bool>() ? 1 : 0);
            break;
        case json::value_t::number_integer:
            bindInt(v.get<std::int64_t>());
            break;
        case json::value_t::number_unsigned: {
            const auto u = v.get<std::uint64_t>();
            // Unsigned values above the qint64 range lose precision as a double instead of
            // wrapping to a negative number.
            if (u <= std::uint64_t(std::numeric_limits<qint64>::max()))
                bindInt(qint64(u));
            else
                sqlite3_bind_double(_stmt, ++_index, double(u));
            break;
        }
        case json::value_t::number_float:
            sqlite3_bind_double(_stmt, ++_index, v.get<double>());
            break;
        case json::value_t::string:
            bindText(v.get_ref<const std::string &>());
            break;
        default:
            // Objects and arrays bind as their JSON text, which the structured comparison wraps in
            // json(?).
            bindText(v.dump());
            break;
        }
    }

    // True while a row is there.
    bool step() {
        const int rc = sqlite3_step(_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // fail never returns, so any result code other than a row or done leaves through an
        // AppError.
        _impl.fail(QStringLiteral("step"));
    }

    qint64 intAt(int col) const { return sqlite3_column_int64(_stmt, col); }
    bool isNull(int col) const { return sqlite3_column_type(_stmt, col) == SQLITE_NULL; }
    QString textAt(int col) const {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, col));
        return QString::fromUtf8(text, sqlite3_column_bytes(_stmt, col));
    }
    DbKey keyAt(int col) const {
        // Only an INTEGER column type gives an integer key; any other column value is read as
        // text.
        if (sqlite3_column_type(_stmt, col) == SQLITE_INTEGER)
            return DbKey(qint64(sqlite3_column_int64(_stmt, col)));
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, col));
        return DbKey(QString::fromUtf8(text, sqlite3_column_bytes(_stmt, col)));
    }
    json jsonAt(int col, const QString &store) const {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, col));
        const int size = sqlite3_column_bytes(_stmt, col);
        try {
            // Rows are parsed under the same depth bound that dumpRecord enforces when writing.
            return bounded_json::parse(text, text + size, Store::kMaxRecordDepth);
        } catch (const std::exception &e) {
            throw AppError(QStringLiteral("Database error: unreadable record in \"%1\": %2")
                               .arg(store, QString::fromUtf8(e.what())));
        }
    }

private:
    Database::Impl &_impl;
    bool _cached = false;
    sqlite3_stmt *_stmt;
    int _index = 0;
};

} // namespace

bool Database::Impl::tableExists(const QString &store) {
    // Answers from knownTables first, then from uncommitted creations on any open level, and only
    // then queries sqlite_master.
    if (knownTables.count(store))
        return true;
    for (const auto &level : levels)
        if (level.created.count(store))
            return true;
    // Another connection may have made it since we looked.
    bool found = false;
    {
        Query q(*this, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
        q.bindText((QStringLiteral("s:") + store).toUtf8());
        found = q.step();
    }
    // Only positive answers are cached.
    if (found)
        knownTables.insert(store);
    return found;
}

namespace {

// Builds the WHERE clause of a filter; values go to binds.
void appendFilter(const Filter &f, std::string &sql, std::vector<json> &binds) {
    using Op = Filter::Op;
    // SQL text is appended and values pushed into binds in the same left-to-right order as the ?
    // placeholders, which every caller's bindValue loop relies on.
    switch (f.op()) {
    case Op::All:
        sql += "1";
        return;
    case Op::And:
    case Op::Or: {
        if (f.children().empty()) {
            // An empty And matches everything and an empty Or matches nothing.
            sql += f.op() == Op::And ? "1" : "0";
            return;
        }
        sql += "(";
        bool first = true;
        for (const auto &child : f.children()) {
            if (!first)
                sql += f.op() == Op::And ? " AND " : " OR ";
            first = false;
            appendFilter(child, sql, binds);
        }
        sql += ")";
        return;
    }
    case Op::IsNull:
        sql += fieldExpr(f.field()) + " IS NULL";
        return;
    case Op::NotNull:
        sql += fieldExpr(f.field()) + " IS NOT NULL";
        return;
    case Op::Equals:
    case Op::NotEquals: {
        std::string eq;
        const json &v = f.value();
        if (v.is_null()) {
            // json_extract returns NULL both for a missing field and for a JSON null, so Equals
            // null matches either.
            eq = fieldExpr(f.field()) + " IS NULL";
        } else if (v.is_boolean()) {
            // true/false are stored as 1/0 by json_extract; only the JSON type tells them apart.
            eq = fieldType(f.field()) + (v.get<bool>() ? "='true'" : "='false'");
        } else if (v.is_structured()) {
            // A structured value is compared after json() normalizes the bound text, and only
            // against fields that are themselves objects or arrays.
            eq = "(" + fieldType(f.field()) + " IN ('object','array') AND " + fieldExpr(f.field()) +
                 "=json(?))";
            binds.push_back(v);
        } else {
            eq = fieldExpr(f.field()) + "=?";
            binds.push_back(v);
        }
        // For NotEquals, coalesce turns an unknown result into not equal. A record lacking the
        // field gives NULL=?, which is NULL, coalesced to 0, so the record matches.
        if (f.op() == Op::Equals)
            sql += eq;
        else
            sql += "coalesce(" + eq + ",0)=0";
        return;
    }
    case Op::LessThan:
    case Op::LessOrEqual:
    case Op::GreaterThan:
    case Op::GreaterOrEqual: {
        static const char *ops[] = {"<", "<=", ">", ">="};
        // Relies on LessThan, LessOrEqual, GreaterThan and GreaterOrEqual being consecutive in
        // that order, matching the ops table.
        const int i = int(f.op()) - int(Op::LessThan);
        // A record without the field yields NULL here and matches no comparison.
        sql += fieldExpr(f.field()) + ops[i] + "?";
        binds.push_back(f.value());
        return;
    }
    }
}

std::string whereClause(const Filter &filter, std::vector<json> &binds) {
    // A filter that matches all gives no WHERE clause at all, and so no binds.
    if (filter.matchesAll())
        return {};
    std::string sql = " WHERE ";
    appendFilter(filter, sql, binds);
    return sql;
}

} // namespace

// ---- Database ----

Database::Database(const QString &path, QObject *parent)
    : QObject(parent), _impl(std::make_unique<Impl>()), _path(path) {
    // The folder is made first, because SQLite creates the file but not its parent directories.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("Cannot create the database folder %1").arg(folder));
    const QByteArray file = QFile::encodeName(path);
    // NOMUTEX turns off SQLite's own locking; the connection is used under the Database mutex.
    if (sqlite3_open_v2(file.constData(), &_impl->db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const QString msg = _impl->db ? QString::fromUtf8(sqlite3_errmsg(_impl->db))
                                      : QStringLiteral("out of memory");
        throw AppError(QStringLiteral("Cannot open the database %1: %2").arg(path, msg));
    }
    sqlite3_extended_result_codes(_impl->db, 1);
    // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(_impl->db, 5000);
    try {
        // Durability first: a commit is on disk before the call returns.
        QString mode;
        {
            Query wal(*_impl, "PRAGMA journal_mode=WAL");
            if (wal.step())
                mode = wal.textAt(0);
        }
        if (mode.compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
            throw AppError(QStringLiteral("WAL mode refused"));
        _impl->exec("PRAGMA synchronous=FULL", QStringLiteral("open"));
        // Photo stores grow to tens of megabytes; keep the hot pages in memory.
        _impl->exec("PRAGMA cache_size=-32768", QStringLiteral("open"));
    } catch (const AppError &e) {
        // Open-time failures are rethrown with the path, so the message names the file.
        throw AppError(QStringLiteral("Cannot open the database %1: %2").arg(path, e.message()));
    }
    // Seeds knownTables from the tables already in the file, so existing stores skip the
    // sqlite_master lookup.
    for (const QString &name : storeNames())
        _impl->knownTables.insert(name);
}

Database::~Database() {
    // A later database at the same address must not inherit its listeners.
    std::lock_guard lock(changeListenersMutex);
    changeListeners.erase(this);
}

void Database::close() {
    std::lock_guard lock(_mutex);
    if (!_impl->db)
        return;
    // Closing mid-transaction would discard uncommitted work, so it is refused.
    if (!_impl->levels.empty())
        throw AppError(QStringLiteral("Database error: cannot close inside a transaction"));
    for (auto &[sql, stmt] : _impl->statements)
        sqlite3_finalize(stmt);
    _impl->statements.clear();
    sqlite3_exec(_impl->db, "PRAGMA optimize", nullptr, nullptr, nullptr);
    sqlite3_close_v2(_impl->db);
    // After this, every call that reaches requireOpen throws, and a second close returns at once.
    _impl->db = nullptr;
}

bool Database::isOpen() const {
    std::lock_guard lock(_mutex);
    return _impl->db != nullptr;
}

QString Database::defaultPath() { return QDir(dataFolder()).filePath(QStringLiteral(".velloway.db")); }

bool Database::isValidStoreName(const QString &name) { return validName(name); }

Store Database::store(const QString &name) { return Store(this, name); }

QStringList Database::storeNames() const {
    std::lock_guard lock(_mutex);
    QStringList names;
    // Sorted by table name; substr drops the two-character "s:" prefix.
    Query q(*_impl,
            "SELECT substr(name,3) FROM sqlite_master WHERE type='table' AND substr(name,1,2)='s:' "
            "ORDER BY name");
    while (q.step())
        names << q.textAt(0);
    return names;
}

void Database::ensureIndex(const QString &store, const QStringList &fields,
                           SortOrder::Direction sorted) {
    if (!validName(store))
        throw AppError(QStringLiteral("Invalid store name \"%1\"").arg(store));
    if (fields.isEmpty())
        throw AppError(QStringLiteral("An index needs at least one field"));
    QStringList exprs;
    for (const QString &field : fields) {
        if (!Filter::isValidFieldName(field))
            throw AppError(QStringLiteral("Invalid field name \"%1\"").arg(field));
        exprs << QString::fromStdString(fieldExpr(field));
    }
    transaction([&] {
        _impl->ensureTable(store);
        // Finders break ties by ascending key. Scanning this index backwards gives the fields
        // descending with keys ascending, so the key goes in against the sort direction.
        const bool descending = sorted == SortOrder::Descending;
        const QString index =
            quoteIdent(QStringLiteral("i:") + store + QLatin1Char(':') + fields.join(QLatin1Char(',')) +
                       (descending ? QStringLiteral(":desc") : QString()));
        const std::string sql =
            (QStringLiteral("CREATE INDEX IF NOT EXISTS ") + index + QStringLiteral(" ON ") +
             tableName(store) + QLatin1Char('(') + exprs.join(QLatin1Char(',')) +
             (descending ? QStringLiteral(",rkey DESC)") : QStringLiteral(",rkey)")))
                .toStdString();
        _impl->exec(sql.c_str(), QStringLiteral("index store \"%1\"").arg(store));
    });
}

bool Database::inTransaction() const {
    std::lock_guard lock(_mutex);
    return !_impl->levels.empty();
}

Database::TransactionScope::TransactionScope(Database &db) : _db(db), _lock(db._mutex) {
    auto &impl = *_db._impl;
    if (impl.levels.empty()) {
        // IMMEDIATE: take the write lock now, so a transaction never fails half-way because
        // another connection wrote first.
        impl.exec("BEGIN IMMEDIATE", QStringLiteral("begin"));
    } else {
        // Savepoints are named by the depth before this level: the first nested scope opens sp1,
        // the next sp2. The destructor and commit recompute the same name from the depth.
        const std::string sp = "SAVEPOINT sp" + std::to_string(impl.levels.size());
        impl.exec(sp.c_str(), QStringLiteral("savepoint"));
    }
    impl.levels.emplace_back();
}

Database::TransactionScope::~TransactionScope() {
    // A committed scope has nothing to undo.
    if (_done)
        return;
    auto &impl = *_db._impl;
    const size_t depth = impl.levels.size();
    // The level is dropped before the rollback statement runs, so its recorded changes and created
    // tables are forgotten even if the statement fails.
    impl.levels.pop_back();
    std::string sql;
    if (depth == 1) {
        sql = "ROLLBACK";
    } else {
        const std::string sp = "sp" + std::to_string(depth - 1);
        // ROLLBACK TO undoes the savepoint's work but keeps the savepoint open, so RELEASE follows
        // to remove it. At depth 2 this gives "ROLLBACK TO sp1; RELEASE sp1".
        sql = "ROLLBACK TO " + sp + "; RELEASE " + sp;
    }
    char *err = nullptr;
    // A failure is logged only while a transaction is still open; if SQLite has already ended it,
    // the error is expected.
    if (sqlite3_exec(impl.db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK &&
        !sqlite3_get_autocommit(impl.db)) {
        devLog(QStringLiteral("[database] Rollback failed: ") + QString::fromUtf8(err ? err : ""));
    }
    sqlite3_free(err);
}

void Database::TransactionScope::commit() {
    auto &impl = *_db._impl;
    const size_t depth = impl.levels.size();
    if (sqlite3_get_autocommit(impl.db)) {
        // SQLite already rolled the transaction back (disk full, I/O error) under a caller
        // that swallowed the error; nothing of it was stored.
        throw AppError(QStringLiteral("Database error: the transaction was rolled back"));
    }
    if (depth > 1) {
        const std::string sql = "RELEASE sp" + std::to_string(depth - 1);
        impl.exec(sql.c_str(), QStringLiteral("release"));
        Impl::Level level = std::move(impl.levels.back());
        impl.levels.pop_back();
        // An inner commit hands its changed stores, created tables and changed keys to the
        // enclosing level; nothing is published until the outermost commit.
        impl.levels.back().changed.merge(level.changed);
        impl.levels.back().created.merge(level.created);
        for (auto &[store, inner] : level.changes)
            impl.levels.back().changes[store].add(inner);
        _done = true;
        return;
    }
    impl.exec("COMMIT", QStringLiteral("commit")); // on failure the destructor rolls back
    Impl::Level level = std::move(impl.levels.back());
    impl.levels.pop_back();
    // Tables created in the transaction become known only once they are on disk.
    impl.knownTables.merge(level.created);
    _done = true;
    // The lock is released before anything is emitted, so handlers run without it held and may use
    // the database.
    _lock.unlock();
    const std::vector<ChangeListener> listeners = changeListenersOf(&_db);
    for (const QString &store : level.changed) {
        // storeChanged fires once per changed store per top-level commit, however many records
        // changed.
        emit _db.storeChanged(store);
        for (const ChangeListener &listener : listeners) {
            if (listener.store != store || !listener.context)
                continue;
            const StoreChange &change = level.changes[store];
            // Each listener gets its own copy of the change through its context: directly when
            // that object lives on this thread, queued to its thread otherwise.
            QMetaObject::invokeMethod(const_cast<QObject *>(listener.context.data()),
                                      [fn = listener.fn, change] { fn(change); });
        }
    }
}

// ---- Store ----

Store::Store(Database *database, QString name) : _db(database), _name(std::move(name)) {
    // Validation at construction means every Store name can be spliced into SQL.
    if (!validName(_name))
        throw AppError(QStringLiteral("Invalid store name \"%1\"").arg(_name));
}

std::optional<json> Store::get(const DbKey &key) const {
    std::lock_guard lock(_db->_mutex);
    auto &impl = *_db->_impl;
    // Reading a store never creates its table; an absent table reads as empty.
    if (!impl.tableExists(_name))
        return std::nullopt;
    Query q(impl, ("SELECT data FROM " + tableName(_name) + QStringLiteral(" WHERE rkey=?"))
                      .toStdString());
    q.bindKey(key);
    if (!q.step())
        return std::nullopt;
    return q.jsonAt(0, _name);
}

bool Store::contains(const DbKey &key) const {
    std::lock_guard lock(_db->_mutex);
    auto &impl = *_db->_impl;
    if (!impl.tableExists(_name))
        return false;
    Query q(impl, ("SELECT 1 FROM " + tableName(_name) + QStringLiteral(" WHERE rkey=?"))
                      .toStdString());
    q.bindKey(key);
    return q.step();
}

void Store::put(const DbKey &key, const json &value) const {
    // The record is serialized before the write starts, so an unstorable record fails without
    // opening a transaction.
    const std::string text = dumpRecord(value, _name);
    _db->write([&] {
        auto &impl = *_db->_impl;
        impl.ensureTable(_name);
        // An upsert: a new key inserts, an existing key has its data replaced, and either counts
        // as one change.
        Query q(impl, ("INSERT INTO " + tableName(_name) +
                       QStringLiteral("(rkey,data) VALUES(?,?) ON CONFLICT(rkey) DO UPDATE SET "
                                      "data=excluded.data"))
                          .toStdString());
        q.bindKey(key);
        q.bindText(text);
        q.step();
        impl.markChanged(_name, &key);
    });
}

qint64 Store::add(const json &value) const {
    const std::string text = dumpRecord(value, _name);
    return _db->write([&] {
        auto &impl = *_db->_impl;
        impl.ensureTable(_name);
        qint64 key = 1;
        {
            // Integers sort before texts in a column without affinity: the highest integer
            // key is the last one below ''.
            Query last(impl, ("SELECT rkey FROM " + tableName(_name) +
                              QStringLiteral(" WHERE rkey<'' ORDER BY rkey DESC LIMIT 1"))
                                 .toStdString());
            if (last.step()) {
                const qint64 high = last.intAt(0);
                // Stops at the largest qint64 instead of wrapping to a negative key.
                if (high == std::numeric_limits<qint64>::max())
                    throw AppError(QStringLiteral("No key left in \"%1\"").arg(_name));
                // With highest integer key 7 the new key is 8. With only keys like -3 or 0, or no
                // integer keys at all, it is 1.
                key = std::max<qint64>(high + 1, 1);
            }
        }
        Query q(impl, ("INSERT INTO " + tableName(_name) + QStringLiteral("(rkey,data) VALUES(?,?)"))
                          .toStdString());
        q.bindInt(key);
        q.bindText(text);
        q.step();
        const DbKey added(key);
        impl.markChanged(_name, &added);
        return key;
    });
}

bool Store::remove(const DbKey &key) const {
    return _db->write([&] {
        auto &impl = *_db->_impl;
        if (!impl.tableExists(_name))
            return false;
        Query q(impl,
                ("DELETE FROM " + tableName(_name) + QStringLiteral(" WHERE rkey=?")).toStdString());
        q.bindKey(key);
        q.step();
        // Read before markChanged, which uses the same count to decide whether to record anything.
        const bool removed = sqlite3_changes(impl.db) > 0;
        impl.markChanged(_name, &key);
        return removed;
    });
}

int Store::removeWhere(const Filter &filter) const {
    return _db->write([&] {
        auto &impl = *_db->_impl;
        if (!impl.tableExists(_name))
            return 0;
        std::vector<json> binds;
        const std::string sql =
            ("DELETE FROM " + tableName(_name)).toStdString() + whereClause(filter, binds);
        Query q(impl, sql);
        for (const auto &b : binds)
            q.bindValue(b);
        q.step();
        const int n = sqlite3_changes(impl.db);
        // Without a key the store's change is marked whole, since any number of records may be
        // gone.
        impl.markChanged(_name);
        return n;
    });
}

void Store::clear() const { removeWhere(Filter()); }

namespace {

// The records of a finder over one connection; the caller holds whatever lock it needs.
std::vector<DbRecord> findOn(Database::Impl &impl, const QString &store, const Finder &finder) {
    std::vector<json> binds;
    std::string sql = ("SELECT rkey, data FROM " + tableName(store)).toStdString() +
                      whereClause(finder.filter, binds) + " ORDER BY ";
    // The sort fields are checked before the table lookup, so a bad name fails even on a missing
    // store.
    for (const auto &order : finder.sortOrders) {
        if (!Filter::isValidFieldName(order.field))
            throw AppError(QStringLiteral("Invalid field name \"%1\"").arg(order.field));
        sql += fieldExpr(order.field) +
               (order.direction == SortOrder::Descending ? " DESC, " : " ASC, ");
    }
    std::vector<DbRecord> records;
    if (!impl.tableExists(store))
        return records;
    // The key always comes last as a tie-breaker, so equal sort values return in ascending key
    // order and paging by offset is repeatable.
    sql += "rkey ASC LIMIT ? OFFSET ?";
    Query q(impl, sql);
    for (const auto &b : binds)
        q.bindValue(b);
    // LIMIT -1 is SQLite's "no limit"; a negative limit or offset is raised to 0.
    q.bindInt(finder.limit ? std::max(0, *finder.limit) : -1);
    q.bindInt(std::max(0, finder.offset));
    while (q.step())
        records.push_back({q.keyAt(0), q.jsonAt(1, store)});
    return records;
}

} // namespace

std::vector<DbRecord> Store::find(const Finder &finder) const {
    std::lock_guard lock(_db->_mutex);
    return findOn(*_db->_impl, _name, finder);
}

std::optional<DbRecord> Store::findFirst(const Finder &finder) const {
    Finder first = finder;
    first.limit = 1;
    auto records = find(first);
    if (records.empty())
        return std::nullopt;
    return std::move(records.front());
}

int Store::count(const Filter &filter) const {
    std::lock_guard lock(_db->_mutex);
    auto &impl = *_db->_impl;
    if (!impl.tableExists(_name))
        return 0;
    std::vector<json> binds;
    const std::string sql =
        ("SELECT count(*) FROM " + tableName(_name)).toStdString() + whereClause(filter, binds);
    Query q(impl, sql);
    for (const auto &b : binds)
        q.bindValue(b);
    q.step();
    // count(*) always yields one row, so the single step has a value to read.
    return int(q.intAt(0));
}

std::vector<std::vector<std::optional<json>>> Store::distinctValues(const QStringList &fields,
                                                                   const Filter &filter) const {
    if (fields.isEmpty())
        throw AppError(QStringLiteral("Distinct values need at least one field"));
    std::string columns;
    for (const QString &field : fields) {
        if (!Filter::isValidFieldName(field))
            throw AppError(QStringLiteral("Invalid field name \"%1\"").arg(field));
        // "->" gives the value's JSON text as stored (2.0 stays 2.0), NULL when missing.
        columns += (columns.empty() ? "" : ",") + ("data->'$.\"" + field.toStdString() + "\"'");
    }
    // The lock is taken only after the fields are validated.
    std::lock_guard lock(_db->_mutex);
    auto &impl = *_db->_impl;
    std::vector<std::vector<std::optional<json>>> rows;
    if (!impl.tableExists(_name))
        return rows;
    std::vector<json> binds;
    const std::string sql = "SELECT DISTINCT " + columns + " FROM " + tableName(_name).toStdString() +
                            whereClause(filter, binds);
    Query q(impl, sql);
    for (const auto &b : binds)
        q.bindValue(b);
    while (q.step()) {
        auto &row = rows.emplace_back();
        row.reserve(size_t(fields.size()));
        for (int col = 0; col < fields.size(); ++col) {
            // A field missing from the record gives SQL NULL and becomes none, while a JSON null
            // is parsed as a null value.
            if (q.isNull(col))
                row.emplace_back(std::nullopt);
            else
                row.emplace_back(q.jsonAt(col, _name));
        }
    }
    return rows;
}

QMetaObject::Connection Store::onChanged(const QObject *context, std::function<void()> fn) const {
    // The lambda filters the shared signal by store name, so fn runs only for this store's
    // commits, through the context object.
    return QObject::connect(_db, &Database::storeChanged, context,
                            [name = _name, fn = std::move(fn)](const QString &store) {
                                if (store == name)
                                    fn();
                            });
}

// ---- DatabaseReader ----

DatabaseReader::DatabaseReader(const QString &path) : _impl(std::make_unique<Database::Impl>()) {
    const QByteArray file = QFile::encodeName(path);
    // Opened read-only, with its own Impl and so its own statement cache and table knowledge.
    if (sqlite3_open_v2(file.constData(), &_impl->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        const QString msg = _impl->db ? QString::fromUtf8(sqlite3_errmsg(_impl->db)) : QStringLiteral("out of memory");
        throw AppError(QStringLiteral("Cannot open the database %1 for reading: %2").arg(path, msg));
    }
    sqlite3_extended_result_codes(_impl->db, 1);
    sqlite3_busy_timeout(_impl->db, 5000);
}

DatabaseReader::~DatabaseReader() = default;

std::vector<DbRecord> DatabaseReader::find(const QString &store, const Finder &finder) {
    if (!validName(store))
        throw AppError(QStringLiteral("Invalid store name \"%1\"").arg(store));
    // Each read sees the tables as they are now.
    _impl->knownTables.clear();
    return findOn(*_impl, store, finder);
}

std::vector<DbRecord> DatabaseReader::findKeys(const QString &store, const std::vector<DbKey> &keys,
                                               const Filter &filter) {
    if (!validName(store))
        throw AppError(QStringLiteral("Invalid store name \"%1\"").arg(store));
    _impl->knownTables.clear();
    std::vector<DbRecord> records;
    // No keys, or no table, gives an empty result without opening a transaction.
    if (keys.empty() || !_impl->tableExists(store))
        return records;
    std::vector<json> binds;
    // The key test is appended after the filter, so its placeholder binds last, after the filter's
    // values.
    std::string where = whereClause(filter, binds);
    where = where.empty() ? " WHERE rkey=?" : where + " AND rkey=?";
    const std::string sql = ("SELECT rkey, data FROM " + tableName(store)).toStdString() + where;
    // One snapshot for all of them.
    _impl->exec("BEGIN", QStringLiteral("begin"));
    try {
        for (const DbKey &key : keys) {
            // One Query per key: the same SQL text comes from the cache and is reset by the
            // destructor on each turn.
            Query q(*_impl, sql);
            for (const auto &b : binds)
                q.bindValue(b);
            q.bindKey(key);
            // Keys with no matching row are skipped, and a key listed twice yields its record
            // twice.
            if (q.step())
                records.push_back({q.keyAt(0), q.jsonAt(1, store)});
        }
    } catch (...) {
        // The transaction is ended before rethrowing, so the connection does not stay inside a
        // read transaction.
        sqlite3_exec(_impl->db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    _impl->exec("COMMIT", QStringLiteral("commit"));
    return records;
}

void onStoreChange(Database &db, const QString &store, const QObject *context,
                   std::function<void(const StoreChange &)> fn) {
    std::lock_guard lock(changeListenersMutex);
    // Registrations are keyed by the Database's address. They are not removed one by one; they go
    // when their context dies or the Database is destroyed.
    changeListeners[&db].push_back({store, context, std::move(fn)});
}
