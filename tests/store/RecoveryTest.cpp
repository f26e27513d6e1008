/*
 * Opens the store over files that are not a usable store and checks what becomes of them: the old
 * bytes stay in the folder under a new name, a fresh store takes their place, and the read or
 * write that met the damage still completes. Each test plants bytes at the store's path in the
 * fixture's Sandbox, goes through TRegIniFile, Registry or child processes, then compares the kept
 * file with what was planted. Recoveries in this process arrive in reports through the recovery
 * listener, while damagedNames() reads the result from the folder.
 */
#include "store/RegIniFile.h"
#include "store/Registry.h"
#include "store/VornKeys.h"
#include "tests/support/Sandbox.h"
#include "StoreTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <sqlite3.h>

using store::Registry;
using store::TRegIniFile;
using store::Value;

namespace {

namespace names = store::names;

const QString kProduct = names::productPath;

// A fixed seed gives the same bytes in every run, so a failure can be repeated.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store::setRecoveryListener([this](const QString& kept) { reports << kept; });
    }
    // The listener captured this, so it has to be removed before the fixture is destroyed.
    void TearDown() override { store::setRecoveryListener({}); }

    // A real store big enough that its keys spread over many pages.
    QByteArray realStore()
    {
        // 200 keys with 60 filler characters in the name and 40 in the value make over 20,000
        // characters, far beyond the cuts at 6000 and 4096 bytes used below.
        Registry registry;
        for (int i = 0; i < 200; ++i) {
            const QString key = QStringLiteral("Software\\Key %1 %2").arg(i).arg(QString(60, QLatin1Char('k')));
            registry.createKey(key);
            registry.setValue(key, QStringLiteral("v"), Value::string(QString(40, QLatin1Char('d'))));
        }
        return fileBytes(sandbox.storeFile());
    }

    // The pattern also matches a kept journal, whose name is the kept file's name plus -journal,
    // so a count of 1 means one database and no journal.
    QStringList damagedNames() const
    {
        return QDir(QFileInfo(sandbox.storeFile()).path()).entryList({QStringLiteral("registry.db.damaged-*")}, QDir::Files);
    }

    Sandbox sandbox;
    QStringList reports;
};

// The panel's own conversation: a read, then a write, on whatever the file holds.
void readAndWriteTheFlag(QString* read)
{
    TRegIniFile reg(names::softwareKey);
    reg.OpenKey(names::makerKey, true);
    *read = reg.ReadString(names::flagSection, names::flag, QStringLiteral("default"));
    reg.WriteString(names::flagSection, names::flag, QStringLiteral("1"));
}

TEST_F(RecoveryTest, DamagedFileIsKeptAsideUntouchedAndAFreshStoreTakesOver)
{
    // make is a function because some rows build their bytes at the store's own path, so it must
    // run after the folder was emptied for that row.
    struct Row {
        const char* label;
        std::function<QByteArray()> make;
    };
    const Row rows[] = {
        {"random bytes", [] { return randomBytes(8192, 7); }},
        {"a text file", [] { return QByteArray("main=1\n"); }},
        {"a store cut short", [this] { return realStore().left(6000); }},
        // Page 1 stays whole, so the damage is met only when a key is looked up.
        {"a store with garbage pages", [this] { QByteArray b = realStore(); return b.left(4096) + randomBytes(b.size() - 4096, 9); }},
        {"another program's database", [this] {
             // This is a valid SQLite file, so only its contents can show that it is not a store.
             sqlite3* db = nullptr;
             sqlite3_open(QFile::encodeName(sandbox.storeFile()).constData(), &db);
             sqlite3_exec(db, "CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('mine')", nullptr, nullptr, nullptr);
             sqlite3_close(db);
             return fileBytes(sandbox.storeFile());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Files kept for the previous row would spoil the count at the end. The folder is made
        // again because SQLite creates a missing file but not a missing folder.
        QDir(QFileInfo(sandbox.storeFile()).path()).removeRecursively();
        QDir().mkpath(QFileInfo(sandbox.storeFile()).path());
        reports.clear();
        const QByteArray damaged = row.make();
        sandbox.writeFile(QStringLiteral("config/vorn/registry.db"), damaged);

        QString read;
        readAndWriteTheFlag(&read);
        EXPECT_EQ(read, QStringLiteral("default"));

        ASSERT_EQ(reports.size(), 1);
        const QRegularExpression name(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(sandbox.storeFile()) + QStringLiteral("\\.damaged-\\d{8}-\\d{6}")));
        EXPECT_TRUE(name.match(reports[0]).hasMatch()) << reports[0].toStdString();
        EXPECT_EQ(fileBytes(reports[0]), damaged) << "the damaged file is kept byte for byte";

        // The write went to the fresh store, and later conversations use it without further reports.
        EXPECT_EQ(Registry().value(kProduct, names::flag), Value::string(QStringLiteral("1")));
        // The same call now finds the 1 it wrote the first time instead of the default; a second
        // recovery would raise both counts.
        readAndWriteTheFlag(&read);
        EXPECT_EQ(read, QStringLiteral("1"));
        EXPECT_EQ(reports.size(), 1);
        EXPECT_EQ(damagedNames().size(), 1);
    }
}

TEST_F(RecoveryTest, KeptNameNeverReplacesAnExistingFileAndJournalGoesAlong)
{
    // Take the names of this second and the next few, so the store must count on.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    for (int s = 0; s < 3; ++s) {
        const QString stamp = now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const QString relative = QStringLiteral("config/vorn/registry.db.damaged-") + stamp;
        taken << sandbox.writeFile(relative, "older " + sandbox.path(relative).toUtf8());
    }
    const QByteArray damaged = randomBytes(3000, 11);
    const QByteArray journal = randomBytes(700, 12);
    sandbox.writeFile(QStringLiteral("config/vorn/registry.db"), damaged);
    sandbox.writeFile(QStringLiteral("config/vorn/registry.db-journal"), journal);

    EXPECT_TRUE(Registry().createKey(kProduct));

    ASSERT_EQ(reports.size(), 1);
    EXPECT_FALSE(taken.contains(reports[0]));
    EXPECT_EQ(fileBytes(reports[0]), damaged);
    // SQLite looks for a rollback journal under the database name plus -journal, so both files
    // must be renamed alike to stay a pair.
    EXPECT_EQ(fileBytes(reports[0] + QStringLiteral("-journal")), journal);
    for (const QString& older : taken)
        EXPECT_EQ(fileBytes(older), "older " + older.toUtf8());
    EXPECT_TRUE(Registry().keyExists(kProduct));
}

TEST_F(RecoveryTest, DamageFoundBySeveralRunningCopiesIsKeptOnce)
{
    const QByteArray damaged = randomBytes(5000, 21);
    sandbox.writeFile(QStringLiteral("config/vorn/registry.db"), damaged);
    QList<QProcess*> copies;
    for (int i = 0; i < 6; ++i)
        copies << startVornReg({QStringLiteral("add"), QStringLiteral("HKCU\\") + kProduct, QStringLiteral("/v"),
                                QStringLiteral("copy%1").arg(i), QStringLiteral("/d"), QStringLiteral("x"), QStringLiteral("/f")});
    // The copies are all started before the first wait, so their recoveries can overlap. They
    // report inside their own processes, which is why the folder is checked here and not reports.
    for (QProcess* p : copies) {
        ASSERT_TRUE(p->waitForFinished(30000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        delete p;
    }
    const QStringList kept = damagedNames();
    ASSERT_EQ(kept.size(), 1) << kept.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(fileBytes(QFileInfo(sandbox.storeFile()).path() + QLatin1Char('/') + kept[0]), damaged);
    const auto listing = Registry().list(kProduct);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->values.size(), 6) << "no copy's write was lost to another copy's recovery";
}

} // namespace
