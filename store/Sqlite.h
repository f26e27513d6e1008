#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

// A small wrapper of the SQLite calls the store makes: one connection, queries with bound
// parameters, transactions. Every failure throws sql::Error.
namespace store::sql {

struct Error {
    int code; // SQLite's extended result code
    QString message;

    // The file is not a database, or what it holds is damaged.
    bool isDamage() const;
    // Another connection held its lock past the wait.
    bool isBusy() const;
    // The file could not be opened or created.
    bool isCantOpen() const;
    // The connection may not write (a read-only file or connection).
    bool isReadOnly() const;
};

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    enum Mode {
        ReadWrite,      // the file, created when missing
        ReadOnly,       // the file as it is; nothing of it may change
        SharedMemory,   // file names a database in memory that every connection of the process shares
        PrivateMemory,  // an empty database in memory of this connection alone
    };
    void open(const QString& file, Mode mode = ReadWrite);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // How long a statement waits for another connection's lock before failing as busy.
    void setBusyTimeout(int ms);
    // Runs statements without parameters or results.
    void exec(const char* sql);
    qint64 lastInsertId() const;
    // Rows changed by the last statement.
    int changes() const;
    bool inTransaction() const;
    // Ends an open transaction without its changes; never fails.
    void rollback() noexcept;

    [[noreturn]] void fail(int code) const;

private:
    friend class Query;
    // Statements are prepared once per connection and kept, keyed by their text.
    sqlite3_stmt* statement(std::string_view sql);

    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> m_statements;
};

// One run of a kept statement; parameters are numbered from 1, columns from 0. Only one Query
// of a given text may be alive at a time, since they share the prepared statement.
class Query {
public:
    Query(Database& db, std::string_view sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int i, qint64 v);
    Query& bind(int i, const QString& v);
    Query& bind(int i, const QByteArray& v);
    // True while there is a row to read.
    bool step();
    qint64 integer(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;

private:
    Database& m_db;
    sqlite3_stmt* m_statement;
};

// Rolls back unless committed.
class Transaction {
public:
    // A writing transaction takes the write lock at once, so that it never has to give up
    // half-way for another connection's write. One within a transaction already under way keeps
    // its own changes all or none, and they last only if that transaction commits.
    enum Kind { Read, Write, Within };
    Transaction(Database& db, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& m_db;
    Kind m_kind;
    bool m_done = false;
};

} // namespace store::sql
