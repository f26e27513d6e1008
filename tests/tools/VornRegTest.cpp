#include "store/RegIniFile.h"
#include "store/Registry.h"
#include "store/VornKeys.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using store::Registry;
using store::Value;

namespace {

namespace names = store::names;

const QString kProductKey = QStringLiteral("HKCU\\") + names::productPath;
const QString kProduct = names::productPath;
const QString kSlotKey = kProductKey + QLatin1Char('\\') + names::slotSection;

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class VornRegTest : public ::testing::Test {
protected:
    // Runs vorn-reg directly (no shell), with the sandbox's store, feeding it input.
    ToolRun vornReg(const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        p.start(QStringLiteral(VORN_BUILD_DIR "/vorn-reg"), args);
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    Sandbox sandbox;
};

TEST_F(VornRegTest, AddThenQueryShowsTheDataColumn)
{
    struct Row {
        const char* type;
        const char* data;
        const char* shown;
    };
    const Row rows[] = {
        {"REG_SZ", "1", "1"},
        {"REG_SZ", "Привет, мир", "Привет, мир"},
        {"REG_SZ", "C:\\Program Files\\\"x\"  two  spaces", "C:\\Program Files\\\"x\"  two  spaces"},
        {"REG_SZ", "", ""},
        {"REG_SZ", "/usr/bin/xterm", "/usr/bin/xterm"},
        {"REG_SZ", "-f", "-f"},
        {"REG_EXPAND_SZ", "%HOME%\\bin", "%HOME%\\bin"},
        {"REG_DWORD", "5", "0x5"},
        {"REG_DWORD", "0x2A", "0x2a"},
        {"REG_DWORD", "4294967295", "0xffffffff"},
        {"REG_BINARY", "01fF", "01FF"},
        {"REG_BINARY", "", ""},
    };
    for (const Row& row : rows) {
        const QString type = QString::fromLatin1(row.type);
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(type, QString::fromUtf8(row.data)).toStdString());
        const ToolRun add = vornReg({QStringLiteral("add"), kProductKey, QStringLiteral("/v"), names::flag, QStringLiteral("/t"), type,
                                 QStringLiteral("/d"), QString::fromUtf8(row.data), QStringLiteral("/f")});
        EXPECT_EQ(add.exitCode, 0) << add.err.toStdString();
        const ToolRun query = vornReg({QStringLiteral("query"), QStringLiteral("hkey_current_user\\SOFTWARE\\tarvek olmund\\vorn"), QStringLiteral("/v"), QStringLiteral("MAIN")});
        EXPECT_EQ(query.exitCode, 0);
        EXPECT_EQ(query.out, QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn\n    main    %1    %2\n\n").arg(type, QString::fromUtf8(row.shown)));
    }
}

TEST_F(VornRegTest, ToolAndHandleShareTheStore)
{
    EXPECT_EQ(vornReg({QStringLiteral("add"), kProductKey, QStringLiteral("/v"), names::flag, QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")}).exitCode, 0);
    {
        store::TRegIniFile reg(names::softwareKey);
        reg.OpenKey(names::makerKey, true);
        EXPECT_EQ(reg.ReadString(names::flagSection, names::flag, QStringLiteral("x")), QStringLiteral("1"));
        reg.WriteString(names::flagSection, names::flag, QStringLiteral("0"));
    }
    EXPECT_TRUE(vornReg({QStringLiteral("query"), kProductKey, QStringLiteral("/v"), names::flag}).out.contains(QStringLiteral("    main    REG_SZ    0\n")));

    // A number where the program reads a string makes the program's read fail.
    EXPECT_EQ(vornReg({QStringLiteral("add"), kProductKey, QStringLiteral("/v"), names::flag, QStringLiteral("/t"), QStringLiteral("REG_DWORD"),
                       QStringLiteral("/d"), QStringLiteral("5"), QStringLiteral("/f")}).exitCode, 0);
    store::TRegIniFile reg(names::softwareKey);
    reg.OpenKey(names::makerKey, true);
    try {
        reg.ReadString(names::flagSection, names::flag, QStringLiteral("x"));
        ADD_FAILURE() << "a number read as a string must raise";
    } catch (const store::ERegistryException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid data type for 'main'"));
    }
}

TEST_F(VornRegTest, QueryOfAKeyListsValuesThenSubkeys)
{
    vornReg({QStringLiteral("add"), kSlotKey, QStringLiteral("/v"), names::slotPath(1), QStringLiteral("/d"), QStringLiteral("x"), QStringLiteral("/f")});
    vornReg({QStringLiteral("add"), kProductKey + QLatin1Char('\\') + names::gamesSection});
    vornReg({QStringLiteral("add"), kProductKey, QStringLiteral("/v"), names::flag, QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")});
    vornReg({QStringLiteral("add"), kProductKey, QStringLiteral("/ve"), QStringLiteral("/d"), QStringLiteral("default"), QStringLiteral("/f")});
    const ToolRun query = vornReg({QStringLiteral("query"), QStringLiteral("HKCU\\software\\tarvek olmund\\VORN\\")});
    EXPECT_EQ(query.exitCode, 0);
    EXPECT_EQ(query.out, QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn\n"
                                        "    main    REG_SZ    1\n"
                                        "    (Default)    REG_SZ    default\n"
                                        "\n"
                                        "HKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn\\SIN\n"
                                        "HKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn\\smain\n"));
}

TEST_F(VornRegTest, DeleteValueAndKey)
{
    vornReg({QStringLiteral("add"), kProductKey + QStringLiteral("\\SIN\\deep"), QStringLiteral("/v"), QStringLiteral("x"), QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")});
    vornReg({QStringLiteral("add"), kProductKey, QStringLiteral("/v"), names::flag, QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")});
    vornReg({QStringLiteral("add"), kProductKey, QStringLiteral("/v"), QStringLiteral("keep"), QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")});

    EXPECT_EQ(vornReg({QStringLiteral("delete"), kProductKey, QStringLiteral("/v"), QStringLiteral("MAIN"), QStringLiteral("/f")}).exitCode, 0);
    const ToolRun gone = vornReg({QStringLiteral("query"), kProductKey, QStringLiteral("/v"), names::flag});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_TRUE(gone.out.isEmpty());
    EXPECT_FALSE(gone.err.isEmpty());

    // Without /f the tool asks; no answer keeps the key.
    EXPECT_EQ(vornReg({QStringLiteral("delete"), kSlotKey}).exitCode, 1);
    EXPECT_TRUE(Registry().keyExists(kProduct + QLatin1Char('\\') + names::slotSection + QStringLiteral("\\deep")));
    EXPECT_EQ(vornReg({QStringLiteral("delete"), kSlotKey}, "yes\n").exitCode, 0);
    Registry registry;
    EXPECT_FALSE(registry.keyExists(kProduct + QLatin1Char('\\') + names::slotSection));
    EXPECT_FALSE(registry.keyExists(kProduct + QLatin1Char('\\') + names::slotSection + QStringLiteral("\\deep")));
    EXPECT_EQ(registry.value(kProduct, QStringLiteral("keep")), Value::string(QStringLiteral("1")));
}

TEST_F(VornRegTest, OverwriteNeedsForceOrAYes)
{
    const QStringList add = {QStringLiteral("add"), kProductKey, QStringLiteral("/v"), names::flag, QStringLiteral("/d")};
    EXPECT_EQ(vornReg(add + QStringList{QStringLiteral("1")}).exitCode, 0) << "a new value needs no /f";
    EXPECT_EQ(vornReg(add + QStringList{QStringLiteral("2")}).exitCode, 1);
    EXPECT_EQ(vornReg(add + QStringList{QStringLiteral("3")}, "no\n").exitCode, 1);
    EXPECT_EQ(Registry().value(kProduct, names::flag), Value::string(QStringLiteral("1")));
    EXPECT_EQ(vornReg(add + QStringList{QStringLiteral("4")}, "y\n").exitCode, 0);
    EXPECT_EQ(Registry().value(kProduct, names::flag), Value::string(QStringLiteral("4")));
}

TEST_F(VornRegTest, BadRequestsFailWithAMessageAndChangeNothing)
{
    vornReg({QStringLiteral("add"), kProductKey, QStringLiteral("/v"), names::flag, QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")});
    const QString k = kProductKey;
    const QStringList rows[] = {
        {},
        {QStringLiteral("frobnicate"), k},
        {QStringLiteral("query")},
        {QStringLiteral("query"), QStringLiteral("HKLM\\Software")},
        {QStringLiteral("query"), QStringLiteral("Software\\Tarvek Olmund")},
        {QStringLiteral("query"), k, QStringLiteral("/v"), QStringLiteral("absent")},
        {QStringLiteral("query"), k + QStringLiteral("\\Absent")},
        {QStringLiteral("query"), k, QStringLiteral("/v")},
        {QStringLiteral("query"), k, QStringLiteral("/x")},
        {QStringLiteral("add"), k, QStringLiteral("/v"), names::flag, QStringLiteral("/t"), QStringLiteral("REG_DWORD"), QStringLiteral("/d"), QStringLiteral("abc"), QStringLiteral("/f")},
        {QStringLiteral("add"), k, QStringLiteral("/v"), names::flag, QStringLiteral("/t"), QStringLiteral("REG_DWORD"), QStringLiteral("/d"), QStringLiteral("-1"), QStringLiteral("/f")},
        {QStringLiteral("add"), k, QStringLiteral("/v"), names::flag, QStringLiteral("/t"), QStringLiteral("REG_DWORD"), QStringLiteral("/d"), QStringLiteral("4294967296"), QStringLiteral("/f")},
        {QStringLiteral("add"), k, QStringLiteral("/v"), names::flag, QStringLiteral("/t"), QStringLiteral("REG_BINARY"), QStringLiteral("/d"), QStringLiteral("0g"), QStringLiteral("/f")},
        {QStringLiteral("add"), k, QStringLiteral("/v"), names::flag, QStringLiteral("/t"), QStringLiteral("REG_BINARY"), QStringLiteral("/d"), QStringLiteral("123"), QStringLiteral("/f")},
        {QStringLiteral("add"), k, QStringLiteral("/v"), names::flag, QStringLiteral("/t"), QStringLiteral("REG_MULTI_SZ"), QStringLiteral("/d"), QStringLiteral("a"), QStringLiteral("/f")},
        {QStringLiteral("delete"), k, QStringLiteral("/v"), QStringLiteral("absent"), QStringLiteral("/f")},
        {QStringLiteral("delete"), k + QStringLiteral("\\Absent"), QStringLiteral("/f")},
        {QStringLiteral("delete"), QStringLiteral("HKCU"), QStringLiteral("/f")},
        {QStringLiteral("export"), k + QStringLiteral("\\Absent")},
    };
    for (const QStringList& args : rows) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const ToolRun run = vornReg(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_FALSE(run.err.isEmpty());
    }
    const auto listing = Registry().list(kProduct);
    ASSERT_TRUE(listing);
    EXPECT_TRUE(listing->subkeys.isEmpty());
    ASSERT_EQ(listing->values.size(), 1);
    EXPECT_EQ(listing->values[0].value, Value::string(QStringLiteral("1")));
}

TEST_F(VornRegTest, ExportWritesRegedit4Text)
{
    {
        Registry registry;
        const QString sin = kProduct + QLatin1Char('\\') + names::slotSection;
        registry.createKey(sin);
        registry.setValue(kProduct, QString(), Value::string(QStringLiteral("default")));
        registry.setValue(kProduct, names::flag, Value::string(QStringLiteral("1")));
        registry.setValue(kProduct, QStringLiteral("say \"hi\""), Value::string(QStringLiteral("C:\\dir\\\"q\"")));
        registry.setValue(kProduct, QStringLiteral("Имя"), Value::string(QStringLiteral("Привет")));
        registry.setValue(kProduct, QStringLiteral("n"), Value::dword(42));
        registry.setValue(kProduct, QStringLiteral("b"), Value::binary(QByteArray("\x01\x02", 2)));
        registry.setValue(kProduct, QStringLiteral("e"), Value::string(QStringLiteral("%A%"), store::REG_EXPAND_SZ));
        registry.setValue(kProduct, QStringLiteral("lines"), Value::string(QStringLiteral("a\nб")));
        registry.setValue(sin, names::slotPath(1), Value::string(QStringLiteral("/usr/bin/xterm")));
        registry.createKey(QStringLiteral("Software\\Other"));
    }
    const ToolRun run = vornReg({QStringLiteral("export"), QStringLiteral("HKEY_CURRENT_USER\\Software\\Tarvek Olmund")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("REGEDIT4\n"
                                      "\n"
                                      "[HKEY_CURRENT_USER\\Software\\Tarvek Olmund]\n"
                                      "\n"
                                      "[HKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn]\n"
                                      "@=\"default\"\n"
                                      "\"main\"=\"1\"\n"
                                      "\"say \\\"hi\\\"\"=\"C:\\\\dir\\\\\\\"q\\\"\"\n"
                                      "\"Имя\"=\"Привет\"\n"
                                      "\"n\"=dword:0000002a\n"
                                      "\"b\"=hex:01,02\n"
                                      "\"e\"=hex(2):25,00,41,00,25,00,00,00\n"
                                      "\"lines\"=hex(1):61,00,0a,00,31,04,00,00\n"
                                      "\n"
                                      "[HKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn\\SIN]\n"
                                      "\"b1\"=\"/usr/bin/xterm\"\n"
                                      "\n"));
    const ToolRun all = vornReg({QStringLiteral("export")});
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_TRUE(all.out.startsWith(QStringLiteral("REGEDIT4\n\n[HKEY_CURRENT_USER]\n\n[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\Other]\n")));
    EXPECT_TRUE(all.out.endsWith(run.out.mid(QStringLiteral("REGEDIT4\n\n").size())));
}

// The first version's store file exports as that version exported it.
TEST_F(VornRegTest, ExportOfAStoreWrittenByTheFirstVersionIsUnchanged)
{
    const QString data = QStringLiteral(VORN_SOURCE_DIR "/tests/store/data/");
    QDir().mkpath(QFileInfo(sandbox.storeFile()).path());
    ASSERT_TRUE(QFile::copy(data + QStringLiteral("registry-1.db"), sandbox.storeFile()));
    QFile expected(data + QStringLiteral("registry-1.reg"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    const ToolRun run = vornReg({QStringLiteral("export")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QString::fromUtf8(expected.readAll()));
}

} // namespace
