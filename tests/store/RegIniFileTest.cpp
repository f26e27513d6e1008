/*
 * Checks how TRegIniFile reads and writes strings on top of the store: defaults, key creation,
 * letter case, stored types and error messages. A handle starts at the Software key, OpenKey moves
 * it down relative to the current key, and ReadString and WriteString then name a section below
 * that key and a value in it. Most tests prepare or inspect the same sandboxed file through a
 * separate Registry, so they see what was really stored and not just what the handle answers.
 * Inner blocks end a handle's life before the next step where the data has to outlast it.
 */
#include "store/RegIniFile.h"
#include "store/Registry.h"
#include "store/VornKeys.h"
#include "tests/support/Sandbox.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using store::ERegistryException;
using store::Registry;
using store::TRegIniFile;
using store::Value;

namespace {

namespace names = store::names;

const QString kMaker = names::makerPath;
const QString kProduct = names::productPath;

// GoogleTest builds a new fixture object for each test, so every test starts with a Sandbox of its
// own.
class RegIniFileTest : public ::testing::Test {
protected:
    Sandbox sandbox;
};


TEST_F(RegIniFileTest, CleanProfileGivesTheReadersDefaults)
{
    {
        TRegIniFile reg(names::softwareKey);
        EXPECT_TRUE(reg.OpenKey(names::makerKey, true));
        EXPECT_EQ(reg.ReadString(names::flagSection, names::flag, QStringLiteral("0")), QStringLiteral("0"));
        // Asking again with another default shows that the first read did not store its default as
        // the value.
        EXPECT_EQ(reg.ReadString(names::flagSection, names::flag, QStringLiteral("1")), QStringLiteral("1"));
        EXPECT_TRUE(reg.OpenKey(names::productKey, true));
        EXPECT_EQ(reg.ReadString(names::slotSection, names::slotCaption(1), names::noCaption), names::noCaption);
        EXPECT_EQ(reg.ReadString(names::gamesSection, names::gamesPicture(0), QString()), QString());
    }
    // No value was written, yet the file exists, because OpenKey with true creates the keys on its
    // way.
    EXPECT_TRUE(QFile::exists(sandbox.storeFile()));
}

TEST_F(RegIniFileTest, OpeningCreatesTheRouteButReadsCreateNothing)
{
    {
        TRegIniFile reg(names::softwareKey);
        reg.OpenKey(names::makerKey, true);
        reg.ReadString(names::flagSection, names::flag, QStringLiteral("0"));
    }
    // This handle stays open while the next block creates the product key through another one, so
    // the later checks also show that it sees changes made elsewhere.
    Registry registry;
    EXPECT_TRUE(registry.keyExists(kMaker));
    EXPECT_FALSE(registry.keyExists(kProduct)) << "a read of section Vorn must not create it";
    EXPECT_TRUE(registry.list(kMaker)->values.isEmpty());

    {
        TRegIniFile reg(names::softwareKey);
        reg.OpenKey(names::makerKey, true);
        reg.OpenKey(names::productKey, true);
        reg.ReadString(names::slotSection, names::slotPath(1), QStringLiteral("x"));
    }
    EXPECT_TRUE(registry.keyExists(kProduct));
    EXPECT_FALSE(registry.keyExists(kProduct + QLatin1Char('\\') + names::slotSection));
    EXPECT_TRUE(registry.list(kProduct)->values.isEmpty());
}

TEST_F(RegIniFileTest, WritesCreateTheSectionAndLastBeyondTheHandle)
{
    {
        TRegIniFile reg(names::softwareKey);
        reg.OpenKey(names::makerKey, true);
        reg.WriteString(names::flagSection, names::flag, QStringLiteral("1"));
        reg.OpenKey(names::productKey, true);
        reg.WriteString(names::slotSection, names::slotPath(1), QStringLiteral("/usr/bin/xterm"));
        // An empty section means the current key itself, so the value lands in kProduct. The flag
        // written above reaches the same key by another way, as a section of the maker key.
        reg.WriteString(QString(), QStringLiteral("here"), QStringLiteral("product key itself"));
    }
    Registry registry;
    EXPECT_EQ(registry.value(kProduct, names::flag), Value::string(QStringLiteral("1")));
    EXPECT_EQ(registry.value(kProduct + QLatin1Char('\\') + names::slotSection, names::slotPath(1)), Value::string(QStringLiteral("/usr/bin/xterm")));
    EXPECT_EQ(registry.value(kProduct, QStringLiteral("here")), Value::string(QStringLiteral("product key itself")));

    TRegIniFile reg(names::softwareKey);
    reg.OpenKey(names::makerKey, true);
    EXPECT_EQ(reg.ReadString(names::flagSection, names::flag, QStringLiteral("0")), QStringLiteral("1"));
}

// One name triple in two spellings; written and read use the same order, so equal indexes belong
// together.
struct CaseRow {
    const char* label;
    const char* written[3]; // key below Software, section, value name
    const char* read[3];
};

TEST_F(RegIniFileTest, KeyAndValueNamesIgnoreLetterCase)
{
    // The Greek row needs real case folding: lower-casing Σ gives σ, which still differs from the
    // final form ς, while folding turns all three into σ. Each row has its own top key, so the
    // counts below are not mixed between rows.
    const CaseRow rows[] = {
        {"ascii", {"Tarvek Olmund", "Vorn", "main"}, {"TARVEK OLMUND", "vORN", "MAIN"}},
        {"cyrillic", {"Тарвек Олмунд", "Раздел", "Имя"}, {"тАРВЕК оЛМУНД", "РАЗДЕЛ", "иМЯ"}},
        {"greek final sigma", {"ΟΔΟΣ", "Σ", "λόγος"}, {"οδος", "ς", "ΛΌΓΟΣ"}},
    };
    for (const CaseRow& row : rows) {
        SCOPED_TRACE(row.label);
        const auto s = [](const char* text) { return QString::fromUtf8(text); };
        {
            TRegIniFile reg(names::softwareKey);
            reg.OpenKey(s(row.written[0]), true);
            reg.WriteString(s(row.written[1]), s(row.written[2]), QStringLiteral("first"));
        }
        {
            TRegIniFile reg(QStringLiteral("SOFTWARE"));
            // With false the key is not created, so success means the other spelling found the
            // existing one.
            EXPECT_TRUE(reg.OpenKey(s(row.read[0]), false));
            EXPECT_EQ(reg.ReadString(s(row.read[1]), s(row.read[2]), QStringLiteral("default")), QStringLiteral("first"));
            reg.WriteString(s(row.read[1]), s(row.read[2]), QStringLiteral("second"));
        }
        // One key and one value, still named as first written.
        Registry registry;
        const QString section = QStringLiteral("Software\\") + s(row.written[0]) + QLatin1Char('\\') + s(row.written[1]);
        const auto listing = registry.list(section);
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->path, section);
        ASSERT_EQ(listing->values.size(), 1);
        EXPECT_EQ(listing->values[0].name, s(row.written[2]));
        EXPECT_EQ(listing->values[0].value, Value::string(QStringLiteral("second")));
        // The parent's list holds the stored spelling and shows that the write through the other
        // spelling made no second section.
        EXPECT_EQ(registry.list(QStringLiteral("Software\\") + s(row.written[0]))->subkeys, QStringList{s(row.written[1])});
    }
}

struct StoredRow {
    const char* label;
    Value stored;
    QString expectedRead; // when no error
    // Empty when the read must succeed; it also decides which result is expected in read.
    QString expectedError;
};

TEST_F(RegIniFileTest, ReadStringByStoredType)
{
    const StoredRow rows[] = {
        {"number", Value::dword(1), {}, QStringLiteral("Invalid data type for 'MAIN'")},
        {"binary", Value::binary(QByteArray("\x01", 1)), {}, QStringLiteral("Invalid data type for 'MAIN'")},
        {"empty string is not the default", Value::string(QString()), QString(), {}},
        {"expandable string reads unexpanded", Value::string(QStringLiteral("%HOME%\\bin"), store::REG_EXPAND_SZ), QStringLiteral("%HOME%\\bin"), {}},
    };
    for (const StoredRow& row : rows) {
        SCOPED_TRACE(row.label);
        {
            // All rows reuse one key and one value name, so from the second row on createKey must
            // also succeed on an existing key, and setValue must replace the type along with the
            // data.
            Registry registry;
            ASSERT_TRUE(registry.createKey(kProduct));
            ASSERT_TRUE(registry.setValue(kProduct, names::flag, row.stored));
        }
        TRegIniFile reg(names::softwareKey);
        reg.OpenKey(names::makerKey, true);
        // If ReadString throws, the assignment never happens and this text survives, which tells
        // an error apart from a returned default or empty string.
        QString read = QStringLiteral("untouched");
        // The caller's spelling of the name goes into the message.
        const QString error = raised([&] { read = reg.ReadString(names::flagSection, QStringLiteral("MAIN"), QStringLiteral("0")); });
        EXPECT_EQ(error, row.expectedError);
        EXPECT_EQ(read, row.expectedError.isEmpty() ? row.expectedRead : QStringLiteral("untouched"));
    }
}

TEST_F(RegIniFileTest, FailedOpenKeyKeepsTheCurrentKey)
{
    {
        Registry registry;
        registry.createKey(kMaker + QStringLiteral("\\Sec"));
        registry.setValue(kMaker + QStringLiteral("\\Sec"), QStringLiteral("v"), Value::string(QStringLiteral("maker")));
    }
    TRegIniFile reg(names::softwareKey);
    EXPECT_TRUE(reg.OpenKey(names::makerKey, true));
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("Missing"), false));
    // Sec exists below the maker key, so getting its value and not the default proves that the
    // failed OpenKey left the handle there.
    EXPECT_EQ(reg.ReadString(QStringLiteral("Sec"), QStringLiteral("v"), QStringLiteral("default")), QStringLiteral("maker"));
    EXPECT_FALSE(Registry().keyExists(kMaker + QStringLiteral("\\Missing")));
}

// Runs f on a thread of its own that has given up root's power to write files it may not write.
// Linux keeps capabilities per thread, so the rest of the test process keeps them.
bool runWithoutDacOverride(const std::function<void()>& f)
{
    // Set by the worker and read after join(), so it needs no lock. It stays false if either
    // system call fails, and then f has not run.
    bool dropped = false;
    std::thread worker([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of the interface carries 64 capability bits in two 32-bit halves, so the
        // kernel expects an array of two. The 0 in the header means the calling thread.
        __user_cap_data_struct data[2] = {};
        if (syscall(SYS_capget, &header, data) != 0)
            return;
        // The two capabilities are numbers 1 and 2, so their bits are 2 and 4 and the mask is ~6,
        // or 0xFFFFFFF9. Both lie below 32, so changing data[0] is enough.
        const quint32 mask = ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        data[0].effective &= mask;
        // Clearing the permitted set as well keeps the thread from raising the capabilities again.
        data[0].permitted &= mask;
        if (syscall(SYS_capset, &header, data) != 0)
            return;
        dropped = true;
        // f must not let an exception out, because one that leaves a std::thread function ends the
        // whole process.
        f();
    });
    worker.join();
    return dropped;
}

TEST_F(RegIniFileTest, ReadOnlyStoreFileGivesSetDataAndCreateKeyErrors)
{
    {
        Registry registry;
        registry.createKey(kProduct);
        registry.setValue(kProduct, names::flag, Value::string(QStringLiteral("1")));
    }
    const QString folder = QFileInfo(sandbox.storeFile()).path();
    QFile::setPermissions(sandbox.storeFile(), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // The folder loses its write permission too, so no new file, such as a journal, can be made
    // beside the store.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray before = fileBytes(sandbox.storeFile());

    bool writable = true;
    QString read, setDataError, createKeyError;
    const bool dropped = runWithoutDacOverride([&] {
        // access() would answer for root with its full powers; an open for writing tells the truth.
        const int fd = open(QFile::encodeName(sandbox.storeFile()).constData(), O_WRONLY);
        writable = fd >= 0;
        if (fd >= 0)
            close(fd);
        TRegIniFile reg(names::softwareKey);
        // Asking to create is harmless here, since the key already exists and nothing has to be
        // written.
        reg.OpenKey(names::makerKey, true);
        read = reg.ReadString(names::flagSection, names::flag, QStringLiteral("0"));
        setDataError = raised([&] { reg.WriteString(names::flagSection, names::flag, QStringLiteral("0")); });
        // The section New does not exist, so the write fails at creating the key, before any value
        // is set; the message therefore names the section and not x.
        createKeyError = raised([&] { reg.WriteString(QStringLiteral("New"), QStringLiteral("x"), QStringLiteral("1")); });
    });
    // Put back before the skip below, which returns from the test and would otherwise leave the
    // folder unwritable.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!dropped || writable)
        GTEST_SKIP() << "this process cannot give up its power to write read-only files";

    EXPECT_EQ(read, QStringLiteral("1")) << "a read-only store still reads";
    EXPECT_EQ(setDataError, QStringLiteral("Failed to set data for 'main'"));
    EXPECT_EQ(createKeyError, QStringLiteral("Failed to create key New"));
    EXPECT_EQ(fileBytes(sandbox.storeFile()), before);
}

TEST_F(RegIniFileTest, ErrorMessageIsUtf8ForTheErrorReport)
{
    // The name contains %s itself, which must come out unchanged: the argument is inserted once
    // and is not treated as a pattern in turn.
    const ERegistryException e(store::SSetDataFailed, QStringLiteral("Имя %s"));
    EXPECT_STREQ(e.what(), "Failed to set data for 'Имя %s'");
    EXPECT_EQ(e.Message(), QStringLiteral("Failed to set data for 'Имя %s'"));
}

} // namespace
