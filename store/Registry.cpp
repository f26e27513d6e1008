#include "store/Registry.h"

#include "store/Sqlite.h"
#include "store/StoreFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace store {

// The names start below the root, so the root itself has none. Looking up "software\VORN" may give
// "Software" and "Vorn".
struct FoundKey {
    qint64 id;
    QStringList names; // as first written
};

namespace {

using sql::Database;
using sql::Query;
using sql::Transaction;

constexpr int kApplicationId = 0x566f726e; // "Vorn", so a foreign SQLite file is not mistaken for a store
// A higher number in a file is refused as newer, and a lower one with our mark counts as damage.
// Raising this therefore needs an upgrade step in prepareStore.
constexpr int kSchemaVersion = 1;
// Must match the id inserted at the end of kSchema.
constexpr qint64 kRootId = 1;

// UNIQUE on the folded name keeps two spellings of one name from becoming two rows, and putValue's
// upsert depends on it. The data column has no declared type, so it keeps text, integers and bytes
// as they were bound. Only the root has no parent.
const char* const kSchema = R"sql(
CREATE TABLE keys (
  id     INTEGER PRIMARY KEY,
  parent INTEGER REFERENCES keys (id),
  name   TEXT NOT NULL,
  fold   TEXT NOT NULL,
  UNIQUE (parent, fold)
);
CREATE TABLE vals (
  id   INTEGER PRIMARY KEY,
  key  INTEGER NOT NULL REFERENCES keys (id),
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  type INTEGER NOT NULL CHECK (type BETWEEN 1 AND 4),
  data,
  UNIQUE (key, fold)
);
INSERT INTO keys (id, parent, name, fold) VALUES (1, NULL, 'HKEY_CURRENT_USER', 'hkey_current_user');
)sql";

// Reads the first column of the first row, or 0 when there is no row.
qint64 single(Database& db, const char* sql)
{
    Query q(db, sql);
    return q.step() ? q.integer(0) : 0;
}

struct SchemaState {
    qint64 applicationId;
    qint64 version;
    qint64 objects;
    qint64 ourTables;

    bool isOurs() const { return applicationId == kApplicationId && version == kSchemaVersion && ourTables == 2; }
    // All three must be zero. A file with tables but no application id is therefore not empty, and
    // check refuses it as foreign.
    bool isEmpty() const { return applicationId == 0 && version == 0 && objects == 0; }
};

// Runs four statements, so the caller holds a transaction to make them describe the same moment.
SchemaState schemaState(Database& db)
{
    SchemaState s;
    s.applicationId = single(db, "PRAGMA application_id");
    s.version = single(db, "PRAGMA user_version");
    s.objects = single(db, "SELECT count(*) FROM sqlite_schema");
    s.ourTables = single(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN ('keys', 'vals')");
    return s;
}

// Makes the tables in an empty file. A database of another program, or of a later version of
// this one, is refused and left as it is; one of ours that lacks its tables is damaged.
void prepareStore(Database& db)
{
    // SQLite keeps this setting per connection and ignores the statement inside a transaction, so
    // it comes first.
    db.exec("PRAGMA foreign_keys = ON");
    // The common case costs one statement: the file carries our mark and version.
    {
        Query q(db, "SELECT application_id, user_version FROM pragma_application_id, pragma_user_version");
        if (q.step() && q.integer(0) == kApplicationId && q.integer(1) == kSchemaVersion)
            return;
    }
    const auto check = [](const SchemaState& s) {
        if (s.isOurs() || s.isEmpty())
            return;
        // The mark is tested before the version, since another program's version number means
        // nothing here: id 0 with version 7 is foreign, not newer.
        if (s.applicationId != kApplicationId)
            throw Unusable{Unusable::ForeignDatabase, {}};
        if (s.version > kSchemaVersion)
            throw Unusable{Unusable::NewerStore, {}};
        // What remains has our mark but an older version or a missing table. It is thrown as an
        // SQLite corruption error, not as Unusable, to mark it as damage.
        throw sql::Error{SQLITE_CORRUPT, QStringLiteral("the settings store lacks its tables")};
    };
    SchemaState s;
    {
        // The first look only reads, so a foreign file is refused without taking the write lock.
        Transaction t(db, Transaction::Read);
        s = schemaState(db);
        t.commit();
    }
    check(s);
    if (s.isOurs())
        return;
    Transaction t(db, Transaction::Write);
    // Read again under the write lock, because another process may have made the tables since the
    // first look.
    s = schemaState(db);
    if (s.isEmpty()) {
        db.exec(kSchema);
        db.exec(("PRAGMA application_id = " + QByteArray::number(kApplicationId)).constData());
        db.exec(("PRAGMA user_version = " + QByteArray::number(kSchemaVersion)).constData());
    }
    t.commit();
    // Another running copy may have initialised the file in the meantime; check what it made.
    check(s);
}

// A damaged index can list a key among the subkeys of a key below it: a walk down from it would
// come back to it for ever.
sql::Error keyBelowItself()
{
    return sql::Error{SQLITE_CORRUPT, QStringLiteral("a key of the settings store lies below itself")};
}

// Follows a key path down from the root, making each missing key when create is set; nothing
// when a key is missing and may not be made.
std::optional<FoundKey> walk(Database& db, const QStringList& parts, bool create)
{
    FoundKey key{kRootId, {}};
    std::vector<qint64> onTheWay;
    onTheWay.reserve(parts.size() + 1);
    onTheWay.push_back(kRootId);
    for (const QString& part : parts) {
        const QString folded = Registry::fold(part);
        {
            Query find(db, "SELECT id, name FROM keys WHERE parent = ?1 AND fold = ?2");
            find.bind(1, key.id).bind(2, folded);
            if (find.step()) {
                key.id = find.integer(0);
                if (std::find(onTheWay.begin(), onTheWay.end(), key.id) != onTheWay.end())
                    throw keyBelowItself();
                onTheWay.push_back(key.id);
                key.names << find.text(1);
                continue;
            }
        }
        if (!create)
            return std::nullopt;
        Query insert(db, "INSERT INTO keys (parent, name, fold) VALUES (?1, ?2, ?3)");
        insert.bind(1, key.id).bind(2, part).bind(3, folded);
        insert.step();
        key.id = db.lastInsertId();
        onTheWay.push_back(key.id);
        key.names << part;
    }
    return key;
}

std::optional<FoundKey> findKey(Database& db, const QString& path)
{
    return walk(db, Registry::splitPath(path), false);
}

// The ids of a key (?1) and of every key below it, as a query's start. The root is nobody's
// subkey: a damaged file that gives it a parent does not make the keys go round. A key below
// itself would make the walk go on for ever; a tree holds no more keys than the file does, so
// the walk stops at one more than that (?2, from subtreeBound), which its reader takes for damage.
const std::string kSubtree =
    "WITH RECURSIVE sub (id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id "
    "WHERE keys.id <> 1 LIMIT ?2) ";

qint64 subtreeBound(Database& db)
{
    return single(db, "SELECT count(*) FROM keys") + 1;
}

// Deletes a key with all the keys and values below it.
void deleteTree(Database& db, qint64 id)
{
    const qint64 bound = subtreeBound(db);
    {
        // A key met twice is below itself, or below two keys at once.
        Query q(db, kSubtree + "SELECT count(*), count(DISTINCT id) FROM sub");
        q.bind(1, id).bind(2, bound);
        if (q.step() && (q.integer(0) >= bound || q.integer(0) != q.integer(1)))
            throw keyBelowItself();
    }
    // The values go first, since each refers to its key.
    for (const char* deletion : {"DELETE FROM vals WHERE key IN sub", "DELETE FROM keys WHERE id IN sub"}) {
        Query q(db, kSubtree + deletion);
        q.bind(1, id).bind(2, bound);
        q.step();
    }
}

Value readValue(const Query& q, int typeColumn, int dataColumn)
{
    switch (q.integer(typeColumn)) {
    case REG_SZ:
        return Value::string(q.text(dataColumn));
    case REG_EXPAND_SZ:
        return Value::string(q.text(dataColumn), REG_EXPAND_SZ);
    case REG_DWORD:
        // The cast keeps the low 32 bits: an integer 4294967296 stored by another tool reads as 0.
        return Value::dword(quint32(q.integer(dataColumn)));
    default:
        // Any other type a foreign tool may have stored is shown as its bytes and is no string.
        return Value::binary(q.blob(dataColumn));
    }
}

void bindValue(Query& q, int typeColumn, int dataColumn, const Value& v)
{
    q.bind(typeColumn, qint64(v.type));
    // The type decides whether an integer, bytes or text is stored. readValue picks its reader by
    // the same type, so the two switches must change together.
    switch (v.type) {
    case REG_DWORD:
        q.bind(dataColumn, qint64(v.number));
        break;
    case REG_BINARY:
        q.bind(dataColumn, v.bytes);
        break;
    case REG_SZ:
    case REG_EXPAND_SZ:
        q.bind(dataColumn, v.text);
        break;
    }
}

// Stores a value; an existing one keeps its name as first written.
void putValue(Database& db, qint64 key, const QString& name, const Value& value)
{
    // When the folded name exists, only type and data change. Writing "WIDTH" over "Width" keeps
    // the old name and row id, and with the id its place in listings.
    Query q(db, "INSERT INTO vals (key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
                "ON CONFLICT (key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    q.bind(1, key).bind(2, name).bind(3, Registry::fold(name));
    bindValue(q, 4, 5, value);
    q.step();
}

// True when there was such a value.
bool dropValue(Database& db, qint64 key, const QString& name)
{
    Query q(db, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
    q.bind(1, key).bind(2, Registry::fold(name));
    q.step();
    // The folded name is unique within a key, so the count is 0 or 1.
    return db.changes() > 0;
}

constexpr bool kWrites = true;
constexpr bool kReads = false;

} // namespace

Registry::Registry(Access access, Span span)
    : m_file(std::make_unique<StoreFile>(prepareStore, kApplicationId,
                                         access == ReadOnly ? StoreFile::Access::ReadOnly : StoreFile::Access::ReadWrite)),
      m_span(span)
{
    // A conversation that spans its calls is opened by its first one.
    if (span == EachCall)
        connect();
}

Registry::~Registry() = default;

bool Registry::isOpen() const
{
    return m_file->isOpen();
}

QString Registry::fileName() const
{
    return m_file->fileName();
}

QString Registry::lastError() const
{
    return m_error;
}

bool Registry::run(const std::function<void(Database&)>& op, bool again)
{
    const bool done = m_file->run(op, again);
    m_error = m_file->lastError();
    m_failed = !done;
    return done;
}

bool Registry::connect()
{
    return run([](Database&) {});
}

void Registry::enter(Database& db, bool write)
{
    if (!db.inTransaction())
        m_writing = false;
    if (write && !m_writing) {
        // A read lock is not raised to the write lock in place: SQLite gives that up at once,
        // without waiting, whenever another copy is writing. What was read stays read.
        if (db.inTransaction())
            db.exec("COMMIT");
        db.exec("BEGIN IMMEDIATE");
        m_writing = true;
    } else if (!db.inTransaction()) {
        db.exec("BEGIN");
    }
}

bool Registry::transact(bool write, const std::function<void(Database&)>& op)
{
    return run([&](Database& db) {
        if (m_span == UntilFinished) {
            enter(db, write);
            op(db);
            return;
        }
        Transaction t(db, write ? Transaction::Write : Transaction::Read);
        op(db);
        t.commit();
    });
}

bool Registry::finish()
{
    m_writing = false;
    if (m_span == EachCall || !isOpen())
        return true;
    // On a fresh file in place of a damaged one there is nothing left to commit.
    return run(
        [](Database& db) {
            if (!db.inTransaction())
                return;
            try {
                db.exec("COMMIT");
            } catch (const sql::Error&) {
                db.rollback();
                throw;
            }
        },
        false);
}

bool Registry::busy() const
{
    return m_failed && m_file->busy();
}

const std::optional<Unusable>& Registry::unusable() const
{
    return m_file->unusable();
}

// Sets the reason but leaves m_failed alone: a missing key or value is not a failure of the store.
// Returning false lets it end a condition.
bool Registry::refuse(const QString& why)
{
    m_error = why;
    return false;
}

bool Registry::onKey(const QString& path, bool write, const std::function<void(Database&, const FoundKey&)>& op)
{
    bool found = false;
    const bool ran = transact(write, [&](Database& db) {
        const auto key = findKey(db, path);
        found = key.has_value();
        if (found)
            op(db, *key);
    });
    return ran && (found || refuse(QStringLiteral("the key does not exist")));
}

QStringList Registry::splitPath(const QString& path)
{
    // Empty parts are dropped: "\Software\\Vorn\" gives "Software" and "Vorn", while "" and "\"
    // both name the root.
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

QString Registry::fold(const QString& name)
{
    // The result is stored in the fold columns. Changing how names are folded would leave existing
    // rows that lookups no longer match.
    return name.toCaseFolded();
}

bool Registry::keyExists(const QString& path)
{
    bool found = false;
    const bool ran = transact(kReads, [&](Database& db) { found = findKey(db, path).has_value(); });
    return ran && found;
}

bool Registry::createKey(const QString& path)
{
    const QStringList parts = splitPath(path);
    // Opening an existing key writes nothing, so it works on a store that cannot be written.
    bool found = false;
    if (!transact(kReads, [&](Database& db) { found = walk(db, parts, false).has_value(); }))
        return false;
    return found || transact(kWrites, [&](Database& db) { walk(db, parts, true); });
}

std::optional<Value> Registry::value(const QString& path, const QString& name)
{
    std::optional<Value> result;
    const bool ran = transact(kReads, [&](Database& db) {
        result.reset();
        if (const auto key = findKey(db, path)) {
            Query q(db, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
            q.bind(1, key->id).bind(2, fold(name));
            if (q.step())
                result = readValue(q, 0, 1);
        }
    });
    return ran ? result : std::nullopt;
}

// Does not create the key, which is why TRegIniFile makes the section before it writes.
bool Registry::setValue(const QString& path, const QString& name, const Value& value)
{
    return onKey(path, kWrites, [&](Database& db, const FoundKey& key) { putValue(db, key.id, name, value); });
}

bool Registry::deleteValue(const QString& path, const QString& name)
{
    bool deleted = false;
    const bool done = onKey(path, kWrites, [&](Database& db, const FoundKey& key) { deleted = dropValue(db, key.id, name); });
    // A missing key has already been refused by onKey with its own text; this covers a key without
    // the value.
    return done && (deleted || refuse(QStringLiteral("the value does not exist")));
}

bool Registry::deleteKey(const QString& path)
{
    bool root = false;
    const bool done = onKey(path, kWrites, [&](Database& db, const FoundKey& key) {
        // Every walk starts at the root row, so it must stay. It is recognised by id, which
        // catches each spelling of its path.
        root = key.id == kRootId;
        if (!root)
            deleteTree(db, key.id);
    });
    return done && (!root || refuse(QStringLiteral("the root cannot be deleted")));
}

std::optional<KeyListing> Registry::list(const QString& path)
{
    KeyListing listing;
    const bool done = onKey(path, kReads, [&](Database& db, const FoundKey& key) {
        // The path is rebuilt from the stored names, so it shows the spelling first written, not
        // the one asked for.
        listing = {key.names.join(QLatin1Char('\\')), {}, {}};
        {
            Query q(db, "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold");
            q.bind(1, key.id);
            while (q.step())
                listing.subkeys << q.text(0);
        }
        // Ordering by id lists values as they were first stored, while subkeys are sorted by
        // folded name.
        Query q(db, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id");
        q.bind(1, key.id);
        while (q.step())
            listing.values.append({q.text(0), readValue(q, 1, 2)});
    });
    if (!done)
        return std::nullopt;
    return listing;
}

std::optional<QList<TreeKey>> Registry::tree(const QString& path)
{
    QList<TreeKey> keys;
    const bool done = onKey(path, kReads, [&](Database& db, const FoundKey& top) {
        keys.clear();
        // Every key of the subtree in one query, each parent's subkeys in their order.
        struct Row {
            qint64 id;
            QString name;
        };
        std::vector<Row> rows;
        std::unordered_map<qint64, std::vector<size_t>> subkeys;
        const qint64 bound = subtreeBound(db);
        {
            Query q(db, kSubtree + "SELECT keys.id, keys.parent, keys.name FROM keys JOIN sub ON keys.id = sub.id ORDER BY keys.fold");
            q.bind(1, top.id).bind(2, bound);
            // A key met twice is below itself, or below two keys at once.
            std::unordered_set<qint64> met;
            while (q.step()) {
                if (!met.insert(q.integer(0)).second || qint64(met.size()) >= bound)
                    throw keyBelowItself();
                if (q.integer(0) == top.id)
                    continue;
                subkeys[q.integer(1)].push_back(rows.size());
                rows.push_back({q.integer(0), q.text(2)});
            }
        }
        // Depth first with a stack of its own, each key before its subkeys.
        std::unordered_map<qint64, qsizetype> where{{top.id, 0}};
        keys.append({0, top.names.join(QLatin1Char('\\')), {}});
        std::vector<std::pair<size_t, int>> pending;
        const auto push = [&](qint64 parent, int depth) {
            const auto it = subkeys.find(parent);
            if (it == subkeys.end())
                return;
            for (auto row = it->second.rbegin(); row != it->second.rend(); ++row)
                pending.emplace_back(*row, depth);
        };
        push(top.id, 1);
        while (!pending.empty()) {
            const auto [row, depth] = pending.back();
            pending.pop_back();
            where[rows[row].id] = keys.size();
            keys.append({depth, rows[row].name, {}});
            push(rows[row].id, depth + 1);
        }
        // Keys that the index puts in the subtree and their own rows put elsewhere.
        if (size_t(keys.size()) != rows.size() + 1)
            throw sql::Error{SQLITE_CORRUPT, QStringLiteral("the settings store's keys and their index do not agree")};
        Query q(db, kSubtree + "SELECT vals.key, vals.name, vals.type, vals.data FROM vals JOIN sub ON vals.key = sub.id ORDER BY vals.id");
        q.bind(1, top.id).bind(2, bound);
        while (q.step()) {
            // A damaged file can give one query keys that the other does not find.
            const auto key = where.find(q.integer(0));
            if (key == where.end())
                throw sql::Error{SQLITE_CORRUPT, QStringLiteral("the settings store's keys and values do not agree")};
            keys[key->second].values.append({q.text(1), readValue(q, 2, 3)});
        }
    });
    if (!done)
        return std::nullopt;
    return keys;
}

bool Registry::apply(const QList<Edit>& edits)
{
    return apply([&](const std::function<void(const Edit&)>& put) {
        for (const Edit& edit : edits)
            put(edit);
        return true;
    });
}

bool Registry::apply(const std::function<bool(const std::function<void(const Edit&)>& put)>& produce)
{
    bool produced = false;
    const bool ran = run([&](Database& db) {
        if (m_span == UntilFinished)
            enter(db, kWrites);
        Transaction t(db, m_span == UntilFinished ? Transaction::Within : Transaction::Write);
        // A file's values follow their key, so the last key found is mostly the next one wanted.
        QString lastPath;
        std::optional<FoundKey> last;
        const auto key = [&](const QString& path, bool create) {
            if (!last || path != lastPath) {
                last = walk(db, splitPath(path), create);
                lastPath = path;
            }
            return last;
        };
        produced = produce([&](const Edit& edit) {
            switch (edit.kind) {
            case Edit::CreateKey:
                key(edit.path, true);
                break;
            case Edit::DeleteKey:
                if (const auto found = key(edit.path, false); found && found->id != kRootId)
                    deleteTree(db, found->id);
                last.reset();
                break;
            case Edit::SetValue:
                putValue(db, key(edit.path, true)->id, edit.name, edit.value);
                break;
            case Edit::DeleteValue:
                if (const auto found = key(edit.path, false))
                    dropValue(db, found->id, edit.name);
                break;
            }
        });
        // Given up: the transaction ends without its changes.
        if (produced)
            t.commit();
    });
    return ran && produced;
}

} // namespace store
