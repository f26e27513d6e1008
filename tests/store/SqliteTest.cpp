/*
 * Tests the thin C++ layer over SQLite: transactions that roll back unless committed, errors
 * thrown with SQLite's code and text, and parameters bound to statements. The fixture opens one
 * database with a single table, and rows() counts that table to show what a test left behind.
 */
#include "store/Sqlite.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>

using store::sql::Database;
using store::sql::Error;
using store::sql::Query;
using store::sql::Transaction;

namespace {

class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.open(sandbox.path(QStringLiteral("t.db")));
        db.exec("CREATE TABLE t (v)");
    }

    // Returns -1 when no row comes back, so a failed count cannot pass for an empty table.
    qint64 rows()
    {
        Query q(db, "SELECT count(*) FROM t");
        return q.step() ? q.integer(0) : -1;
    }

    Sandbox sandbox;
    Database db;
};

TEST_F(SqliteTest, OnlyACommittedTransactionKeepsItsRows)
{
    const auto insert = [&](qint64 v) { Query(db, "INSERT INTO t VALUES (?1)").bind(1, v).step(); };
    {
        // Leaving the block without commit() makes the destructor roll back, so row 1 disappears.
        Transaction t(db, Transaction::Write);
        insert(1);
    }
    EXPECT_EQ(rows(), 0);
    // Here the destructor runs while the exception unwinds; it must roll back and let the
    // exception through.
    EXPECT_THROW(
        {
            Transaction t(db, Transaction::Write);
            insert(2);
            throw std::runtime_error("handler failed");
        },
        std::runtime_error);
    EXPECT_EQ(rows(), 0);
    // A transaction left open would make the next one fail to begin.
    EXPECT_FALSE(db.inTransaction());
    {
        Transaction t(db, Transaction::Write);
        insert(3);
        t.commit();
    }
    EXPECT_EQ(rows(), 1);
}

TEST_F(SqliteTest, ErrorsCarrySqlitesCodeAndTheConnectionCarriesOn)
{
    try {
        db.exec("INSERT INTO missing VALUES (1)");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code, SQLITE_ERROR);
        EXPECT_EQ(e.message, QStringLiteral("no such table: missing"));
    }
    // The failed statement must leave the connection usable.
    EXPECT_EQ(rows(), 0);
}

TEST_F(SqliteTest, AKeptStatementStartsEachRunWithoutTheLastRunsParameters)
{
    // Both passes use the same SQL text, but only the first binds ?1. The second must see NULL,
    // not the text left over from the first.
    for (int run = 0; run < 2; ++run) {
        Query q(db, "SELECT ?1 IS NULL, ?1");
        if (run == 0)
            q.bind(1, QStringLiteral("Привет\0мир"));
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.integer(0), run == 0 ? 0 : 1);
        if (run == 0) {
            EXPECT_EQ(q.text(1), QStringLiteral("Привет\0мир")) << "text keeps its length";
        }
    }
}

TEST(SqliteErrorTest, OnlyAForeignOrDamagedFileCountsAsDamage)
{
    struct Row {
        const char* label;
        int code;
        bool damage;
    };
    // SQLITE_CORRUPT_INDEX is an extended code, 779, whose low byte 11 is SQLITE_CORRUPT;
    // comparing whole numbers would miss it.
    const Row rows[] = {
        {"not a database", SQLITE_NOTADB, true},
        {"corrupt", SQLITE_CORRUPT, true},
        {"corrupt index", SQLITE_CORRUPT_INDEX, true},
        {"busy", SQLITE_BUSY, false},
        {"locked", SQLITE_LOCKED, false},
        {"read-only", SQLITE_READONLY, false},
        {"cannot open", SQLITE_CANTOPEN, false},
        {"disk full", SQLITE_FULL, false},
        {"input-output", SQLITE_IOERR_WRITE, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ((Error{row.code, {}}.isDamage()), row.damage) << row.label;
}

} // namespace
