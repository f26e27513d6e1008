/*
 * Puts the store's file through hard conditions and checks both what callers see and what stays on
 * disk: damage, several writers at once, killed writers, unusable paths, a held lock, and file
 * modes. The fixture sets a recovery listener that gathers in reports the names of files kept
 * aside, so a test can tell a recovery from a plain error. Environment variables steer the path,
 * which the store works out at each open and child processes inherit. Tests that change state of
 * the whole process, such as the busy wait, the memory store or the umask, put it back for the
 * tests after them.
 */
#include "store/RegIniFile.h"
#include "store/Registry.h"
#include "store/StoreFile.h"
#include "store/VornKeys.h"
#include "tests/support/Sandbox.h"
#include "tests/support/StoreFiles.h"
#include "StoreTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using store::Registry;
using store::TRegIniFile;
using store::Value;

namespace {

namespace names = store::names;

const QString kProduct = names::productPath;

// The same size and seed give the same bytes at each run, so a failure can be repeated.
// bounded(256) yields 0 to 255, the full range of a byte.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

class StoreFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store::setRecoveryListener([this](const QString& kept) { reports << kept; });
    }
    // GoogleTest runs this after a failed ASSERT too, so the listener, which holds a pointer to
    // the fixture, is gone before the fixture is.
    void TearDown() override { store::setRecoveryListener({}); }

    // A real store big enough that its keys spread over many pages.
    QByteArray realStore()
    {
        Registry registry;
        // 200 names and values of 60 and 40 letters make at least 20000 bytes, well past the 4096
        // and 6000 at which the damage test cuts the file.
        for (int i = 0; i < 200; ++i) {
            const QString key = QStringLiteral("Software\\Key %1 %2").arg(i).arg(QString(60, QLatin1Char('k')));
            registry.createKey(key);
            registry.setValue(key, QStringLiteral("v"), Value::string(QString(40, QLatin1Char('d'))));
        }
        return fileBytes(sandbox.storeFile());
    }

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
    // One object does both, so when the read meets damage the write after it has to go to the
    // fresh store through the same object. The flag lands in the key kProduct names, where the
    // tests look it up with Registry.
    TRegIniFile reg(names::softwareKey);
    reg.OpenKey(names::makerKey, true);
    *read = reg.ReadString(names::flagSection, names::flag, QStringLiteral("default"));
    reg.WriteString(names::flagSection, names::flag, QStringLiteral("1"));
}

TEST_F(StoreFileTest, FileNameFollowsTheEnvironmentAtEachOpen)
{
    struct Row {
        const char* label;
        QString registry, xdgConfig;
        QString expected;
    };
    // The rows go down the order of precedence: VORN_REGISTRY, then XDG_CONFIG_HOME, then .config
    // in the home folder. A relative XDG path counts as unset.
    const Row rows[] = {
        {"explicit file", sandbox.path(QStringLiteral("elsewhere/r.db")), sandbox.path(QStringLiteral("config")), sandbox.path(QStringLiteral("elsewhere/r.db"))},
        {"xdg config", {}, sandbox.path(QStringLiteral("xdg")), sandbox.path(QStringLiteral("xdg/vorn/registry.db"))},
        {"home when xdg unset", {}, {}, sandbox.path(QStringLiteral("home/.config/vorn/registry.db"))},
        {"relative xdg is ignored", {}, QStringLiteral("relative/dir"), sandbox.path(QStringLiteral("home/.config/vorn/registry.db"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Both are set in each row, the blank ones too, so nothing carries over from the row
        // before. The store reads them at each open, not once for the process.
        sandbox.setEnv("VORN_REGISTRY", row.registry);
        sandbox.setEnv("XDG_CONFIG_HOME", row.xdgConfig);
        EXPECT_EQ(store::storeFileName(), row.expected);
        Registry registry;
        ASSERT_TRUE(registry.isOpen()) << registry.lastError().toStdString();
        EXPECT_EQ(registry.fileName(), row.expected);
        EXPECT_TRUE(QFile::exists(row.expected)) << "the folder is made when missing";
    }
}

TEST_F(StoreFileTest, DamagedFileIsKeptAsideUntouchedAndAFreshStoreTakesOver)
{
    struct Row {
        const char* label;
        // A function and not ready bytes, because realStore writes a store at the very path under
        // test and has to run after the folder is cleared.
        std::function<QByteArray()> make;
    };
    const Row rows[] = {
        {"random bytes", [] { return randomBytes(8192, 7); }},
        {"a text file", [] { return QByteArray("main=1\n"); }},
        {"a store cut short", [this] { return realStore().left(6000); }},
        // Page 1 stays whole, so the damage is met only when a key is looked up.
        {"a store with garbage pages", [this] { QByteArray b = realStore(); return b.left(4096) + randomBytes(b.size() - 4096, 9); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The kept file of the row before has to go as well, since damagedNames must find exactly
        // one at the end.
        QDir(QFileInfo(sandbox.storeFile()).path()).removeRecursively();
        QDir().mkpath(QFileInfo(sandbox.storeFile()).path());
        reports.clear();
        const QByteArray damaged = row.make();
        sandbox.writeFile(QStringLiteral("config/vorn/registry.db"), damaged);

        QString read;
        readAndWriteTheFlag(&read);
        EXPECT_EQ(read, QStringLiteral("default"));

        ASSERT_EQ(reports.size(), 1);
        // The path is escaped because its dots would otherwise match any character. The stamp is
        // eight digits, a dash and six digits, from yyyyMMdd-HHmmss, with nothing after it.
        const QRegularExpression name(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(sandbox.storeFile()) + QStringLiteral("\\.damaged-\\d{8}-\\d{6}")));
        EXPECT_TRUE(name.match(reports[0]).hasMatch()) << reports[0].toStdString();
        EXPECT_EQ(fileBytes(reports[0]), damaged) << "the damaged file is kept byte for byte";

        // The write went to the fresh store, and later conversations use it without further reports.
        EXPECT_EQ(Registry().value(kProduct, names::flag), Value::string(QStringLiteral("1")));
        readAndWriteTheFlag(&read);
        EXPECT_EQ(read, QStringLiteral("1"));
        EXPECT_EQ(reports.size(), 1);
        EXPECT_EQ(damagedNames().size(), 1);
    }
}

TEST_F(StoreFileTest, KeptNameNeverReplacesAnExistingFileAndJournalGoesAlong)
{
    // Take the names of this second and the next few, so the store must count on.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    // If the test starts at second 10, the names for 10, 11 and 12 are taken, and the store has to
    // come up with another one.
    for (int s = 0; s < 3; ++s) {
        const QString stamp = now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const QString relative = QStringLiteral("config/vorn/registry.db.damaged-") + stamp;
        // Each file holds its own path, so the check at the end notices a replaced one and also
        // two that were swapped.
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
    // SQLite finds a rollback journal by the database's name with -journal added, so the two have
    // to be renamed together to stay a pair.
    EXPECT_EQ(fileBytes(reports[0] + QStringLiteral("-journal")), journal);
    for (const QString& older : taken)
        EXPECT_EQ(fileBytes(older), "older " + older.toUtf8());
    EXPECT_TRUE(Registry().keyExists(kProduct));
}

TEST_F(StoreFileTest, DamageFoundBySeveralRunningCopiesIsKeptOnce)
{
    const QByteArray damaged = randomBytes(5000, 21);
    sandbox.writeFile(QStringLiteral("config/vorn/registry.db"), damaged);
    // All six start before the first is waited for, so that they meet the damaged file at about
    // the same time.
    QList<QProcess*> copies;
    for (int i = 0; i < 6; ++i)
        copies << startVornReg({QStringLiteral("add"), QStringLiteral("HKCU\\") + kProduct, QStringLiteral("/v"),
                                QStringLiteral("copy%1").arg(i), QStringLiteral("/d"), QStringLiteral("x"), QStringLiteral("/f")});
    for (QProcess* p : copies) {
        ASSERT_TRUE(p->waitForFinished(30000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        // The process object startVornReg returns belongs to its caller.
        delete p;
    }
    const QStringList kept = damagedNames();
    // A copy that finds the file already replaced has to use the fresh one; moving that aside too
    // would give a second kept file and lose the values in it.
    ASSERT_EQ(kept.size(), 1) << kept.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(fileBytes(QFileInfo(sandbox.storeFile()).path() + QLatin1Char('/') + kept[0]), damaged);
    const auto listing = Registry().list(kProduct);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->values.size(), 6) << "no copy's write was lost to another copy's recovery";
}

// Several running copies write the same file at once, some of them making the same keys at the
// same moment; every write must arrive and none may fail on a locked file.
TEST_F(StoreFileTest, RunningCopiesWritingAtOnceLoseNothing)
{
    // 8 copies in 20 rounds make 160 writes, each to a value of its own, so a lost one shows up as
    // a gap in the last loop.
    constexpr int kCopies = 8;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<QProcess>> copies;
        for (int copy = 0; copy < kCopies; ++copy) {
            // Each round also makes a new key that all copies race to create.
            const QString key = QStringLiteral("HKCU\\Software\\Race\\Round %1").arg(round);
            copies.emplace_back(startVornReg({QStringLiteral("add"), key, QStringLiteral("/v"), QStringLiteral("copy %1").arg(copy),
                                              QStringLiteral("/d"), QStringLiteral("%1/%2").arg(round).arg(copy), QStringLiteral("/f")}));
        }
        // The program's own handle reads while the copies write.
        store::TRegIniFile reg(names::softwareKey);
        // The value may or may not be there yet in round 0, and the default equals what copy 0
        // writes, so both answers pass: the check is that the read neither fails nor gives
        // anything else.
        EXPECT_EQ(reg.ReadString(QStringLiteral("Race\\Round 0"), QStringLiteral("copy 0"), QStringLiteral("0/0")), QStringLiteral("0/0"));
        for (auto& p : copies) {
            ASSERT_TRUE(p->waitForFinished(60000));
            EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
            // On success nothing has read the stream yet: the message of the check above is put
            // together only when that check fails.
            EXPECT_TRUE(p->readAllStandardError().isEmpty());
        }
    }
    Registry registry;
    const auto race = registry.list(QStringLiteral("Software\\Race"));
    ASSERT_TRUE(race);
    EXPECT_EQ(race->subkeys.size(), kRounds) << "a key made by several copies at once exists once";
    for (int round = 0; round < kRounds; ++round) {
        const QString key = QStringLiteral("Software\\Race\\Round %1").arg(round);
        for (int copy = 0; copy < kCopies; ++copy)
            EXPECT_EQ(registry.value(key, QStringLiteral("copy %1").arg(copy)), Value::string(QStringLiteral("%1/%2").arg(round).arg(copy)));
    }
}

// Writers killed at any moment of their write leave a store that opens without damage and
// keeps everything committed before.
TEST_F(StoreFileTest, KilledWritersLoseNothingWrittenBefore)
{
    {
        Registry registry;
        registry.createKey(QStringLiteral("Software\\Kill"));
        for (int i = 0; i < 20; ++i)
            registry.setValue(QStringLiteral("Software\\Kill"), QStringLiteral("before %1").arg(i), Value::string(QString::number(i)));
    }
    QStringList finished;
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("victim %1").arg(i);
        std::unique_ptr<QProcess> p(startVornReg({QStringLiteral("add"), QStringLiteral("HKCU\\Software\\Kill\\Sub %1").arg(i),
                                                  QStringLiteral("/v"), name, QStringLiteral("/d"), QStringLiteral("x"), QStringLiteral("/f")}));
        ASSERT_TRUE(p->waitForStarted());
        // Spread the kills over the start-up, the key creation and the value write.
        QThread::usleep(500 * i);
        p->kill();
        p->waitForFinished();
        // A victim may have finished before its kill. Only then is its key certain to be there;
        // for the others either outcome is right, so they are not checked.
        if (p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0)
            finished << QStringLiteral("Software\\Kill\\Sub %1").arg(i);
    }
    Registry registry;
    ASSERT_TRUE(registry.isOpen());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(registry.value(QStringLiteral("Software\\Kill"), QStringLiteral("before %1").arg(i)), Value::string(QString::number(i)));
    for (const QString& key : finished)
        EXPECT_TRUE(registry.list(key).has_value()) << key.toStdString();
    EXPECT_TRUE(registry.setValue(QStringLiteral("Software\\Kill"), QStringLiteral("after"), Value::dword(1)));
    EXPECT_TRUE(reports.isEmpty()) << "killing a writer must not damage the file";
}

using storefiles::fingerprint;
using storefiles::UnusablePath;

// Runs against paths the store must refuse. SetUp makes one such path from the parameter and takes
// its fingerprint, each test opens the store on it, and TearDown compares the fingerprint, so each
// test also checks that nothing was touched.
class UnusableStoreTest : public StoreFileTest, public ::testing::WithParamInterface<UnusablePath> {
protected:
    void SetUp() override
    {
        StoreFileTest::SetUp();
        // The skip returns from SetUp before path is set, and TearDown goes by that.
        if (GetParam().needsRoot && geteuid() != 0)
            GTEST_SKIP() << "only root can hand a file to another user";
        path = GetParam().make(sandbox);
        sandbox.setEnv("VORN_REGISTRY", path);
        // The folder under a plain file has no folder of its own to look at.
        watched = QFileInfo(path).dir().exists() ? path : sandbox.path(QStringLiteral("plain"));
        before = fingerprint(watched);
    }
    void TearDown() override
    {
        store::useMemoryStore(false);
        if (!path.isEmpty()) {
            EXPECT_EQ(fingerprint(watched), before) << "the path must be left exactly as it was";
        }
        EXPECT_TRUE(reports.isEmpty()) << "nothing may be moved aside";
        StoreFileTest::TearDown();
    }

    QString path, watched, before;
};

TEST_P(UnusableStoreTest, IsRefusedAndLeftAlone)
{
    for (const Registry::Access access : {Registry::ReadWrite, Registry::ReadOnly}) {
        SCOPED_TRACE(access == Registry::ReadWrite ? "read and write" : "read only");
        Registry registry(access);
        EXPECT_FALSE(registry.isOpen());
        ASSERT_TRUE(registry.unusable());
        EXPECT_EQ(registry.unusable()->reason, GetParam().reason) << registry.lastError().toStdString();
        EXPECT_EQ(registry.lastError(), registry.unusable()->text());
        EXPECT_FALSE(registry.createKey(kProduct));
        EXPECT_TRUE(registry.failed());
    }
}

// Part of the conversations of the program: a read that cannot be done is an error, never the
// reader's default.
TEST_P(UnusableStoreTest, FailsTheHandlersReadsAndWrites)
{
    TRegIniFile reg(names::softwareKey);
    // The refusal comes back here as false and not as an exception, so the conversation can go on
    // to the read and the write, and there the error is raised.
    EXPECT_FALSE(reg.OpenKey(names::makerKey, true));
    EXPECT_EQ(raised([&] { reg.ReadString(names::flagSection, names::flag, QStringLiteral("0")); }), QStringLiteral("Failed to get data for 'main'"));
    EXPECT_EQ(raised([&] { reg.WriteString(names::flagSection, names::flag, QStringLiteral("1")); }), QStringLiteral("Failed to set data for 'main'"));
}

TEST_P(UnusableStoreTest, AStoreInMemoryStandsInForTheRun)
{
    store::useMemoryStore(true);
    {
        // Ends before the next MakerKey reads, so the store in memory has to outlive the object
        // that wrote to it.
        store::MakerKey reg;
        EXPECT_EQ(reg.ReadString(names::flagSection, names::flag, QStringLiteral("0")), QStringLiteral("0"));
        reg.WriteString(names::flagSection, names::flag, QStringLiteral("1"));
    }
    EXPECT_EQ(store::MakerKey().ReadString(names::flagSection, names::flag, QStringLiteral("0")), QStringLiteral("1"));
    EXPECT_TRUE(Registry(Registry::ReadOnly).keyExists(kProduct));
    store::useMemoryStore(false);
    store::useMemoryStore(true);
    EXPECT_FALSE(Registry().keyExists(kProduct)) << "the store in memory starts empty and ends with the run";
}

INSTANTIATE_TEST_SUITE_P(Paths, UnusableStoreTest, ::testing::ValuesIn(storefiles::unusablePaths()), storefiles::rowName);

// Looking at the store (vorn-reg query and export) changes nothing on disk, whatever it finds.
TEST_F(StoreFileTest, ReadOnlyConversationsChangeNothingOnDisk)
{
    // opens and hasProduct are apart because a missing or empty file reads as a store without
    // keys, which is not an error.
    struct Row {
        const char* label;
        std::function<void()> make;
        bool opens;       // reads as a store
        bool hasProduct;  // and holds the product key
        const char* error; // a part of the error when it does not open
    };
    const QString file = sandbox.storeFile();
    const auto real = [&] {
        Registry registry;
        registry.createKey(kProduct);
        registry.setValue(kProduct, names::flag, Value::string(QStringLiteral("1")));
    };
    // The interrupted store has to stay the last row, since the checks after the loop open the
    // file it leaves behind.
    const Row rows[] = {
        {"no file and no folder", [&] { QDir(QFileInfo(file).path()).removeRecursively(); }, true, false, ""},
        {"an empty file", [&] { sandbox.writeFile(QStringLiteral("config/vorn/registry.db"), {}); }, true, false, ""},
        {"a store", real, true, true, ""},
        {"a damaged file", [&] { sandbox.writeFile(QStringLiteral("config/vorn/registry.db"), randomBytes(4096, 3)); }, false, false,
         "not a database"},
        {"a store in the middle of a write", [&] {
             // The committed store comes first, so that the unfinished write has a sound state to
             // be rolled back to.
             real();
             ASSERT_TRUE(storefiles::interruptWrite(file));
         }, false, false, "never finished"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        QDir(QFileInfo(file).path()).removeRecursively();
        QDir().mkpath(QFileInfo(file).path());
        row.make();
        // Without a folder there is no file to look at, so the folder's own path is watched: the
        // opening must not make it.
        const QString watched = QFileInfo(file).dir().exists() ? file : QFileInfo(file).path();
        const QString before = fingerprint(watched);
        {
            // The Registry is closed before the second fingerprint, so files made or removed on
            // closing would show as well.
            Registry registry(Registry::ReadOnly);
            EXPECT_EQ(registry.isOpen(), row.opens) << registry.lastError().toStdString();
            EXPECT_TRUE(registry.lastError().contains(QString::fromLatin1(row.error))) << registry.lastError().toStdString();
            EXPECT_EQ(registry.keyExists(kProduct), row.hasProduct);
            if (row.opens) {
                EXPECT_TRUE(registry.list(QString()).has_value());
                EXPECT_FALSE(registry.createKey(QStringLiteral("Software\\New")));
                EXPECT_FALSE(registry.setValue(QString(), QStringLiteral("x"), Value::dword(1)));
            }
        }
        EXPECT_EQ(fingerprint(watched), before);
        EXPECT_TRUE(reports.isEmpty());
    }
    // The program's own opening finishes the interrupted write: what was committed is there.
    EXPECT_EQ(Registry().value(kProduct, names::flag), Value::string(QStringLiteral("1")));
    // filler 1 belongs to the write that was cut off, so finishing it means taking it back, not
    // completing it.
    EXPECT_FALSE(Registry().keyExists(QStringLiteral("filler 1")));
}

// Another program holds the file's lock past the wait: the handler's read and write fail with
// the registry's errors, and the value stays as it was.
TEST_F(StoreFileTest, AStoreBusyPastTheWaitFailsTheReadAndTheWrite)
{
    store::MakerKey().WriteString(names::flagSection, names::flag, QStringLiteral("1"));
    // A fifth of a second for each refused try, so the test does not sit through the default wait.
    store::setBusyWait(200);
    {
        // Holds the lock until the end of the block; the last read needs it free again.
        storefiles::LockHolder lock(sandbox.storeFile());
        ASSERT_TRUE(lock.held());
        store::MakerKey reader;
        EXPECT_EQ(raised([&] { reader.ReadString(names::flagSection, names::flag, QStringLiteral("0")); }),
                  QStringLiteral("Failed to get data for 'main'"));
        // A new key object, so the write runs into the lock by itself and does not just repeat the
        // reader's failure.
        store::MakerKey writer;
        EXPECT_EQ(raised([&] { writer.WriteString(names::flagSection, names::flag, QStringLiteral("0")); }),
                  QStringLiteral("Failed to set data for 'main'"));
        Registry registry;
        EXPECT_FALSE(registry.isOpen());
        EXPECT_TRUE(registry.busy());
        // Busy and unusable are told apart: a held lock passes, so it must not be reported as a
        // path that cannot serve.
        EXPECT_FALSE(registry.unusable());
    }
    // The wait holds for the whole process and would otherwise stay short for later tests.
    store::setBusyWait(store::kDefaultBusyWaitMs);
    EXPECT_EQ(store::MakerKey().ReadString(names::flagSection, names::flag, QStringLiteral("0")), QStringLiteral("1"));
    EXPECT_TRUE(reports.isEmpty());
}

// The mode bits of a path, or -1 when it is not there.
int modeOf(const QString& path)
{
    // The mask keeps the permission bits with setuid, setgid and sticky and drops the file type.
    // -1 equals no real mode, so a missing file fails a comparison.
    struct stat st;
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Sets the process's umask for one scope.
class Umask {
public:
    // umask sets the new mask and returns the old one, which the destructor puts back. The mask
    // belongs to the process and passes to children, so a tool started in the scope runs under it
    // too.
    explicit Umask(mode_t mask) : m_saved(::umask(mask)) {}
    ~Umask() { ::umask(m_saved); }

private:
    mode_t m_saved;
};

// With 0 nothing is masked out, so the private modes have to come from the store itself; 022 would
// leave 0755 and 0644 of the usual 0777 and 0666.
const mode_t kUmasks[] = {022, 077, 0};

// Settings hold the user's program paths and names: a new store is the user's alone.
TEST_F(StoreFileTest, ANewStoreAndTheFoldersMadeForItArePrivateWhateverTheUmask)
{
    for (const mode_t mask : kUmasks) {
        SCOPED_TRACE(QStringLiteral("umask %1").arg(mask, 3, 8, QLatin1Char('0')).toStdString());
        const Umask umask(mask);
        // For mask 022 the folders umask22, config and vorn are all missing at first, so the store
        // makes three folders and each one is checked.
        const QString config = sandbox.path(QStringLiteral("umask%1/config").arg(mask, 0, 8));
        sandbox.setEnv("VORN_REGISTRY", config + QStringLiteral("/vorn/registry.db"));
        // The program's first conversation, and the tool's.
        QString read;
        readAndWriteTheFlag(&read);
        EXPECT_EQ(modeOf(QFileInfo(config).path()), 0700);
        EXPECT_EQ(modeOf(config), 0700);
        EXPECT_EQ(modeOf(config + QStringLiteral("/vorn")), 0700);
        EXPECT_EQ(modeOf(config + QStringLiteral("/vorn/registry.db")), 0600);

        // A second path, so that the tool makes a folder and a file of its own and does not find
        // the program's.
        const QString byTool = config + QStringLiteral("/tool/registry.db");
        QProcess tool;
        tool.setProcessEnvironment([&] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VORN_REGISTRY"), byTool);
            return env;
        }());
        tool.start(vornReg(), {QStringLiteral("add"), QStringLiteral("HKCU\\Software"), QStringLiteral("/f")});
        ASSERT_TRUE(tool.waitForFinished(10000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        EXPECT_EQ(modeOf(QFileInfo(byTool).path()), 0700);
        EXPECT_EQ(modeOf(byTool), 0600);
    }
}

// SQLite gives its journal files the database file's mode: the store's own, private or not.
TEST_F(StoreFileTest, TheJournalsTakeTheStoresMode)
{
    struct Row {
        const char* label;
        const char* journalMode;
        QStringList sideFiles;
    } const rows[] = {
        {"rollback journal", "DELETE", {QStringLiteral("-journal")}},
        {"write-ahead log", "WAL", {QStringLiteral("-wal"), QStringLiteral("-shm")}},
    };
    for (const Row& row : rows) {
        for (const int storeMode : {0600, 0640}) {
            SCOPED_TRACE(QStringLiteral("%1, store %2").arg(QLatin1String(row.label)).arg(storeMode, 0, 8).toStdString());
            // 022 takes nothing from 0600 or 0640, so the expected modes are the plain store
            // modes. SQLite's usual 0644 would show as a difference.
            const Umask umask(022);
            const QString file = sandbox.path(QStringLiteral("%1-%2/registry.db").arg(QLatin1String(row.journalMode)).arg(storeMode, 0, 8));
            sandbox.setEnv("VORN_REGISTRY", file);
            EXPECT_TRUE(Registry().createKey(kProduct));
            ASSERT_EQ(chmod(QFile::encodeName(file).constData(), mode_t(storeMode)), 0);
            store::StoreFile storeFile([](store::sql::Database&) {}, 0x566f726e);
            QList<int> modes;
            EXPECT_TRUE(storeFile.run([&](store::sql::Database& db) {
                // Set before the transaction begins, since SQLite does not go into or out of the
                // write-ahead log inside one.
                db.exec((QByteArray("PRAGMA journal_mode = ") + row.journalMode).constData());
                store::sql::Transaction t(db, store::sql::Transaction::Write);
                // SQLite makes the rollback journal only when a page is about to change, so there
                // has to be a real write before the files are looked at.
                db.exec("INSERT INTO keys (parent, name, fold) VALUES (1, 'k', 'k')");
                // Read while the transaction is open: in DELETE mode the commit removes the
                // journal, and modeOf would then give -1.
                for (const QString& side : row.sideFiles)
                    modes << modeOf(file + side);
                t.commit();
            })) << storeFile.lastError().toStdString();
            EXPECT_EQ(modes, QList<int>(row.sideFiles.size(), storeMode));
        }
    }
}

// Whoever writes an existing store, the program or the tool, its mode stays as the user set it,
// and a damaged one is kept aside with its own.
TEST_F(StoreFileTest, AnExistingStoreKeepsItsModeAndADamagedOneIsKeptAsideWithIt)
{
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        // 0660 under umask 077 is the telling case: a file made anew under that mask would lose
        // the group's bits, so the mode shows whether the store wrote into the file it found.
        for (const int storeMode : {0600, 0640, 0644, 0660}) {
            SCOPED_TRACE(QStringLiteral("umask %1, store %2").arg(mask, 3, 8, QLatin1Char('0')).arg(storeMode, 0, 8).toStdString());
            const Umask umask(mask);
            const QString file = sandbox.path(QStringLiteral("u%1-%2/registry.db").arg(mask, 0, 8).arg(storeMode, 0, 8));
            sandbox.setEnv("VORN_REGISTRY", file);
            EXPECT_TRUE(Registry().createKey(kProduct));
            ASSERT_EQ(chmod(QFile::encodeName(file).constData(), mode_t(storeMode)), 0);

            QString read;
            readAndWriteTheFlag(&read);
            EXPECT_EQ(modeOf(file), storeMode);
            QProcess tool;
            // Started without an environment of its own, the tool takes this process's, and with
            // it VORN_REGISTRY.
            tool.start(vornReg(), {QStringLiteral("add"), QStringLiteral("HKCU\\") + kProduct, QStringLiteral("/v"), QStringLiteral("x"),
                                   QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")});
            ASSERT_TRUE(tool.waitForFinished(10000));
            EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
            EXPECT_EQ(modeOf(file), storeMode);

            reports.clear();
            // Truncating keeps the same file with its mode and changes only the contents, which is
            // how the damaged file comes to carry storeMode.
            QFile damaged(file);
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
            damaged.write(randomBytes(4096, 5));
            damaged.close();
            readAndWriteTheFlag(&read);
            ASSERT_EQ(reports.size(), 1);
            EXPECT_EQ(modeOf(reports[0]), storeMode) << "the kept file is the original, mode and all";
            EXPECT_EQ(modeOf(file), 0600) << "the fresh store is a new one";
        }
    }
}

} // namespace
