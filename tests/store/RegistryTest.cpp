/*
 * Checks that keys and values written through Registry and the ini-style key classes come back
 * unchanged, and that the file on disk keeps the layout of a stored sample. Writes often go
 * through one Registry object and reads through a second, temporary one, so the data has to pass
 * through the store and not through state held by the writer. The layout checks go round the store
 * classes and read the schema with the SQLite C API as sorted lines of text. The sample file has
 * to be copied into the sandbox before the first Registry opens there, because opening makes a
 * store where none exists.
 */
#include "store/RegIniFile.h"
#include "store/Registry.h"
#include "store/StoreFile.h"
#include "store/VornKeys.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

using store::Registry;
using store::Value;

namespace {

namespace names = store::names;

// gtest builds a new fixture object for each test, so each one gets its own Sandbox, constructed
// before the test body opens a Registry.
class RegistryTest : public ::testing::Test {
protected:
    Sandbox sandbox;
};

TEST_F(RegistryTest, ValuesOfEveryTypeComeBackAsStored)
{
    // The rows sit at the edges of each type: a null string, both ends of the 32-bit range, and
    // binary data holding zero bytes. The explicit length 3 is needed because the literal starts
    // with a zero byte; measured as a C string it would be empty.
    const Value values[] = {
        Value::string(QStringLiteral("Привет, \"мир\" \\ C:\\x")),
        Value::string(QString()),
        Value::string(QStringLiteral("%PATH%;x"), store::REG_EXPAND_SZ),
        Value::dword(0),
        Value::dword(0xffffffffu),
        Value::binary(QByteArray("\x00\xff\x00", 3)),
        Value::binary(QByteArray()),
    };
    Registry registry;
    ASSERT_TRUE(registry.createKey(QStringLiteral("Software\\T")));
    for (const Value& v : values) {
        // All rows go to the same value name, so after the first pass each write also replaces a
        // value, often one of another type, such as a dword over a string.
        ASSERT_TRUE(registry.setValue(QStringLiteral("Software\\T"), QStringLiteral("v"), v));
        EXPECT_EQ(Registry().value(QStringLiteral("Software\\T"), QStringLiteral("v")), v);
    }
}

TEST_F(RegistryTest, TreeOperations)
{
    Registry registry;
    EXPECT_FALSE(registry.setValue(QStringLiteral("Software\\Missing"), QStringLiteral("v"), Value::dword(1)))
        << "setting a value never creates its key";
    // The refused write must not leave the key behind as a side effect.
    EXPECT_FALSE(registry.keyExists(QStringLiteral("Software\\Missing")));

    // Leading, doubled and trailing separators are dropped, so this path names Software\A\B\C, and
    // the missing parents are made on the way.
    ASSERT_TRUE(registry.createKey(QStringLiteral("\\Software\\\\A\\B\\C\\")));
    // The lower-case a must find the existing A, which puts b2 beside B. If case counted here, a
    // second key would appear and the listing below would lack b2.
    ASSERT_TRUE(registry.createKey(QStringLiteral("Software\\a\\b2")));
    ASSERT_TRUE(registry.createKey(QStringLiteral("Software\\Sibling")));
    // Gives each level of the branch a value, so that deleting the top key later has something to
    // remove at every depth.
    for (const char* key : {"Software\\A", "Software\\A\\B", "Software\\A\\B\\C"})
        registry.setValue(QString::fromLatin1(key), QStringLiteral("v"), Value::string(QString::fromLatin1(key)));
    // z is written before y on purpose: the stored order is v, z, y while the sorted order is v,
    // y, z, so index 1 tells the two apart.
    registry.setValue(QStringLiteral("Software\\A"), QStringLiteral("z"), Value::dword(2));
    registry.setValue(QStringLiteral("Software\\A"), QStringLiteral("y"), Value::dword(3));

    // The lookup ignores case, but the path that comes back has the spelling used when the key was
    // made.
    const auto listing = registry.list(QStringLiteral("software\\a"));
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->path, QStringLiteral("Software\\A"));
    // Just the direct children are listed: C, one level further down, is absent.
    EXPECT_EQ(listing->subkeys, (QStringList{QStringLiteral("B"), QStringLiteral("b2")}));
    // A fatal check, because index 1 is read on the next line.
    ASSERT_EQ(listing->values.size(), 3);
    EXPECT_EQ(listing->values[1].name, QStringLiteral("z")) << "values keep the order they were first written in";

    // The value was stored as z, so the name is matched without regard to case. The result says
    // whether something was removed, which is why the same call fails the second time.
    EXPECT_TRUE(registry.deleteValue(QStringLiteral("Software\\A"), QStringLiteral("Z")));
    EXPECT_FALSE(registry.deleteValue(QStringLiteral("Software\\A"), QStringLiteral("Z")));
    EXPECT_FALSE(registry.value(QStringLiteral("Software\\A"), QStringLiteral("z")));

    // Deleting a key takes its whole branch along, while Software\Sibling under the same parent
    // has to survive.
    EXPECT_TRUE(registry.deleteKey(QStringLiteral("SOFTWARE\\A")));
    EXPECT_FALSE(registry.keyExists(QStringLiteral("Software\\A")));
    EXPECT_FALSE(registry.keyExists(QStringLiteral("Software\\A\\B\\C")));
    EXPECT_TRUE(registry.keyExists(QStringLiteral("Software\\Sibling")));
    EXPECT_FALSE(registry.deleteKey(QStringLiteral("Software\\A")));
    // An empty path names the root key.
    EXPECT_FALSE(registry.deleteKey(QString())) << "the root stays";

    // A key made again after its deletion starts empty.
    registry.createKey(QStringLiteral("Software\\A\\B"));
    EXPECT_TRUE(registry.list(QStringLiteral("Software\\A\\B"))->values.isEmpty());
}

TEST_F(RegistryTest, HostileNamesAreStoredAsText)
{
    // The quote and bracket would end a string literal if the name were pasted into SQL text. It
    // serves as key name, value name and data, so all three have to reach SQLite as plain text. It
    // has no backslash and so stays a single path component.
    const QString name = QStringLiteral("x'); DROP TABLE keys; --");
    Registry registry;
    ASSERT_TRUE(registry.createKey(QStringLiteral("Software\\") + name));
    ASSERT_TRUE(registry.setValue(QStringLiteral("Software\\") + name, name, Value::string(name)));
    EXPECT_EQ(Registry().value(QStringLiteral("Software\\") + name, name), Value::string(name));
}

// A store file as the first version wrote it, with the program's values and one of each type.
const QString kFirstVersionStore = QStringLiteral(VORN_SOURCE_DIR "/tests/store/data/registry-1.db");

// The file's layout: its tables and indexes, its mark and its version.
QStringList layout(const QString& file)
{
    QStringList out;
    sqlite3* db = nullptr;
    // Opened read-only, so looking at the layout can neither create nor alter the file. If the
    // open fails the list stays empty, which a caller has to tell apart from a real layout.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* q = nullptr;
        // Indexes that SQLite makes by itself have a NULL sql column, and joining NULL to text
        // gives NULL, so ifnull keeps their lines. ORDER BY 1 sorts the whole union, so the order
        // in which tables were created does not affect the comparison.
        sqlite3_prepare_v2(db,
                           "SELECT type || ' ' || name || ': ' || ifnull(sql, '') FROM sqlite_schema "
                           "UNION ALL SELECT 'application_id ' || application_id FROM pragma_application_id "
                           "UNION ALL SELECT 'user_version ' || user_version FROM pragma_user_version ORDER BY 1",
                           -1, &q, nullptr);
        // q stays null when the statement cannot be prepared; the loop is then skipped, and
        // finalizing a null statement does nothing.
        while (q && sqlite3_step(q) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
        sqlite3_finalize(q);
    }
    // SQLite normally hands back a handle even when opening fails, so the close stands outside the
    // success branch. Closing null is harmless.
    sqlite3_close(db);
    return out;
}

TEST_F(RegistryTest, AStoreWrittenByTheFirstVersionReadsAndWrites)
{
    QStringList reports;
    // A report would mean that the old file was set aside and replaced by a fresh store, so the
    // list has to be empty at the end.
    store::setRecoveryListener([&](const QString& kept) { reports << kept; });
    // QFile::copy makes no folders and refuses to replace an existing file, so the folder comes
    // first and no store may have been opened here yet.
    QDir().mkpath(QFileInfo(sandbox.storeFile()).path());
    ASSERT_TRUE(QFile::copy(kFirstVersionStore, sandbox.storeFile()));
    // QFile::copy carries the permissions over as well, so a sample checked out read-only would
    // give a store that refuses the writes below.
    QFile::setPermissions(sandbox.storeFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const QString slotKey = names::productPath + QLatin1Char('\\') + names::slotSection;
    const QString games = names::productPath + QLatin1Char('\\') + names::gamesSection;
    // Spelled in a different case from the file, which has Software\Other Maker\Mixed Case, so
    // these rows also test the lookup in old data.
    const QString other = QStringLiteral("software\\OTHER MAKER\\mixed case");
    struct Row {
        QString key, name;
        Value value;
    };
    // The caption of slot 2 is stored as an empty string and must be found as such, not reported
    // as absent. The last row reads the value whose name is empty.
    const Row rows[] = {
        {names::productPath, names::flag, Value::string(QStringLiteral("1"))},
        {slotKey, names::slotCaption(1), Value::string(QStringLiteral("Плеер"))},
        {slotKey, names::slotPath(1), Value::string(QStringLiteral("/usr/bin/vlc"))},
        {slotKey, names::slotCaption(2), Value::string(QString())},
        {slotKey, names::slotPath(2), Value::string(QStringLiteral("C:\\Program Files\\ICQ\\Icq.exe"))},
        {games, names::gamesPicture(0), Value::string(QStringLiteral("skins\\normal\\clear.bmp"))},
        {games, names::gamesPictureSwitch(0), Value::string(QStringLiteral("1"))},
        {other, QStringLiteral("EXPAND"), Value::string(QStringLiteral("%HOME%\\bin"), store::REG_EXPAND_SZ)},
        {other, QStringLiteral("number"), Value::dword(0xdeadbeef)},
        {other, QStringLiteral("Bytes"), Value::binary(QByteArray("\x00\xff\x10", 3))},
        {other, QString(), Value::string(QStringLiteral("default value"))},
    };
    {
        // The block closes this handle before the program's own key classes open the store.
        Registry registry;
        for (const Row& row : rows)
            EXPECT_EQ(registry.value(row.key, row.name), row.value) << row.key.toStdString() << " " << row.name.toStdString();
        EXPECT_EQ(registry.list(names::productPath)->subkeys, (QStringList{names::slotSection, names::gamesSection}));
        EXPECT_EQ(registry.list(QStringLiteral("Software\\Other Maker"))->subkeys, QStringList{QStringLiteral("Mixed Case")})
            << "a key deleted with its subkeys stays deleted";
    }
    // The program's own routes, then a write of each kind of key: an old value, a new value, a new section.
    EXPECT_EQ(store::MakerKey().ReadString(names::flagSection, names::flag, QStringLiteral("0")), QStringLiteral("1"));
    // The sample has no caption for slot 3, so the reader's fallback comes back.
    EXPECT_EQ(store::ProductKey().ReadString(names::slotSection, names::slotCaption(3), names::noCaption), names::noCaption);
    {
        // Unlike Registry::setValue, WriteString makes a missing section, as the write to New
        // shows. The block ends this object, so the reads below go through another one.
        store::ProductKey reg;
        reg.WriteString(names::slotSection, names::slotPath(1), QStringLiteral("/usr/bin/mpv"));
        reg.WriteString(names::slotSection, names::slotCaption(3), QStringLiteral("Третий"));
        reg.WriteString(QStringLiteral("New"), QStringLiteral("x"), QStringLiteral("y"));
    }
    store::ProductKey reg;
    EXPECT_EQ(reg.ReadString(names::slotSection, names::slotPath(1), QString()), QStringLiteral("/usr/bin/mpv"));
    EXPECT_EQ(reg.ReadString(names::slotSection, names::slotCaption(3), QString()), QStringLiteral("Третий"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("New"), QStringLiteral("x"), QString()), QStringLiteral("y"));
    EXPECT_TRUE(reports.isEmpty()) << "the old file was taken for damaged";
    store::setRecoveryListener({});
}

// Files written by every earlier version stay readable: a change of this layout needs a
// migration of the old files, tested on a fixture of each earlier layout.
TEST_F(RegistryTest, AFreshStoreHasTheLayoutOfTheFirstVersion)
{
    // Without the check for an empty list, a sample that could not be opened would compare equal
    // to a store that could not be opened either.
    const QStringList first = layout(kFirstVersionStore);
    ASSERT_FALSE(first.isEmpty());
    // Opening alone must create the complete layout. The temporary Registry is gone at the end of
    // this statement, before the file is read.
    ASSERT_TRUE(Registry().isOpen());
    EXPECT_EQ(layout(sandbox.storeFile()), first);
}

} // namespace
