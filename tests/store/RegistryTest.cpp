/*
 * Checks the settings store through its own calls and through the SQLite file below them. Round
 * trips write with one Registry and read with another, so that a value has to pass through the
 * file in the sandbox. A stored file of the first layout is copied there, read, written and set
 * against the tables of a new store. For damage, the bytes of a sound store are saved, its key
 * index is patched, and one walk of the key tree runs over each such copy, while the recovery
 * listener collects the names of files kept aside.
 */
#include "store/RegIniFile.h"
#include "store/Registry.h"
#include "store/StoreFile.h"
#include "store/VornKeys.h"
#include "tests/support/Sandbox.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <vector>

using store::Registry;
using store::Value;

namespace {

namespace names = store::names;

class RegistryTest : public ::testing::Test {
protected:
    Sandbox sandbox;
};

TEST_F(RegistryTest, ValuesOfEveryTypeComeBackAsStored)
{
    // The edges of each type: quotes, backslashes and non-ASCII text, an empty string, 0 and the
    // largest 32-bit number, and bytes with a NUL in front. The length 3 is needed there, since
    // QByteArray would otherwise stop at the first NUL and hold nothing.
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
        ASSERT_TRUE(registry.setValue(QStringLiteral("Software\\T"), QStringLiteral("v"), v));
        // A second Registry does the reading, so an answer held only in the writer's object would
        // not pass.
        EXPECT_EQ(Registry().value(QStringLiteral("Software\\T"), QStringLiteral("v")), v);
    }
}

TEST_F(RegistryTest, TreeOperations)
{
    Registry registry;
    EXPECT_FALSE(registry.setValue(QStringLiteral("Software\\Missing"), QStringLiteral("v"), Value::dword(1)))
        << "setting a value never creates its key";
    EXPECT_FALSE(registry.keyExists(QStringLiteral("Software\\Missing")));

    // Leading, doubled and trailing backslashes count for nothing: this makes Software\A\B\C, with
    // the keys on the way.
    ASSERT_TRUE(registry.createKey(QStringLiteral("\\Software\\\\A\\B\\C\\")));
    // Names match without regard to case, so a finds the A made above and b2 becomes its second
    // subkey; A keeps its first spelling.
    ASSERT_TRUE(registry.createKey(QStringLiteral("Software\\a\\b2")));
    ASSERT_TRUE(registry.createKey(QStringLiteral("Software\\Sibling")));
    for (const char* key : {"Software\\A", "Software\\A\\B", "Software\\A\\B\\C"})
        registry.setValue(QString::fromLatin1(key), QStringLiteral("v"), Value::string(QString::fromLatin1(key)));
    // z goes in before y, so that the order of writing and the order of the alphabet differ: the
    // list has to be v, z, y.
    registry.setValue(QStringLiteral("Software\\A"), QStringLiteral("z"), Value::dword(2));
    registry.setValue(QStringLiteral("Software\\A"), QStringLiteral("y"), Value::dword(3));

    const auto listing = registry.list(QStringLiteral("software\\a"));
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->path, QStringLiteral("Software\\A"));
    EXPECT_EQ(listing->subkeys, (QStringList{QStringLiteral("B"), QStringLiteral("b2")}));
    ASSERT_EQ(listing->values.size(), 3);
    EXPECT_EQ(listing->values[1].name, QStringLiteral("z")) << "values keep the order they were first written in";

    // Value names ignore case as well, so Z removes z; the second call finds nothing left and says
    // so with false.
    EXPECT_TRUE(registry.deleteValue(QStringLiteral("Software\\A"), QStringLiteral("Z")));
    EXPECT_FALSE(registry.deleteValue(QStringLiteral("Software\\A"), QStringLiteral("Z")));
    EXPECT_FALSE(registry.value(QStringLiteral("Software\\A"), QStringLiteral("z")));

    EXPECT_TRUE(registry.deleteKey(QStringLiteral("SOFTWARE\\A")));
    EXPECT_FALSE(registry.keyExists(QStringLiteral("Software\\A")));
    EXPECT_FALSE(registry.keyExists(QStringLiteral("Software\\A\\B\\C")));
    EXPECT_TRUE(registry.keyExists(QStringLiteral("Software\\Sibling")));
    EXPECT_FALSE(registry.deleteKey(QStringLiteral("Software\\A")));
    EXPECT_FALSE(registry.deleteKey(QString())) << "the root stays";

    // A key made again after its deletion starts empty.
    registry.createKey(QStringLiteral("Software\\A\\B"));
    EXPECT_TRUE(registry.list(QStringLiteral("Software\\A\\B"))->values.isEmpty());
}

TEST_F(RegistryTest, HostileNamesAreStoredAsText)
{
    // In SQL this text closes a quoted string, ends a statement and opens a comment. It serves as
    // key name, value name and data at once, so all three have to reach SQLite as plain data.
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
    // Stays empty when the file cannot be opened or the query cannot be prepared, so a caller has
    // to check for that before it compares two layouts.
    QStringList out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* q = nullptr;
        // An index that SQLite makes for a constraint has no SQL text, and joining NULL to a
        // string gives NULL for the whole row, hence the ifnull. The sorting makes the order in
        // which tables were made irrelevant.
        sqlite3_prepare_v2(db,
                           "SELECT type || ' ' || name || ': ' || ifnull(sql, '') FROM sqlite_schema "
                           "UNION ALL SELECT 'application_id ' || application_id FROM pragma_application_id "
                           "UNION ALL SELECT 'user_version ' || user_version FROM pragma_user_version ORDER BY 1",
                           -1, &q, nullptr);
        while (q && sqlite3_step(q) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return out;
}

TEST_F(RegistryTest, AStoreWrittenByTheFirstVersionReadsAndWrites)
{
    QStringList reports;
    store::setRecoveryListener([&](const QString& kept) { reports << kept; });
    QDir().mkpath(QFileInfo(sandbox.storeFile()).path());
    ASSERT_TRUE(QFile::copy(kFirstVersionStore, sandbox.storeFile()));
    // The copy takes over the permissions of its source, so a source tree that is read-only would
    // otherwise give a store that refuses the writes below.
    QFile::setPermissions(sandbox.storeFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const QString slotKey = names::productPath + QLatin1Char('\\') + names::slotSection;
    const QString games = names::productPath + QLatin1Char('\\') + names::gamesSection;
    const QString other = QStringLiteral("software\\OTHER MAKER\\mixed case");
    struct Row {
        QString key, name;
        Value value;
    };
    // The last row, with a null name, is the key's default value. Slot 2 has an empty caption,
    // which must come back as an empty string and not as a missing value.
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
        Registry registry;
        for (const Row& row : rows)
            EXPECT_EQ(registry.value(row.key, row.name), row.value) << row.key.toStdString() << " " << row.name.toStdString();
        EXPECT_EQ(registry.list(names::productPath)->subkeys, (QStringList{names::slotSection, names::gamesSection}));
        EXPECT_EQ(registry.list(QStringLiteral("Software\\Other Maker"))->subkeys, QStringList{QStringLiteral("Mixed Case")})
            << "a key deleted with its subkeys stays deleted";
    }
    // The program's own routes, then a write of each kind of key: an old value, a new value, a new section.
    EXPECT_EQ(store::MakerKey().ReadString(names::flagSection, names::flag, QStringLiteral("0")), QStringLiteral("1"));
    EXPECT_EQ(store::ProductKey().ReadString(names::slotSection, names::slotCaption(3), names::noCaption), names::noCaption);
    {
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
    // The listener refers to the local list, so it has to be taken off before the list goes.
    store::setRecoveryListener({});
}

// Files written by every earlier version stay readable: a change of this layout needs a
// migration of the old files, tested on a fixture of each earlier layout.
TEST_F(RegistryTest, AFreshStoreHasTheLayoutOfTheFirstVersion)
{
    const QStringList first = layout(kFirstVersionStore);
    // layout gives an empty list for a file it cannot read, and two empty lists would count as
    // equal.
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(Registry().isOpen());
    EXPECT_EQ(layout(sandbox.storeFile()), first);
}

// An entry of the store's key index: the key named key listed as the subkey fold of parent.
struct IndexEntry {
    // parent and key are names as the keys table spells them, found by name alone whatever their
    // place in the tree. fold is written as given, so it has to be in the form a lookup uses, such
    // as deep for Deep.
    const char* parent;
    const char* fold;
    const char* key;
};

// Lists keys in a store's key index where their own rows do not put them, as a damaged index
// may. The index is made anew, with the extra entries, as a table without rowids in a file of its
// own (such a table is kept as an index is: records of parent, fold and id in their order), and
// its one page takes the place of the store's. Such a table holds no empty parent, so the root's
// own entry, which no walk uses, is left out. False when that cannot be done.
bool listInKeyIndex(const QString& file, const std::vector<IndexEntry>& extra)
{
    struct Entry {
        qint64 parent;
        QByteArray fold;
        qint64 key;
    };
    std::vector<Entry> entries;
    qint64 indexPage = 0;
    qint64 pageSize = 0;
    // Runs one statement and hands each result row to the callback. When the statement cannot be
    // prepared the callback is not called, so an indexPage or tablePage that was not found stays 0
    // and the checks at the end turn that into false.
    const auto each = [](sqlite3* db, const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
        while (q && sqlite3_step(q) == SQLITE_ROW)
            row(q);
        sqlite3_finalize(q);
    };
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // Keyed by name alone: of two keys with the same name the later row would win, so the names
    // used in extra must occur once in the store.
    QHash<QByteArray, qint64> ids;
    each(db, "SELECT parent, fold, id, name FROM keys WHERE parent IS NOT NULL", [&](sqlite3_stmt* q) {
        entries.push_back({sqlite3_column_int64(q, 0), reinterpret_cast<const char*>(sqlite3_column_text(q, 1)), sqlite3_column_int64(q, 2)});
        ids.insert(reinterpret_cast<const char*>(sqlite3_column_text(q, 3)), sqlite3_column_int64(q, 2));
    });
    // SQLite gives this name to the index behind the first UNIQUE or PRIMARY KEY constraint of the
    // table keys. The schema row tells the page its tree starts on.
    each(db, "SELECT rootpage FROM sqlite_schema WHERE name = 'sqlite_autoindex_keys_1'", [&](sqlite3_stmt* q) { indexPage = sqlite3_column_int64(q, 0); });
    each(db, "PRAGMA page_size", [&](sqlite3_stmt* q) { pageSize = sqlite3_column_int64(q, 0); });
    sqlite3_close(db);
    for (const IndexEntry& e : extra) {
        if (!ids.contains(e.parent) || !ids.contains(e.key))
            return false;
        // Added to the sound entries, not put in place of one: Deep listed below Deep is still
        // listed below Other.
        entries.push_back({ids.value(e.parent), e.fold, ids.value(e.key)});
    }

    const QString made = file + QStringLiteral(".index");
    QFile::remove(made);
    if (sqlite3_open(QFile::encodeName(made).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // The page size has to be set before the first table is made, and it has to equal the store's,
    // or the page would not fit into its place.
    sqlite3_exec(db, ("PRAGMA page_size = " + QByteArray::number(pageSize)).constData(), nullptr, nullptr, nullptr);
    // With id in the primary key, two records with the same parent and fold can stand side by side
    // when an extra entry repeats a sound one's place.
    sqlite3_exec(db, "CREATE TABLE ix (parent INTEGER, fold TEXT, id INTEGER, PRIMARY KEY (parent, fold, id)) WITHOUT ROWID", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ix VALUES (?1, ?2, ?3)", -1, &insert, nullptr);
    for (const Entry& e : entries) {
        sqlite3_bind_int64(insert, 1, e.parent);
        sqlite3_bind_text(insert, 2, e.fold.constData(), int(e.fold.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, e.key);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    qint64 tablePage = 0;
    each(db, "SELECT rootpage FROM sqlite_schema WHERE name = 'ix'", [&](sqlite3_stmt* q) { tablePage = sqlite3_column_int64(q, 0); });
    sqlite3_close(db);
    // Pages are counted from 1, so page 2 of a file with 4096-byte pages starts at byte 4096.
    // Without a table tablePage is 0, the slice is empty and its size fails the check below.
    const QByteArray page = fileBytes(made).mid((tablePage - 1) * pageSize, pageSize);
    QFile::remove(made);
    // 0x0a: a leaf page of an index, so the whole index is on that one page.
    if (indexPage < 2 || page.size() != pageSize || page[0] != 0x0a)
        return false;
    QFile out(file);
    // ReadWrite keeps the rest of the file; WriteOnly alone would empty it first. Only this one
    // page changes, so the rows of the keys table still hold the true parents.
    return out.open(QIODevice::ReadWrite) && out.seek((indexPage - 1) * pageSize) && out.write(page) == pageSize;
}

// A damaged index can make a key its own subkey, or put one key below two. Every walk of the key
// tree that meets it ends and takes it for damage: a look fails, a writing conversation keeps
// the file aside and goes on with a fresh one. A walk that does not reach it is not disturbed.
TEST_F(RegistryTest, AKeyTreeThatGoesRoundIsDamageWhereverAWalkMeetsIt)
{
    const QString slotKey = names::productPath + QLatin1Char('\\') + names::slotSection;
    {
        Registry registry;
        ASSERT_TRUE(registry.createKey(slotKey));
        ASSERT_TRUE(registry.setValue(slotKey, names::slotPath(1), Value::string(QStringLiteral("/usr/bin/player"))));
        ASSERT_TRUE(registry.createKey(QStringLiteral("Software\\Other\\Deep")));
        ASSERT_TRUE(registry.setValue(QStringLiteral("Software\\Other\\Deep"), QStringLiteral("v"), Value::dword(1)));
    }
    const QByteArray sound = fileBytes(sandbox.storeFile());

    // The values index walkNames, so both lists have to keep the same order.
    enum Walk { Export, DeleteSoftware, Merge, ProgramRead };
    const char* const walkNames[] = {"export", "deleting Software", "an import's merge", "the program's read of a slot"};
    struct Row {
        const char* label;
        IndexEntry entry;
        std::vector<Walk> meets;
    };
    // What a walk meets depends on where it goes. Deep listed below both Software and Other is
    // reached twice from Software or the root, but once from Other, where the merge deletes. The
    // program's read goes down from Software to the slots and does not enter Other, so only the
    // entry below the maker's key touches it.
    const Row rows[] = {
        {"a key listed as its own subkey", {"Deep", "deep", "Deep"}, {Export, DeleteSoftware, Merge}},
        {"two keys listed below each other", {"Deep", "other", "Other"}, {Export, DeleteSoftware, Merge}},
        {"a key listed below two keys", {"Software", "deep", "Deep"}, {Export, DeleteSoftware}},
        {"the route back to the software key", {"Tarvek Olmund", "vorn", "Software"}, {Export, DeleteSoftware, Merge, ProgramRead}},
    };
    QStringList kept;
    store::setRecoveryListener([&](const QString& keptAs) { kept << keptAs; });
    for (const Row& row : rows) {
        for (const Walk walk : {Export, DeleteSoftware, Merge, ProgramRead}) {
            SCOPED_TRACE(std::string(row.label) + ", " + walkNames[walk]);
            const bool meets = std::find(row.meets.begin(), row.meets.end(), walk) != row.meets.end();
            QDir(QFileInfo(sandbox.storeFile()).path()).removeRecursively();
            sandbox.writeFile(QStringLiteral("config/vorn/registry.db"), sound);
            ASSERT_TRUE(listInKeyIndex(sandbox.storeFile(), {row.entry}));
            const QByteArray damaged = fileBytes(sandbox.storeFile());
            kept.clear();
            // Held until the end of the iteration, with a limit of 60 seconds, since a walk that
            // went round for ever would not come back by itself.
            const Watchdog bound(std::string(row.label) + ", " + walkNames[walk], std::chrono::seconds(60));
            switch (walk) {
            case Export: {
                Registry looks(Registry::ReadOnly);
                const auto tree = looks.tree(QString());
                EXPECT_EQ(tree.has_value(), !meets);
                if (meets) {
                    EXPECT_EQ(looks.lastError(), QStringLiteral("a key of the settings store lies below itself"));
                }
                EXPECT_EQ(fileBytes(sandbox.storeFile()), damaged) << "a look changes nothing";
                break;
            }
            case DeleteSoftware:
                // In the fresh file there is nothing to delete.
                EXPECT_EQ(Registry().deleteKey(QStringLiteral("Software")), !meets);
                break;
            case Merge: {
                // The result is the same with and without damage: Other is gone, whether deleted
                // or never made in the fresh file, and the flag is 1.
                const QList<store::Edit> edits = {
                    {store::Edit::DeleteKey, QStringLiteral("Software\\Other"), {}, {}},
                    {store::Edit::SetValue, names::productPath, names::flag, Value::string(QStringLiteral("1"))},
                };
                Registry registry;
                EXPECT_TRUE(registry.apply(edits)) << registry.lastError().toStdString();
                EXPECT_EQ(registry.value(names::productPath, names::flag), Value::string(QStringLiteral("1")));
                EXPECT_FALSE(registry.keyExists(QStringLiteral("Software\\Other")));
                break;
            }
            case ProgramRead:
                // The slot's path was only in the damaged file, so after a recovery the fresh
                // store has no answer and the caller's default comes back.
                EXPECT_EQ(store::ProductKey().ReadString(names::slotSection, names::slotPath(1), QStringLiteral("default")),
                          meets ? QStringLiteral("default") : QStringLiteral("/usr/bin/player"));
                break;
            }
            // The export opens read-only, so it reports the damage but moves nothing; the three
            // other walks open for writing.
            if (walk == Export) {
                EXPECT_TRUE(kept.isEmpty());
            } else {
                ASSERT_EQ(kept.size(), meets ? 1 : 0) << kept.join(QLatin1Char(' ')).toStdString();
                if (meets) {
                    EXPECT_EQ(fileBytes(kept[0]), damaged) << "the damaged file is kept byte for byte";
                }
            }
        }
    }
    store::setRecoveryListener({});
}

} // namespace
