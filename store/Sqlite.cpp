#include "store/Sqlite.h"

#include <QFile>

#include <sqlite3.h>

namespace store::sql {

bool Error::isDamage() const
{
    // The low byte of an extended code is its primary code: SQLITE_CORRUPT_INDEX, 779, gives 779 &
    // 0xff = 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

bool Error::isBusy() const
{
    const int primary = code & 0xff;
    // SQLITE_LOCKED also arises between connections sharing one cache, as SharedMemory ones do.
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool Error::isCantOpen() const
{
    return (code & 0xff) == SQLITE_CANTOPEN;
}

bool Error::isReadOnly() const
{
    return (code & 0xff) == SQLITE_READONLY;
}

Database::~Database()
{
    close();
}

void Database::open(const QString& file, Mode mode)
{
    close();
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    QByteArray name = QFile::encodeName(file);
    switch (mode) {
    case ReadWrite:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case SharedMemory:
        // Without SQLITE_OPEN_URI the name below could be taken as a plain file name, its query
        // part included.
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;
        name = "file:" + name + "?mode=memory&cache=shared";
        break;
    case PrivateMemory:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY;
        name = ":memory:";
        break;
    }
    const int rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails; its message must be copied
        // before close() frees it.
        Error error{rc, m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc))};
        close();
        throw error;
    }
}

void Database::close()
{
    // Statements go first, since sqlite3_close refuses a connection that still has unfinalized
    // ones.
    for (auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
    m_statements.clear();
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

void Database::setBusyTimeout(int ms)
{
    sqlite3_busy_timeout(m_db, ms);
}

void Database::fail(int code) const
{
    throw Error{code, QString::fromUtf8(sqlite3_errmsg(m_db))};
}

void Database::exec(const char* sql)
{
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
}

qint64 Database::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Database::changes() const
{
    return sqlite3_changes(m_db);
}

bool Database::inTransaction() const
{
    // Autocommit is off from BEGIN until COMMIT or a rollback, including one SQLite does itself.
    return m_db && !sqlite3_get_autocommit(m_db);
}

void Database::rollback() noexcept
{
    // SQLite may already have rolled back by itself after an error.
    if (inTransaction())
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

sqlite3_stmt* Database::statement(std::string_view sql)
{
    // The transparent hash lets the lookup use the view without building a std::string.
    const auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return it->second;
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    m_statements.emplace(std::string(sql), statement);
    return statement;
}

Query::Query(Database& db, std::string_view sql) : m_db(db), m_statement(db.statement(sql)) {}

Query::~Query()
{
    // Resetting ends a run left before its last row, so the kept statement holds no read open. It
    // leaves bindings in place, hence the separate clearing.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

Query& Query::bind(int i, qint64 v)
{
    sqlite3_bind_int64(m_statement, i, v);
    return *this;
}

Query& Query::bind(int i, const QString& v)
{
    const QByteArray utf8 = v.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as utf8 is gone once this returns.
    sqlite3_bind_text(m_statement, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return *this;
}

Query& Query::bind(int i, const QByteArray& v)
{
    sqlite3_bind_blob(m_statement, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
}

bool Query::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_db.fail(rc);
}

qint64 Query::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QString Query::text(int column) const
{
    // Fetching the text first converts the column to UTF-8, so the byte count below measures that
    // form.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

QByteArray Query::blob(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    return QByteArray(data, sqlite3_column_bytes(m_statement, column));
}

Transaction::Transaction(Database& db, Kind kind) : m_db(db), m_kind(kind)
{
    switch (kind) {
    case Read:
        db.exec("BEGIN");
        break;
    case Write:
        db.exec("BEGIN IMMEDIATE");
        break;
    case Within:
        db.exec("SAVEPOINT within");
        break;
    }
}

Transaction::~Transaction()
{
    if (m_done)
        return;
    if (m_kind != Within)
        m_db.rollback();
    else if (m_db.inTransaction()) {
        try {
            m_db.exec("ROLLBACK TO within; RELEASE within");
        } catch (const Error&) {
            // The enclosing transaction is rolled back, and these changes with it.
            m_db.rollback();
        }
    }
}

void Transaction::commit()
{
    m_db.exec(m_kind == Within ? "RELEASE within" : "COMMIT");
    m_done = true;
}

} // namespace store::sql
