#include "store/Registry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace store {

namespace {

constexpr int kApplicationId = 0x566f726e; // "Vorn", so a foreign SQLite file is not mistaken for a store
constexpr int kSchemaVersion = 1;
constexpr qint64 kRootId = 1;
// Long enough for another running copy to finish its write, short enough for a handler to wait.
constexpr int kBusyTimeoutMs = 5000;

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

struct SqlError {
    int code;
    QString message;
};

bool isDamage(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::function<void(const QString&)>& recoveryListener()
{
    static std::function<void(const QString&)> listener;
    return listener;
}

bool exists(const QByteArray& path)
{
    struct stat st;
    return lstat(path.constData(), &st) == 0;
}

bool renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // Some file systems have no RENAME_NOREPLACE; link() refuses an existing name just as well.
    return link(from.constData(), to.constData()) == 0 && unlink(from.constData()) == 0;
}

const char* const kSidecars[] = {"-journal", "-wal", "-shm"};

enum class Aside { Moved, AlreadyGone, Failed };

// Moves a damaged store file and its journal files to a name that did not exist before, so that
// nothing of it is overwritten. The folder lock and the inode check keep two running copies that
// both found the damage from moving the fresh store the other one has just started.
Aside setAside(const QString& file, dev_t dev, ino_t ino, QString* keptAs)
{
    const QByteArray path = QFile::encodeName(file);
    const int dirFd = open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return Aside::Failed;
    flock(dirFd, LOCK_EX);
    Aside result = Aside::Failed;
    struct stat st;
    if (stat(path.constData(), &st) != 0 || st.st_dev != dev || st.st_ino != ino) {
        result = Aside::AlreadyGone;
    } else {
        const QString base = file + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        for (int n = 1; n < 10000 && result == Aside::Failed; ++n) {
            const QString target = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
            const QByteArray to = QFile::encodeName(target);
            bool taken = exists(to);
            for (const char* suffix : kSidecars)
                taken = taken || exists(to + suffix);
            if (taken)
                continue;
            if (!renameNoReplace(path, to)) {
                if (errno == EEXIST)
                    continue;
                break;
            }
            for (const char* suffix : kSidecars) {
                if (exists(path + suffix))
                    renameNoReplace(path + suffix, to + suffix);
            }
            fsync(dirFd);
            *keptAs = target;
            result = Aside::Moved;
        }
    }
    flock(dirFd, LOCK_UN);
    close(dirFd);
    return result;
}

} // namespace

QString storeFileName()
{
    const QString explicitFile = qEnvironmentVariable("VORN_REGISTRY");
    if (!explicitFile.isEmpty())
        return explicitFile;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Relative values are invalid by the XDG rules and are ignored.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/vorn/registry.db");
}

void setRecoveryListener(std::function<void(const QString& keptAsPath)> listener)
{
    recoveryListener() = std::move(listener);
}

struct Registry::Connection {
    QString file;
    sqlite3* db = nullptr;
    dev_t dev = 0;
    ino_t ino = 0;
    QString error;
    std::unordered_map<const char*, sqlite3_stmt*> statements;

    ~Connection() { close(); }

    void close()
    {
        for (auto& [sql, statement] : statements)
            sqlite3_finalize(statement);
        statements.clear();
        if (db)
            sqlite3_close(db);
        db = nullptr;
    }

    [[noreturn]] void fail(int code) const { throw SqlError{code, QString::fromUtf8(sqlite3_errmsg(db))}; }

    void exec(const char* sql)
    {
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
    }

    // Statements are prepared once per connection; the SQL texts are literals, so their address
    // names them.
    sqlite3_stmt* prepare(const char* sql)
    {
        auto it = statements.find(sql);
        if (it != statements.end())
            return it->second;
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
        statements.emplace(sql, statement);
        return statement;
    }
};

namespace {

class Query {
public:
    Query(Registry::Connection& c, const char* sql);
    ~Query()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    Query& bind(int i, qint64 v)
    {
        sqlite3_bind_int64(m_statement, i, v);
        return *this;
    }
    Query& bind(int i, const QString& v)
    {
        const QByteArray utf8 = v.toUtf8();
        sqlite3_bind_text(m_statement, i, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
        return *this;
    }
    Query& bind(int i, const QByteArray& v)
    {
        sqlite3_bind_blob(m_statement, i, v.constData(), v.size(), SQLITE_TRANSIENT);
        return *this;
    }
    // True while there is a row to read.
    bool step();
    qint64 integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    QString text(int column) const
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
    }
    QByteArray blob(int column) const
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
        return QByteArray(data, sqlite3_column_bytes(m_statement, column));
    }

private:
    Registry::Connection& m_c;
    sqlite3_stmt* m_statement;
};

Query::Query(Registry::Connection& c, const char* sql) : m_c(c), m_statement(c.prepare(sql)) {}

bool Query::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_c.fail(rc);
}

// Rolls back unless committed; SQLite may already have rolled back after an error.
class Transaction {
public:
    Transaction(Registry::Connection& c, bool write) : m_c(c) { c.exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
    ~Transaction()
    {
        if (!m_done && !sqlite3_get_autocommit(m_c.db))
            sqlite3_exec(m_c.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        m_c.exec("COMMIT");
        m_done = true;
    }

private:
    Registry::Connection& m_c;
    bool m_done = false;
};

qint64 pragma(Registry::Connection& c, const char* sql)
{
    Query q(c, sql);
    return q.step() ? q.integer(0) : 0;
}

struct SchemaState {
    qint64 applicationId;
    qint64 version;
    qint64 objects;
    qint64 ourTables;
};

SchemaState schemaState(Registry::Connection& c)
{
    SchemaState s;
    s.applicationId = pragma(c, "PRAGMA application_id");
    s.version = pragma(c, "PRAGMA user_version");
    s.objects = pragma(c, "SELECT count(*) FROM sqlite_schema");
    s.ourTables = pragma(c, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN ('keys', 'vals')");
    return s;
}

// A file that is neither empty nor a store of ours is handled like a damaged one: kept aside.
void checkSchema(Registry::Connection& c)
{
    // The common case costs one statement: the file carries our mark and version.
    {
        Query q(c, "SELECT application_id, user_version FROM pragma_application_id, pragma_user_version");
        if (q.step() && q.integer(0) == kApplicationId && q.integer(1) == kSchemaVersion)
            return;
    }
    SchemaState s;
    {
        Transaction t(c, false);
        s = schemaState(c);
        t.commit();
    }
    if (s.applicationId == kApplicationId && s.version == kSchemaVersion && s.ourTables == 2)
        return;
    if (s.applicationId != 0 || s.version != 0 || s.objects != 0)
        throw SqlError{SQLITE_NOTADB, QStringLiteral("not a settings store of this program")};
    Transaction t(c, true);
    s = schemaState(c);
    if (s.applicationId == 0 && s.version == 0 && s.objects == 0) {
        c.exec(kSchema);
        c.exec(("PRAGMA application_id = " + QByteArray::number(kApplicationId)).constData());
        c.exec(("PRAGMA user_version = " + QByteArray::number(kSchemaVersion)).constData());
    }
    t.commit();
    // Another running copy may have initialised the file in the meantime; check what it made.
    if (s.objects != 0 && !(s.applicationId == kApplicationId && s.version == kSchemaVersion && s.ourTables == 2))
        throw SqlError{SQLITE_NOTADB, QStringLiteral("not a settings store of this program")};
}

void open(Registry::Connection& c)
{
    c.file = QFileInfo(storeFileName()).absoluteFilePath();
    // A file that does not even start like a database is set aside before SQLite opens it, since
    // SQLite would otherwise discard a journal file lying beside it.
    QFile head(c.file);
    if (head.open(QIODevice::ReadOnly)) {
        const QByteArray magic = head.read(16);
        if (!magic.isEmpty() && magic != QByteArray("SQLite format 3", 16)) {
            struct stat st;
            if (fstat(head.handle(), &st) == 0) {
                c.dev = st.st_dev;
                c.ino = st.st_ino;
            }
            throw SqlError{SQLITE_NOTADB, QStringLiteral("file is not a database")};
        }
    } else if (!QDir().mkpath(QFileInfo(c.file).absolutePath()))
        throw SqlError{SQLITE_CANTOPEN, QStringLiteral("cannot create the folder of %1").arg(c.file)};
    head.close();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int rc = sqlite3_open_v2(QFile::encodeName(c.file).constData(), &c.db, flags, nullptr);
    if (rc != SQLITE_OK) {
        SqlError error{rc, c.db ? QString::fromUtf8(sqlite3_errmsg(c.db)) : QString::fromUtf8(sqlite3_errstr(rc))};
        c.close();
        throw error;
    }
    struct stat st;
    if (stat(QFile::encodeName(c.file).constData(), &st) == 0) {
        c.dev = st.st_dev;
        c.ino = st.st_ino;
    }
    sqlite3_busy_timeout(c.db, kBusyTimeoutMs);
    try {
        c.exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL");
        checkSchema(c);
    } catch (const SqlError&) {
        // A half-made store must not be used; the next call opens it again.
        c.close();
        throw;
    }
}

bool recover(Registry::Connection& c)
{
    c.close();
    QString keptAs;
    switch (setAside(c.file, c.dev, c.ino, &keptAs)) {
    case Aside::Failed:
        return false;
    case Aside::AlreadyGone:
        return true;
    case Aside::Moved:
        break;
    }
    if (recoveryListener()) {
        try {
            recoveryListener()(keptAs);
        } catch (...) {
        }
    } else {
        qWarning("The settings store was damaged; it is kept as %s and a new one was started.", qPrintable(keptAs));
    }
    return true;
}

// Runs one operation on the store, opening it first when needed. When the file turns out to be
// damaged, it is set aside and the operation is done once more on a fresh store.
template <typename Op>
auto guarded(Registry::Connection& c, Op&& op) -> decltype(op())
{
    for (int attempt = 0;; ++attempt) {
        try {
            if (!c.db)
                open(c);
            c.error.clear();
            return op();
        } catch (const SqlError& e) {
            c.error = e.message;
            const bool damaged = isDamage(e.code);
            if (damaged && attempt == 0 && recover(c))
                continue;
            if (damaged)
                c.close();
            return {};
        }
    }
}

struct FoundKey {
    qint64 id;
    QStringList names;
};

std::optional<FoundKey> findKey(Registry::Connection& c, const QStringList& parts)
{
    FoundKey key{kRootId, {}};
    for (const QString& part : parts) {
        Query q(c, "SELECT id, name FROM keys WHERE parent = ?1 AND fold = ?2");
        q.bind(1, key.id).bind(2, Registry::fold(part));
        if (!q.step())
            return std::nullopt;
        key.id = q.integer(0);
        key.names << q.text(1);
    }
    return key;
}

// The key a path names, or nothing, with the connection's error saying why.
std::optional<FoundKey> existingKey(Registry::Connection& c, const QString& path)
{
    auto key = findKey(c, Registry::splitPath(path));
    if (!key)
        c.error = QStringLiteral("the key does not exist");
    return key;
}

Value readValue(const Query& q, int typeColumn, int dataColumn)
{
    switch (q.integer(typeColumn)) {
    case REG_SZ:
        return Value::string(q.text(dataColumn));
    case REG_EXPAND_SZ:
        return Value::string(q.text(dataColumn), REG_EXPAND_SZ);
    case REG_DWORD:
        return Value::dword(quint32(q.integer(dataColumn)));
    default:
        // Any other type a foreign tool may have stored is shown as its bytes and is no string.
        return Value::binary(q.blob(dataColumn));
    }
}

void bindValue(Query& q, int typeColumn, int dataColumn, const Value& v)
{
    q.bind(typeColumn, qint64(v.type));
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

} // namespace

Registry::Registry() : m_db(std::make_unique<Connection>())
{
    guarded(*m_db, [] { return true; });
}

Registry::~Registry() = default;

bool Registry::isOpen() const
{
    return m_db->db != nullptr;
}

QString Registry::fileName() const
{
    return m_db->file;
}

QString Registry::lastError() const
{
    return m_db->error;
}

QStringList Registry::splitPath(const QString& path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

QString Registry::fold(const QString& name)
{
    return name.toCaseFolded();
}

bool Registry::keyExists(const QString& path)
{
    Connection& c = *m_db;
    return guarded(c, [&] {
        Transaction t(c, false);
        const bool found = findKey(c, splitPath(path)).has_value();
        t.commit();
        return found;
    });
}

bool Registry::createKey(const QString& path)
{
    Connection& c = *m_db;
    const QStringList parts = splitPath(path);
    return guarded(c, [&] {
        // Opening an existing key writes nothing, so it works on a store that cannot be written.
        {
            Transaction t(c, false);
            const bool found = findKey(c, parts).has_value();
            t.commit();
            if (found)
                return true;
        }
        Transaction t(c, true);
        qint64 id = kRootId;
        for (const QString& part : parts) {
            Query find(c, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
            find.bind(1, id).bind(2, fold(part));
            if (find.step()) {
                id = find.integer(0);
                continue;
            }
            Query insert(c, "INSERT INTO keys (parent, name, fold) VALUES (?1, ?2, ?3)");
            insert.bind(1, id).bind(2, part).bind(3, fold(part));
            insert.step();
            id = sqlite3_last_insert_rowid(c.db);
        }
        t.commit();
        return true;
    });
}

std::optional<Value> Registry::value(const QString& path, const QString& name)
{
    Connection& c = *m_db;
    return guarded(c, [&]() -> std::optional<Value> {
        Transaction t(c, false);
        std::optional<Value> result;
        if (const auto key = findKey(c, splitPath(path))) {
            Query q(c, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
            q.bind(1, key->id).bind(2, fold(name));
            if (q.step())
                result = readValue(q, 0, 1);
        }
        t.commit();
        return result;
    });
}

bool Registry::setValue(const QString& path, const QString& name, const Value& value)
{
    Connection& c = *m_db;
    return guarded(c, [&] {
        Transaction t(c, true);
        const auto key = existingKey(c, path);
        if (!key)
            return false;
        Query q(c, "INSERT INTO vals (key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
                   "ON CONFLICT (key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
        q.bind(1, key->id).bind(2, name).bind(3, fold(name));
        bindValue(q, 4, 5, value);
        q.step();
        t.commit();
        return true;
    });
}

bool Registry::deleteValue(const QString& path, const QString& name)
{
    Connection& c = *m_db;
    return guarded(c, [&] {
        Transaction t(c, true);
        const auto key = existingKey(c, path);
        if (!key)
            return false;
        Query q(c, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
        q.bind(1, key->id).bind(2, fold(name));
        q.step();
        const bool deleted = sqlite3_changes(c.db) > 0;
        t.commit();
        if (!deleted)
            c.error = QStringLiteral("the value does not exist");
        return deleted;
    });
}

bool Registry::deleteKey(const QString& path)
{
    Connection& c = *m_db;
    return guarded(c, [&] {
        Transaction t(c, true);
        const auto key = findKey(c, splitPath(path));
        if (!key || key->id == kRootId) {
            c.error = key ? QStringLiteral("the root cannot be deleted") : QStringLiteral("the key does not exist");
            return false;
        }
        {
            Query q(c, "WITH RECURSIVE sub (id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) "
                       "DELETE FROM vals WHERE key IN sub");
            q.bind(1, key->id);
            q.step();
        }
        {
            Query q(c, "WITH RECURSIVE sub (id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) "
                       "DELETE FROM keys WHERE id IN sub");
            q.bind(1, key->id);
            q.step();
        }
        t.commit();
        return true;
    });
}

std::optional<KeyListing> Registry::list(const QString& path)
{
    Connection& c = *m_db;
    return guarded(c, [&]() -> std::optional<KeyListing> {
        Transaction t(c, false);
        const auto key = existingKey(c, path);
        if (!key)
            return std::nullopt;
        KeyListing listing;
        listing.path = key->names.join(QLatin1Char('\\'));
        {
            Query q(c, "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold");
            q.bind(1, key->id);
            while (q.step())
                listing.subkeys << q.text(0);
        }
        {
            Query q(c, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id");
            q.bind(1, key->id);
            while (q.step())
                listing.values.append({q.text(0), readValue(q, 1, 2)});
        }
        t.commit();
        return listing;
    });
}

} // namespace store
