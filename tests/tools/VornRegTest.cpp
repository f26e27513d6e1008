#include "store/RegIniFile.h"
#include "store/Registry.h"
#include "store/VornKeys.h"
#include "tests/support/Sandbox.h"

#include "tests/support/StoreFiles.h"
#include "tools/RegText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <iostream>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using store::Registry;
using store::Value;

namespace {

namespace names = store::names;

// The tool takes paths with a root in front, while Registry takes them without one, hence this
// constant for arguments and kProduct for direct access to the same key.
const QString kProductKey = QStringLiteral("HKCU\\") + names::productPath;
const QString kProduct = names::productPath;
const QString kSlotKey = kProductKey + QLatin1Char('\\') + names::slotSection;

// The starting exitCode of -1 stays when the tool cannot be started, and is also what a tool ended
// by a signal gets. The tests expect 0 or 1, so neither case can pass for a result.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
    // The bytes as the tool wrote them. Decoding into out replaces anything that is not UTF-8, so
    // a test that feeds an export back to import uses this field.
    QByteArray rawOut;
    double seconds = 0;
    long maxRssKiB = 0;
};

// gtest builds a new fixture for each test, so every test starts with its own sandbox. Runs within
// one test share the store, but each run overwrites the tool's input and output files; what an
// earlier run printed survives only in its ToolRun.
class VornRegTest : public ::testing::Test {
protected:
    // The tool's input and output files live in a folder of their own from the start.
    VornRegTest() { QDir().mkpath(sandbox.path(QStringLiteral("tool"))); }

    // Runs vorn-reg directly (no shell), with the sandbox's store, feeding it input. The
    // arguments are bytes, so that a test can hand it what a UTF-8 string cannot hold.
    ToolRun vornRegBytes(const QByteArrayList& args, const QByteArray& input = {})
    {
        // With no input given this is an empty file, so a question from the tool meets the end of
        // its input at once instead of waiting for a terminal.
        const QString in = sandbox.writeFile(QStringLiteral("tool/in"), input);
        const QByteArray out = QFile::encodeName(sandbox.path(QStringLiteral("tool/out")));
        const QByteArray err = QFile::encodeName(sandbox.path(QStringLiteral("tool/err")));
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // These opens happen in the child, before the program starts, and leave the test's own
        // streams alone. The path is copied by the call, so the temporary from encodeName may go
        // away.
        posix_spawn_file_actions_addopen(&files, 0, QFile::encodeName(in).constData(), O_RDONLY, 0);
        // O_TRUNC keeps a long output of an earlier run from showing behind a shorter one.
        posix_spawn_file_actions_addopen(&files, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const QByteArray program = VORN_BUILD_DIR "/vorn-reg";
        // The vector holds bare pointers into program and args, so both must stay alive and
        // unchanged until posix_spawn returns. The casts are there because its signature wants
        // char*, not because anything is written through them.
        std::vector<char*> argv{const_cast<char*>(program.constData())};
        for (const QByteArray& a : args)
            argv.push_back(const_cast<char*>(a.constData()));
        // The argument list has no count; the null pointer marks its end.
        argv.push_back(nullptr);
        QElapsedTimer clock;
        clock.start();
        pid_t pid = 0;
        ToolRun run;
        // Passing environ hands over the current variables, which is how the sandbox's choice of
        // store reaches the tool.
        const int spawned = posix_spawn(&pid, program.constData(), &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        if (spawned != 0) {
            // posix_spawn returns its error number and need not set errno, so the text is made
            // from the returned value.
            ADD_FAILURE() << "cannot start vorn-reg: " << strerror(spawned);
            return run;
        }
        int status = 0;
        struct rusage usage = {};
        // A tool that hangs (on a FIFO, say) fails the test instead of stopping the suite.
        while (wait4(pid, &status, WNOHANG, &usage) == 0) {
            // The limit covers one run of the tool, including the imports that only set a store
            // up.
            if (clock.elapsed() > 30000) {
                kill(pid, SIGKILL);
                // The second wait blocks, which is fine after SIGKILL. It collects the dead child
                // and fills status and usage, so the code below can go on and return whatever
                // output there was.
                wait4(pid, &status, 0, &usage);
                ADD_FAILURE() << "vorn-reg did not end within 30 s";
                break;
            }
            // The pause keeps the loop from burning the processor while the tool is being timed.
            // It can add about two milliseconds to the measured time, little beside bounds counted
            // in seconds.
            usleep(2000);
        }
        run.seconds = clock.nsecsElapsed() / 1e9;
        // wait4 reports the use of this one child, so a heavy import earlier in the test does not
        // raise the figure for the export after it. On Linux the unit is KiB.
        run.maxRssKiB = usage.ru_maxrss;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.rawOut = fileBytes(QString::fromLocal8Bit(out));
        run.out = QString::fromUtf8(run.rawOut);
        run.err = QString::fromUtf8(fileBytes(QString::fromLocal8Bit(err)));
        return run;
    }

    // The usual way to start the tool. Tests that need bytes which are not UTF-8 have to call
    // vornRegBytes, since toUtf8 cannot produce them from ordinary text.
    ToolRun vornReg(const QStringList& args, const QByteArray& input = {})
    {
        QByteArrayList bytes;
        for (const QString& a : args)
            bytes << a.toUtf8();
        return vornRegBytes(bytes, input);
    }

    // A file that cannot be opened reads as empty, so a missing output file shows up in the
    // caller's comparison and not as an error here.
    static QByteArray fileBytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    Sandbox sandbox;
};

// True when the text holds a control character other than the line breaks it ends its lines with.
bool holdsRawControls(const QString& text)
{
    // A newline passes wherever it stands, so this finds tabs, escapes and the like but cannot
    // tell whether a name broke a line. The exact comparisons of exported text cover that.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c != QLatin1Char('\n') && regtext::isControl(c); });
}

TEST_F(VornRegTest, AddThenQueryShowsTheDataColumn)
{
    struct Row {
        const char* type;
        const char* data;
        const char* shown;
    };
    // The third column is what query prints, which is not always what was typed. A dword comes
    // back in lower-case hex without padding, so 5 gives 0x5, and 4294967295, the largest 32-bit
    // value, gives 0xffffffff. Binary data comes back in capitals. The rows "/usr/bin/xterm" and
    // "-f" check that data starting like an option is still taken as data after /d.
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
        // All rows write the same value, so from the second one on this is an overwrite, and /f is
        // needed to get past the question.
        const ToolRun add = vornReg({QStringLiteral("add"), kProductKey, QStringLiteral("/v"), names::flag, QStringLiteral("/t"), type,
                                 QStringLiteral("/d"), QString::fromUtf8(row.data), QStringLiteral("/f")});
        EXPECT_EQ(add.exitCode, 0) << add.err.toStdString();
        // Key and value are asked for in a different case from the stored one. The expected output
        // has the stored spelling, so the lookup ignores case but the answer does not repeat what
        // was typed.
        const ToolRun query = vornReg({QStringLiteral("query"), QStringLiteral("hkey_current_user\\SOFTWARE\\tarvek olmund\\vorn"), QStringLiteral("/v"), QStringLiteral("MAIN")});
        EXPECT_EQ(query.exitCode, 0);
        // The two-argument arg() fills both places in one pass, so percent signs in the data, as
        // in %HOME%, are not searched for further places.
        EXPECT_EQ(query.out, QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn\n    main    %1    %2\n\n").arg(type, QString::fromUtf8(row.shown)));
    }
}

// Goes back and forth between the tool and the program's own handle class: the tool writes and the
// handle reads, then the handle writes and the tool reads.
TEST_F(VornRegTest, ToolAndHandleShareTheStore)
{
    EXPECT_EQ(vornReg({QStringLiteral("add"), kProductKey, QStringLiteral("/v"), names::flag, QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")}).exitCode, 0);
    {
        store::TRegIniFile reg(names::softwareKey);
        reg.OpenKey(names::makerKey, true);
        // The default "x" is neither of the values used here, so a read that silently fell back to
        // the default would fail the comparison.
        EXPECT_EQ(reg.ReadString(names::flagSection, names::flag, QStringLiteral("x")), QStringLiteral("1"));
        reg.WriteString(names::flagSection, names::flag, QStringLiteral("0"));
    }
    EXPECT_TRUE(vornReg({QStringLiteral("query"), kProductKey, QStringLiteral("/v"), names::flag}).out.contains(QStringLiteral("    main    REG_SZ    0\n")));

    // A number where the program reads a string makes the program's read fail.
    EXPECT_EQ(vornReg({QStringLiteral("add"), kProductKey, QStringLiteral("/v"), names::flag, QStringLiteral("/t"), QStringLiteral("REG_DWORD"),
                       QStringLiteral("/d"), QStringLiteral("5"), QStringLiteral("/f")}).exitCode, 0);
    // A new handle is opened after the tool has changed the type, in the same two steps as before:
    // first the root key, then the key below it.
    store::TRegIniFile reg(names::softwareKey);
    reg.OpenKey(names::makerKey, true);
    try {
        reg.ReadString(names::flagSection, names::flag, QStringLiteral("x"));
        // Reached only if ReadString returned normally. Without this line the test would pass when
        // no exception is raised, since the check of the message sits in the handler.
        ADD_FAILURE() << "a number read as a string must raise";
    } catch (const store::ERegistryException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid data type for 'main'"));
    }
}

// Values are listed in the order they were added, which is why main stands before the default
// value here. Subkeys follow by full path, one level deep: the value stored under SIN must not
// appear.
TEST_F(VornRegTest, QueryOfAKeyListsValuesThenSubkeys)
{
    vornReg({QStringLiteral("add"), kSlotKey, QStringLiteral("/v"), names::slotPath(1), QStringLiteral("/d"), QStringLiteral("x"), QStringLiteral("/f")});
    // An add with nothing but a key creates that key, without any value.
    vornReg({QStringLiteral("add"), kProductKey + QLatin1Char('\\') + names::gamesSection});
    vornReg({QStringLiteral("add"), kProductKey, QStringLiteral("/v"), names::flag, QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")});
    vornReg({QStringLiteral("add"), kProductKey, QStringLiteral("/ve"), QStringLiteral("/d"), QStringLiteral("default"), QStringLiteral("/f")});
    // The path differs from the stored one in case and ends in a backslash; both must lead to the
    // same key.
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
    // The tool creates the missing parents on the way, so this one call gives SIN with a subkey,
    // which the tree deletion below needs.
    vornReg({QStringLiteral("add"), kProductKey + QStringLiteral("\\SIN\\deep"), QStringLiteral("/v"), QStringLiteral("x"), QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")});
    vornReg({QStringLiteral("add"), kProductKey, QStringLiteral("/v"), names::flag, QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")});
    vornReg({QStringLiteral("add"), kProductKey, QStringLiteral("/v"), QStringLiteral("keep"), QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")});

    EXPECT_EQ(vornReg({QStringLiteral("delete"), kProductKey, QStringLiteral("/v"), QStringLiteral("MAIN"), QStringLiteral("/f")}).exitCode, 0);
    const ToolRun gone = vornReg({QStringLiteral("query"), kProductKey, QStringLiteral("/v"), names::flag});
    // A value that is not there is a failure with a message on the error stream and nothing on
    // standard output, so a script can rely on the exit code alone.
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_TRUE(gone.out.isEmpty());
    EXPECT_FALSE(gone.err.isEmpty());

    // Without /f the tool asks; no answer keeps the key.
    EXPECT_EQ(vornReg({QStringLiteral("delete"), kSlotKey}).exitCode, 1);
    // Checking the deepest key shows that the unanswered question left the whole tree in place,
    // not just its top.
    EXPECT_TRUE(Registry().keyExists(kProduct + QLatin1Char('\\') + names::slotSection + QStringLiteral("\\deep")));
    EXPECT_EQ(vornReg({QStringLiteral("delete"), kSlotKey}, "yes\n").exitCode, 0);
    Registry registry;
    EXPECT_FALSE(registry.keyExists(kProduct + QLatin1Char('\\') + names::slotSection));
    EXPECT_FALSE(registry.keyExists(kProduct + QLatin1Char('\\') + names::slotSection + QStringLiteral("\\deep")));
    // Deleting a subkey must leave the values of its parent alone.
    EXPECT_EQ(registry.value(kProduct, QStringLiteral("keep")), Value::string(QStringLiteral("1")));
}

TEST_F(VornRegTest, OverwriteNeedsForceOrAYes)
{
    // The common start of the five commands. Each adds different data, so the stored number tells
    // which of them got through.
    const QStringList add = {QStringLiteral("add"), kProductKey, QStringLiteral("/v"), names::flag, QStringLiteral("/d")};
    EXPECT_EQ(vornReg(add + QStringList{QStringLiteral("1")}).exitCode, 0) << "a new value needs no /f";
    EXPECT_EQ(vornReg(add + QStringList{QStringLiteral("2")}).exitCode, 1);
    EXPECT_EQ(vornReg(add + QStringList{QStringLiteral("3")}, "no\n").exitCode, 1);
    // One check covers both refusals: had the unanswered question or the "no" been taken as
    // consent, the value would now be 2 or 3.
    EXPECT_EQ(Registry().value(kProduct, names::flag), Value::string(QStringLiteral("1")));
    // Here the short answer is accepted; the deletion test above uses the full word.
    EXPECT_EQ(vornReg(add + QStringList{QStringLiteral("4")}, "y\n").exitCode, 0);
    EXPECT_EQ(Registry().value(kProduct, names::flag), Value::string(QStringLiteral("4")));
}

// One known value is stored first, and the listing at the end must show exactly that value and no
// subkeys, after all the refused commands have run.
TEST_F(VornRegTest, BadRequestsFailWithAMessageAndChangeNothing)
{
    vornReg({QStringLiteral("add"), kProductKey, QStringLiteral("/v"), names::flag, QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")});
    const QString k = kProductKey;
    // The first row starts the tool without arguments. The add and delete rows carry /f, so a
    // refusal cannot come from an unanswered question. For dwords, -1 and 4294967296 lie just
    // outside the range 0 to 4294967295. For binary data, 0g has a bad digit and 123 an odd number
    // of them. The rows with Absent also make sure that looking for a key does not create it.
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
    // The test has to stop here if the key is gone, because the lines below dereference the
    // listing. The size is asserted before values[0] for the same reason.
    ASSERT_TRUE(listing);
    EXPECT_TRUE(listing->subkeys.isEmpty());
    ASSERT_EQ(listing->values.size(), 1);
    EXPECT_EQ(listing->values[0].value, Value::string(QStringLiteral("1")));
}

TEST_F(VornRegTest, ExportWritesRegedit4Text)
{
    {
        // The block closes this Registry before the tool is started on the same file.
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
        // Created last but exported first among the keys below Software, which shows that subkeys
        // are not written in the order of creation. It also lies outside the exported subtree and
        // must be missing from the first run.
        registry.createKey(QStringLiteral("Software\\Other"));
    }
    const ToolRun run = vornReg({QStringLiteral("export"), QStringLiteral("HKEY_CURRENT_USER\\Software\\Tarvek Olmund")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Values keep the order in which they were set. A key without values still gets its header and
    // a blank line. The dword 42 is written with eight digits as 0000002a. A string with a newline
    // cannot stay on one line, so it is written as hex(1) in UTF-16, low byte first, with a
    // closing 00,00.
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
    // The export of everything ends with the subtree exported before. The two texts share their
    // first line and the blank one after it, and mid() drops those ten characters from the smaller
    // one.
    EXPECT_TRUE(all.out.endsWith(run.out.mid(QStringLiteral("REGEDIT4\n\n").size())));
}

// The first version's store file exports as that version exported it.
TEST_F(VornRegTest, ExportOfAStoreWrittenByTheFirstVersionIsUnchanged)
{
    const QString data = QStringLiteral(VORN_SOURCE_DIR "/tests/store/data/");
    // QFile::copy neither creates folders nor replaces an existing file, so the folder is made
    // first and nothing may open the store before the copy.
    QDir().mkpath(QFileInfo(sandbox.storeFile()).path());
    ASSERT_TRUE(QFile::copy(data + QStringLiteral("registry-1.db"), sandbox.storeFile()));
    QFile expected(data + QStringLiteral("registry-1.reg"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    const ToolRun run = vornReg({QStringLiteral("export")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The whole text is compared, so a change to the order of keys or values or to any escape
    // shows up here even if a round trip through import would still work.
    EXPECT_EQ(run.out, QString::fromUtf8(expected.readAll()));
}

// Every row must end with exit code 1, an empty standard output and an error that is itself free
// of raw control characters, because the tool repeats the bad name in its message.
TEST_F(VornRegTest, HostileNamesAreRefusedAndChangeNothing)
{
    vornReg({QStringLiteral("add"), kProductKey, QStringLiteral("/v"), QStringLiteral("main"), QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")});
    const QByteArray key = kProductKey.toUtf8();
    // Depth is counted below the root, so 513 repeats are one level too many.
    const QByteArray deep = "HKCU" + QByteArray("\\k").repeated(513);
    struct Row {
        const char* label;
        QByteArrayList args;
        const char* message; // a part of the error
    };
    // Arguments are numbered from 1 with the verb as the first, so the data in "add key /v x /d
    // data" is argument 6. The C1 control U+009B is C2 9B in UTF-8, and its literal is split
    // before "31m" because the compiler would otherwise read the 3 and the 1 as more digits of the
    // \x escape.
    const Row rows[] = {
        {"a key line forged in a key name", {"add", key + "\\x\n[HKEY_CURRENT_USER\\Software\\Evil]"}, "holds a control character"},
        {"a key line forged in a value name", {"add", key, "/v", "x\n[HKEY_CURRENT_USER\\Software\\Evil]", "/d", "1"}, "holds a control character"},
        {"a terminal escape in a value name", {"add", key, "/v", "\x1b]0;owned\x07", "/d", "1"}, "\\x1b]0;owned\\x07"},
        {"a carriage return in a key name", {"add", key + "\\a\rb"}, "a\\x0db holds a control character"},
        {"a C1 control in a key name", {"add", key + "\\a\xc2\x9b" "31m"}, "holds a control character"},
        {"DEL in a value name", {"add", key, "/v", "a\x7f", "/d", "1"}, "holds a control character"},
        {"a key name of 256", {"add", key + "\\" + QByteArray(256, 'k')}, "the limit is 255"},
        {"a value name of 16384", {"add", key, "/v", QByteArray(16384, 'v'), "/d", "1"}, "the limit is 16383"},
        {"513 levels", {"add", deep}, "513 levels deep; the limit is 512"},
        {"invalid UTF-8 in the key", {"add", key + "\\caf\xe9"}, "Argument 2 is not valid UTF-8"},
        {"invalid UTF-8 in a value name", {"add", key, "/v", "\xff", "/d", "1"}, "Argument 4 is not valid UTF-8"},
        {"invalid UTF-8 in the data", {"add", key, "/v", "x", "/d", "\xc0\xaf"}, "Argument 6 is not valid UTF-8"},
        {"invalid UTF-8 in a query", {"query", key, "/v", "ma\xedin"}, "Argument 4 is not valid UTF-8"},
        {"invalid UTF-8 in the verb", {"ad\xe9"}, "Argument 1 is not valid UTF-8"},
        {"a terminal escape in an unknown option", {"query", key, "/\x1b[2J"}, "unknown option /\\x1b[2J"},
    };
    const ToolRun before = vornReg({QStringLiteral("export")});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The byte version is needed here, as several rows are not valid UTF-8 and would be
        // changed on their way through a QString.
        const ToolRun run = vornRegBytes(row.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(row.message))) << run.err.toStdString();
        EXPECT_FALSE(holdsRawControls(run.err)) << run.err.toStdString();
    }
    // Compared once after all the rows: a single accepted row would add a key or a value to the
    // export.
    EXPECT_EQ(vornReg({QStringLiteral("export")}).out, before.out);
}

TEST_F(VornRegTest, NamesAtTheLimitsAreAccepted)
{
    // The product key is three levels deep, so the loop adds 509 more and arrives at exactly 512.
    QString deep = kProductKey;
    for (int level = 3; level < regtext::kMaxKeyDepth; ++level)
        deep += QStringLiteral("\\k");
    struct Row {
        const char* label;
        QStringList args;
        QString key; // below HKEY_CURRENT_USER, to find it afterwards
    };
    // In the first row, mid(5) removes "HKCU\" and leaves the path in the form Registry takes. The
    // third row changes no key path, so it looks for the product key, and the value itself is
    // checked after the loop.
    const Row rows[] = {
        {"512 levels", {QStringLiteral("add"), deep}, deep.mid(5)},
        {"a key name of 255", {QStringLiteral("add"), kProductKey + QLatin1Char('\\') + QString(255, QLatin1Char('k'))}, kProduct + QLatin1Char('\\') + QString(255, QLatin1Char('k'))},
        {"a value name of 16383", {QStringLiteral("add"), kProductKey, QStringLiteral("/v"), QString(16383, QLatin1Char('v')), QStringLiteral("/d"), QStringLiteral("1")}, kProduct},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const ToolRun run = vornReg(row.args);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(Registry().keyExists(row.key));
    }
    // Guards the test itself: if the product path had a different depth, the key would no longer
    // sit at the limit and the first row would prove less than it claims.
    EXPECT_EQ(Registry::splitPath(deep.mid(5)).size(), regtext::kMaxKeyDepth);
    EXPECT_EQ(Registry().value(kProduct, QString(16383, QLatin1Char('v'))), Value::string(QStringLiteral("1")));
}

// Names an older tool let in, written straight into the store.
void writeNamesWithControls()
{
    // The tool refuses such names on add, so they have to be written through Registry.
    Registry registry;
    const QString key = kProduct + QStringLiteral("\\a\n[Evil]\x1b[31m%");
    registry.createKey(key);
    // This data has a tab and a C1 control but no newline, so export keeps it as a quoted string
    // with \x escapes. The value below it has a newline and goes out as hex(1). The two cover both
    // ways of writing text that holds controls.
    registry.setValue(key, QStringLiteral("v\r\n\"x\"\x1b]0;t\x07"), Value::string(QStringLiteral("tab\there") + QChar(0x9b) + QStringLiteral("2J")));
    registry.setValue(key, QStringLiteral("lines"), Value::string(QStringLiteral("a\nb")));
}

// Follows the same awkward names through export, query and delete.
TEST_F(VornRegTest, ExportAndQueryEscapeControlCharacters)
{
    writeNamesWithControls();
    const ToolRun run = vornReg({QStringLiteral("export"), kProductKey});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Key names and value names are escaped differently on purpose: a newline in the key is %0A,
    // while one in the value name is \x0a inside quotes. The percent sign at the end of the key
    // becomes %25, so that it can be read back.
    EXPECT_EQ(run.out, QStringLiteral("REGEDIT4\n"
                                      "\n"
                                      "[HKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn]\n"
                                      "\n"
                                      "[HKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn\\a%0A[Evil]%1B[31m%25]\n"
                                      "\"v\\x0d\\x0a\\\"x\\\"\\x1b]0;t\\x07\"=\"tab\\x09here\\x9b2J\"\n"
                                      "\"lines\"=hex(1):61,00,0a,00,62,00,00,00\n"
                                      "\n"));
    EXPECT_FALSE(holdsRawControls(run.out));

    const ToolRun query = vornReg({QStringLiteral("query"), kProductKey});
    // Query writes key paths in the same percent form as export, so this key takes one line
    // although its name holds a newline.
    EXPECT_EQ(query.out, QStringLiteral("\nHKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn\n"
                                        "HKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn\\a%0A[Evil]%1B[31m%25\n"));
    // Old names can still be reached, to be looked at or deleted.
    const QString key = kProductKey + QStringLiteral("\\a\n[Evil]\x1b[31m%");
    const ToolRun values = vornReg({QStringLiteral("query"), key});
    EXPECT_EQ(values.exitCode, 0) << values.err.toStdString();
    // In the listing a value name appears without quotes around it, and its own quotes are not
    // escaped. The form is meant for a reader and differs from the one in the export.
    EXPECT_TRUE(values.out.contains(QStringLiteral("\n    v\\x0d\\x0a\"x\"\\x1b]0;t\\x07    REG_SZ    tab\\x09here\\x9b2J\n"))) << values.out.toStdString();
    EXPECT_TRUE(values.out.contains(QStringLiteral("\n    lines    REG_SZ    a\\x0ab\n"))) << values.out.toStdString();
    EXPECT_FALSE(holdsRawControls(values.out));
    EXPECT_EQ(vornReg({QStringLiteral("delete"), key, QStringLiteral("/f")}).exitCode, 0);
    // Deleting the key by its raw name must remove it, which shows that the escaping affects the
    // output and not the lookup.
    EXPECT_TRUE(Registry().list(kProduct)->subkeys.isEmpty());
}

// vorn-reg never falls back to a store in memory: it names the file and the reason, and leaves
// the path as it was, whatever the verb.
class VornRegOnAnUnusableStore : public VornRegTest, public ::testing::WithParamInterface<storefiles::UnusablePath> {};

TEST_P(VornRegOnAnUnusableStore, FailsNamingTheFileAndTouchesNothing)
{
    // make prepares the unusable path inside the sandbox and returns it. The variable is set after
    // that, so the tool meets the path already in its bad state.
    const QString path = GetParam().make(sandbox);
    sandbox.setEnv("VORN_REGISTRY", path);
    // If the path lies in a folder that does not exist as a folder, there is nothing to watch at
    // the path itself, and the sandbox's "plain" is watched instead.
    const QString watched = QFileInfo(path).dir().exists() ? path : sandbox.path(QStringLiteral("plain"));
    const QString before = storefiles::fingerprint(watched);
    // The expected wording comes from the same type that describes the reason in the store code,
    // so a rewording there needs no change here. Only the reason is filled in, and the test looks
    // for it as a part of the message.
    const QString reason = store::Unusable{GetParam().reason, {}}.text();
    // Two verbs that read and two that write. The writing ones carry /f, so they cannot stop early
    // at a question and hide an attempt to write.
    const QStringList rows[] = {
        {QStringLiteral("query"), kProductKey, QStringLiteral("/v"), QStringLiteral("main")},
        {QStringLiteral("export")},
        {QStringLiteral("add"), kProductKey, QStringLiteral("/v"), QStringLiteral("main"), QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f")},
        {QStringLiteral("delete"), kProductKey, QStringLiteral("/f")},
    };
    for (const QStringList& args : rows) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const ToolRun run = vornReg(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(QFileInfo(path).absoluteFilePath())) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(reason)) << run.err.toStdString();
        // Compared after every command, so that the trace names the verb that touched the file.
        EXPECT_EQ(storefiles::fingerprint(watched), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, VornRegOnAnUnusableStore, ::testing::ValuesIn(storefiles::unusablePaths()), storefiles::rowName);

TEST_F(VornRegTest, QueryAndExportChangeNothingOnDisk)
{
    const QString file = sandbox.storeFile();
    const QString folder = QFileInfo(file).path();
    // No store yet: it reads as an empty one, and no folder is made for it.
    QDir(folder).removeRecursively();
    // The root exists even in an empty store, so a query of it succeeds, while the product key
    // below it is reported as missing.
    EXPECT_EQ(vornReg({QStringLiteral("query"), QStringLiteral("HKCU")}).exitCode, 0);
    EXPECT_EQ(vornReg({QStringLiteral("export")}).out, QStringLiteral("REGEDIT4\n\n[HKEY_CURRENT_USER]\n\n"));
    EXPECT_EQ(vornReg({QStringLiteral("query"), kProductKey}).exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(folder));

    struct Row {
        const char* label;
        std::function<void()> make;
        const char* error;
    };
    const Row rows[] = {
        {"a damaged file", [&] { sandbox.writeFile(QStringLiteral("config/vorn/registry.db"), QByteArray(5000, 'x')); }, "not a database"},
        {"a store in the middle of a write", [&] {
             // A finished write comes first so that there is a real store for interruptWrite to
             // work on. The assertion inside the lambda leaves only the lambda; the loop below
             // would still go on.
             Registry().createKey(kProduct);
             ASSERT_TRUE(storefiles::interruptWrite(file));
         }, "never finished"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row starts from an empty folder, so that files left by the row before cannot affect
        // this one. The folder itself is made again for the store or damaged file to go into.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        row.make();
        const QString before = storefiles::fingerprint(file);
        // Both reading verbs run on the same damaged state without a repair in between, so the
        // second also shows that the first did not quietly fix it.
        for (const QStringList& args : {QStringList{QStringLiteral("query"), kProductKey}, QStringList{QStringLiteral("export")}}) {
            const ToolRun run = vornReg(args);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.err.contains(QFileInfo(file).absoluteFilePath())) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QString::fromLatin1(row.error))) << run.err.toStdString();
        }
        EXPECT_EQ(storefiles::fingerprint(file), before) << "not renamed, not rolled back, not changed";
    }
}

// Stores whose damaged key index makes a key lie below itself, as fuzzing found them (one with the
// loop off the program's route, one on it): every walk of the tool ends. Export refuses and
// changes nothing; delete and import keep the file aside and go on with a fresh one.
TEST_F(VornRegTest, AKeyTreeThatGoesRoundEndsEveryWalkOfTheTool)
{
    const QString file = sandbox.storeFile();
    const QString folder = QFileInfo(file).path();
    const QString changes = sandbox.writeFile(QStringLiteral("changes.reg"),
        "REGEDIT4\n"
        "\n"
        "[-HKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn\\SIN]\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn]\n"
        "\"main\"=\"0\"\n");
    for (const char* name : {"key-is-its-own-subkey.db", "route-goes-back-to-software.db"}) {
        SCOPED_TRACE(name);
        const QByteArray damaged = fileBytes(QStringLiteral(VORN_SOURCE_DIR "/tests/fuzz/regressions/store/") + QLatin1String(name));
        ASSERT_FALSE(damaged.isEmpty());
        const auto putInPlace = [&] {
            QDir(folder).removeRecursively();
            sandbox.writeFile(QStringLiteral("config/vorn/registry.db"), damaged);
        };
        const auto keptAside = [&](const ToolRun& run) {
            const QStringList kept = QDir(folder).entryList({QStringLiteral("registry.db.damaged-*")}, QDir::Files);
            EXPECT_EQ(kept.size(), 1);
            EXPECT_TRUE(run.err.contains(QStringLiteral("The settings store was damaged; it is kept as"))) << run.err.toStdString();
            return kept.size() == 1 && fileBytes(folder + QLatin1Char('/') + kept[0]) == damaged;
        };

        putInPlace();
        const QString before = storefiles::fingerprint(file);
        for (const QStringList& args : {QStringList{QStringLiteral("export")}, QStringList{QStringLiteral("export"), kProductKey}}) {
            const ToolRun run = vornReg(args);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, QStringLiteral("ERROR: Cannot read the settings store: a key of the settings store lies below itself.\n"));
            EXPECT_EQ(run.out, QString());
        }
        EXPECT_EQ(storefiles::fingerprint(file), before) << "export changes nothing, not even a damaged file";

        const ToolRun deleted = vornReg({QStringLiteral("delete"), QStringLiteral("HKCU\\Software"), QStringLiteral("/f")});
        EXPECT_EQ(deleted.exitCode, 1) << "the fresh store has no such key";
        EXPECT_TRUE(keptAside(deleted));

        putInPlace();
        const ToolRun imported = vornReg({QStringLiteral("import"), changes});
        EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
        EXPECT_TRUE(keptAside(imported));
        EXPECT_EQ(Registry(Registry::ReadOnly).value(kProduct, names::flag), Value::string(QStringLiteral("0")));
    }
}

// A store with every kind of value and name, some written straight into the store as an older
// tool could: control characters, a percent sign, Cyrillic, an empty name, an empty key.
void writeAStoreOfEveryKind()
{
    Registry registry;
    const QString product = kProduct;
    registry.createKey(product + QStringLiteral("\\SIN"));
    registry.createKey(product + QStringLiteral("\\Empty"));
    registry.setValue(product, QString(), Value::string(QStringLiteral("default")));
    registry.setValue(product, QStringLiteral("main"), Value::string(QStringLiteral("1")));
    registry.setValue(product, QStringLiteral("say \"hi\" \\ there"), Value::string(QStringLiteral("C:\\dir\\\"q\"")));
    registry.setValue(product, QStringLiteral("Имя"), Value::string(QStringLiteral("Привет")));
    registry.setValue(product, QStringLiteral("n"), Value::dword(42));
    // The length is given because the first byte is a zero, at which the array would otherwise
    // end.
    registry.setValue(product, QStringLiteral("b"), Value::binary(QByteArray("\x00\xff", 2)));
    registry.setValue(product, QStringLiteral("nothing"), Value::binary({}));
    registry.setValue(product, QStringLiteral("e"), Value::string(QStringLiteral("%HOME%\\bin"), store::REG_EXPAND_SZ));
    // Carriage return, newline and an embedded NUL in one string. The NUL makes sure that import
    // takes off only the closing terminator and does not cut the text at the first zero.
    registry.setValue(product, QStringLiteral("lines"), Value::string(QStringLiteral("a\r\nб") + QChar(0) + QLatin1Char('c')));
    registry.setValue(product, QStringLiteral("blank"), Value::string(QString()));
    // A percent sign that is followed by a space, beside real controls: export must escape it, or
    // import would refuse it as a broken escape.
    const QString odd = product + QStringLiteral("\\100% a\ttab\x1b[31m");
    registry.createKey(odd);
    registry.setValue(odd, QStringLiteral("v\x01\x7f") + QChar(0x9b), Value::string(QStringLiteral("x\ty\x1b")));
    registry.setValue(product + QStringLiteral("\\SIN"), QStringLiteral("b1"), Value::string(QStringLiteral("/usr/bin/xterm")));
}

// Goes through three stores: the first is filled and exported, the second receives the whole file,
// and the third a single subtree.
TEST_F(VornRegTest, ImportTakesBackWhatExportWrote)
{
    writeAStoreOfEveryKind();
    const ToolRun exported = vornReg({QStringLiteral("export")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    // The raw bytes are saved, not the decoded text, so import sees exactly what export wrote.
    const QString file = sandbox.writeFile(QStringLiteral("backup.reg"), exported.rawOut);

    // Into an empty store, and back out: the same text.
    sandbox.setEnv("VORN_REGISTRY", sandbox.path(QStringLiteral("other/registry.db")));
    const ToolRun imported = vornReg({QStringLiteral("import"), file});
    EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    EXPECT_EQ(imported.out, QStringLiteral("The operation completed successfully.\n"));
    EXPECT_EQ(vornReg({QStringLiteral("export")}).out, exported.out);
    // Equal exports alone could hide a mistake made the same way in both directions, so one of the
    // hardest values is also read straight from the new store.
    EXPECT_EQ(Registry().value(kProduct, QStringLiteral("lines")), Value::string(QStringLiteral("a\r\nб") + QChar(0) + QLatin1Char('c')));

    // A second import of the same file changes nothing; one of a part of the store makes its parents.
    EXPECT_EQ(vornReg({QStringLiteral("import"), file}).exitCode, 0);
    EXPECT_EQ(vornReg({QStringLiteral("export")}).out, exported.out);
    const ToolRun part = vornReg({QStringLiteral("export"), kProductKey + QStringLiteral("\\SIN")});
    sandbox.setEnv("VORN_REGISTRY", sandbox.path(QStringLiteral("third/registry.db")));
    // The file names only the SIN key, and the third store is empty, so the levels above it have
    // to be created on the way.
    EXPECT_EQ(vornReg({QStringLiteral("import"), sandbox.writeFile(QStringLiteral("part.reg"), part.rawOut)}).exitCode, 0);
    EXPECT_EQ(Registry().value(kProduct + QStringLiteral("\\SIN"), QStringLiteral("b1")), Value::string(QStringLiteral("/usr/bin/xterm")));
}

TEST_F(VornRegTest, ImportHonoursDeletions)
{
    writeAStoreOfEveryKind();
    // Lines are applied from top to bottom. Empty is deleted first and then comes back as the
    // parent of Again, which would fail in the reverse order. Deleting a key or value that is not
    // there is no error in a file, although the delete verb fails for it. Names are again given in
    // a different case.
    const QString file = sandbox.writeFile(QStringLiteral("changes.reg"),
        "REGEDIT4\n"
        "\n"
        "[-HKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn\\SIN]\n"
        "[-HKEY_CURRENT_USER\\Software\\Never There]\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Tarvek Olmund\\VORN]\n"
        "\"MAIN\"=-\n"
        "\"absent\"=-\n"
        "\"n\"=dword:00000007\n"
        "\n"
        "[-HKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn\\Empty]\n"
        "[HKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn\\Empty\\Again]\n");
    const ToolRun run = vornReg({QStringLiteral("import"), file});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    Registry registry;
    EXPECT_FALSE(registry.keyExists(kProduct + QStringLiteral("\\SIN")));
    EXPECT_EQ(registry.value(kProduct, QStringLiteral("main")), std::nullopt);
    EXPECT_EQ(registry.value(kProduct, QStringLiteral("n")), Value::dword(7));
    // An import merges: a value the file does not mention stays as it was, even under a key the
    // file does.
    EXPECT_EQ(registry.value(kProduct, QStringLiteral("Имя")), Value::string(QStringLiteral("Привет")));
    EXPECT_TRUE(registry.keyExists(kProduct + QStringLiteral("\\Empty\\Again")));
}

TEST_F(VornRegTest, AnImportThatCannotBeReadChangesNothing)
{
    writeAStoreOfEveryKind();
    const QString before = storefiles::fingerprint(sandbox.storeFile());
    // Six lines long, so the first line added to it is number 7. It creates one key and deletes
    // the whole product tree, so applying the good lines before noticing the bad one would change
    // the store visibly.
    const QByteArray good = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\New]\n\"a\"=\"1\"\n\n[-HKEY_CURRENT_USER\\Software\\Tarvek Olmund]\n";
    struct Row {
        const char* label;
        QByteArray file;
        const char* error; // a part of the message
    };
    // In the first row the added key line is number 7 and the unclosed string number 8. The UTF-8
    // and NUL rows put a value after a deleted key, which would be an error too, but the encoding
    // is what must be reported. mid(10) cuts off the header with the blank line after it.
    const Row rows[] = {
        {"a malformed line after good ones", good + "[HKEY_CURRENT_USER\\Software\\Newer]\n\"b\"=\"2\n", "line 8:"},
        {"a key outside HKEY_CURRENT_USER", good + "[HKEY_LOCAL_MACHINE\\Software]\n", "line 7: the key is not below HKEY_CURRENT_USER"},
        {"a name over the limit", good + "[HKEY_CURRENT_USER\\" + QByteArray(256, 'k') + "]\n", "line 7: the key name"},
        {"a key too deep", good + "[HKCU" + QByteArray("\\k").repeated(513) + "]\n", "line 7: the key is 513 levels deep"},
        {"invalid UTF-8", good + "\"c\"=\"caf\xe9\"\n", "line 7: the line is not valid UTF-8 text"},
        {"a NUL byte", good + QByteArray("\"c\"=\"a\0b\"\n", 10), "line 7: the file holds a NUL byte"},
        {"UTF-16 text", QByteArray("\xff\xfeR\0E\0G\0", 8), "line 1:"},
        {"no header", good.mid(10), "line 1: the file does not begin with REGEDIT4"},
        {"an empty file", QByteArray(), "line 1: the file does not begin with REGEDIT4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const QString file = sandbox.writeFile(QStringLiteral("bad.reg"), row.file);
        const ToolRun run = vornReg({QStringLiteral("import"), file});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(file + QStringLiteral(", ") + QString::fromUtf8(row.error))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("Nothing was imported."))) << run.err.toStdString();
        EXPECT_FALSE(holdsRawControls(run.err));
        // The fingerprint is compared and not the contents, to show that the store file was left
        // alone and not written and then restored.
        EXPECT_EQ(storefiles::fingerprint(sandbox.storeFile()), before);
    }
    // Here there is no text to parse: a missing file, a folder in place of a file, no file at all,
    // and two files. The messages differ, so only their presence is checked.
    const QStringList cannotRead[] = {
        {QStringLiteral("import"), sandbox.path(QStringLiteral("missing.reg"))},
        {QStringLiteral("import"), sandbox.path(QStringLiteral("config"))},
        {QStringLiteral("import")},
        {QStringLiteral("import"), QStringLiteral("a.reg"), QStringLiteral("b.reg")},
    };
    for (const QStringList& args : cannotRead) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const ToolRun run = vornReg(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_FALSE(run.err.isEmpty());
        EXPECT_EQ(storefiles::fingerprint(sandbox.storeFile()), before);
    }
}

// The file is applied as it is read: a bad line at its very end, after every good one has gone
// into the store's transaction, still leaves the store as it was.
TEST_F(VornRegTest, AMalformedLastLineAfter100000GoodKeysImportsNothing)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "100,000 keys make millions of allocations, each unwound the slow way under the sanitizers";
#endif
    writeAStoreOfEveryKind();
    const QString before = storefiles::fingerprint(sandbox.storeFile());
    QByteArray text = "REGEDIT4\n\n";
    for (int i = 0; i < 100000; ++i)
        text += "[HKCU\\Software\\Many\\k" + QByteArray::number(i) + "]\n\"v\"=\"" + QByteArray::number(i) + "\"\n\n";
    const int lastLine = 2 + 3 * 100000 + 1;
    text += "\"broken\"=\"no end\n";
    const QString file = sandbox.writeFile(QStringLiteral("big.reg"), text);
    const ToolRun run = vornReg({QStringLiteral("import"), file});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(file + QStringLiteral(", line %1:").arg(lastLine))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Nothing was imported."))) << run.err.toStdString();
    EXPECT_EQ(storefiles::fingerprint(sandbox.storeFile()), before);
    EXPECT_FALSE(Registry().keyExists(QStringLiteral("Software\\Many")));
}

// The export reads the store once and walks it with a stack of its own: a large or deep store is
// exported whole, every key once (what it costs is measured by bench/import.py).
TEST_F(VornRegTest, LargeAndDeepStoresAreExportedWhole)
{
#ifdef __SANITIZE_ADDRESS__
    constexpr bool kSanitized = true;
#else
    constexpr bool kSanitized = false;
#endif
    struct Row {
        const char* label;
        std::function<void()> make;
        int headers;
        // Importing 100,000 keys to set the store up makes millions of allocations, each unwound
        // the slow way under the sanitizers: over half a minute before the export is even run.
        bool sanitizedToo = true;
    };
    const auto viaImport = [this](const QByteArray& text) {
        const ToolRun run = vornReg({QStringLiteral("import"), sandbox.writeFile(QStringLiteral("big.reg"), text)});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    };
    const Row rows[] = {
        {"512 levels", [&] { viaImport("REGEDIT4\n\n[HKCU" + QByteArray("\\k").repeated(512) + "]\n\"v\"=\"deep\"\n"); }, 513},
        {"100,000 keys", [&] {
             QByteArray text = "REGEDIT4\n\n";
             for (int i = 0; i < 100000; ++i)
                 text += "[HKCU\\Software\\Many\\g" + QByteArray::number(i / 1000) + "\\k" + QByteArray::number(i) + "]\n\"v\"=\"" +
                         QByteArray::number(i) + "\"\n\n";
             viaImport(text);
         }, 100000 + 100 + 3, false},
        // Deeper than add and import allow: an older tool's store.
        {"5,000 levels", [] {
             ASSERT_TRUE(Registry().createKey(QStringLiteral("k\\").repeated(5000)));
         }, 5001},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if (kSanitized && !row.sanitizedToo)
            continue;
        QDir(QFileInfo(sandbox.storeFile()).path()).removeRecursively();
        row.make();
        const ToolRun run = vornReg({QStringLiteral("export")});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.rawOut.count("\n["), row.headers);
        std::cout << "    export of " << row.label << ": " << run.seconds << " s, " << run.maxRssKiB / 1024 << " MiB\n";
    }
}

} // namespace
