/*
 * Checks the text side of the registry tool: decoding arguments, escaping names, enforcing name
 * limits and parsing import files. The tests call the regtext functions directly, with no store
 * and no child process, so a failure points at the text rules themselves. Most of them walk a
 * table of rows and use SCOPED_TRACE to put the row's label into a failure message. The accepted
 * import file and the malformed ones belong together: the first fixes what each form means, the
 * second fixes which line gets the blame when a form is broken.
 */
#include "tools/RegText.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

using regtext::Controls;
using regtext::Edit;
using store::Value;

namespace {

// Bytes that are not UTF-8 have to be refused, not patched with replacement characters, or two
// different arguments could end up naming the same key. An empty argument is still valid, so it
// gives an optional that holds an empty string, not std::nullopt.
TEST(RegText, ArgumentsMustBeStrictUtf8)
{
    struct Row {
        const char* label;
        QByteArray bytes;
        std::optional<QString> text;
    };
    // The refused rows include sequences that a lax decoder would accept. C0 AF would give 0x2F, a
    // slash, in two bytes where one is enough. ED A0 80 would give U+D800, half of a surrogate
    // pair. F4 90 80 80 would give 0x110000, one past the last code point. A leading byte-order
    // mark is legal text and stays in the name as U+FEFF.
    const Row rows[] = {
        {"ASCII", "main", QStringLiteral("main")},
        {"Cyrillic", "Имя", QStringLiteral("Имя")},
        {"four bytes", "\xf0\x9f\x99\x82", QString::fromUtf8("\xf0\x9f\x99\x82")},
        {"a leading byte-order mark is kept", "\xef\xbb\xbfx", QString(QChar(0xfeff)) + QLatin1Char('x')},
        {"empty", "", QString()},
        {"a lone continuation byte", "a\x80", std::nullopt},
        {"a sequence cut short", "a\xd0", std::nullopt},
        {"an overlong slash", "\xc0\xaf", std::nullopt},
        {"an encoded surrogate", "\xed\xa0\x80", std::nullopt},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", std::nullopt},
        {"a byte that is never UTF-8", "\xff", std::nullopt},
        {"Latin-1 text", "caf\xe9", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(regtext::decodeUtf8(row.bytes), row.text);
    }
}

// One name has three written forms. keyText writes controls and percent signs as %XX, and
// keyFromText turns that back into the name. quoted writes controls as \x and two hex digits and
// puts a backslash before quotes and backslashes. shown uses the same \x escapes but leaves
// backslashes alone, so a literal \x41 looks like an escape and the form is for reading, not for
// parsing.
TEST(RegText, EscapesKeepEveryNameOnOneLineAndComeBackWhole)
{
    struct Row {
        const char* label;
        QString name;
        const char* keyForm;
        const char* quotedForm;
        const char* shownForm;
    };
    // The percent row shows why the escape sign is itself escaped: "100% %41" becomes "100%25
    // %2541", because an unescaped %41 would come back as the letter A. Backslashes stay single in
    // the key form, where they separate the levels of a path.
    const Row rows[] = {
        {"plain", QStringLiteral("Tarvek Olmund"), "Tarvek Olmund", "\"Tarvek Olmund\"", "Tarvek Olmund"},
        {"a forged key line", QStringLiteral("x\n[HKEY_CURRENT_USER\\Software\\Evil]"), "x%0A[HKEY_CURRENT_USER\\Software\\Evil]",
         "\"x\\x0a[HKEY_CURRENT_USER\\\\Software\\\\Evil]\"", "x\\x0a[HKEY_CURRENT_USER\\Software\\Evil]"},
        {"a terminal escape", QStringLiteral("\x1b]0;owned\x07"), "%1B]0;owned%07", "\"\\x1b]0;owned\\x07\"", "\\x1b]0;owned\\x07"},
        {"carriage return and tab", QStringLiteral("a\rb\tc"), "a%0Db%09c", "\"a\\x0db\\x09c\"", "a\\x0db\\x09c"},
        {"DEL and a C1 control", QStringLiteral("a") + QChar(0x7f) + QChar(0x9b), "a%7F%9B", "\"a\\x7f\\x9b\"", "a\\x7f\\x9b"},
        {"NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), "a%00b", "\"a\\x00b\"", "a\\x00b"},
        {"percent signs", QStringLiteral("100% %41"), "100%25 %2541", "\"100% %41\"", "100% %41"},
        {"quotes and backslashes", QStringLiteral("say \"hi\" \\x41"), "say \"hi\" \\x41", "\"say \\\"hi\\\" \\\\x41\"", "say \"hi\" \\x41"},
        {"not controls: Cyrillic, U+00A0", QStringLiteral("Имя") + QChar(0xa0), "Имя\u00a0", "\"Имя\u00a0\"", "Имя\u00a0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(regtext::keyText(row.name), QString::fromUtf8(row.keyForm));
        // Only the key form is read back here; the quoted form has its return trip in the import
        // test below.
        EXPECT_EQ(regtext::keyFromText(regtext::keyText(row.name)), row.name);
        EXPECT_EQ(regtext::quoted(row.name), QString::fromUtf8(row.quotedForm));
        EXPECT_EQ(regtext::shown(row.name), QString::fromUtf8(row.shownForm));
        for (const QString& form : {regtext::keyText(row.name), regtext::quoted(row.name), regtext::shown(row.name)})
            EXPECT_FALSE(std::any_of(form.begin(), form.end(), regtext::isControl)) << form.toStdString();
    }
    // Each stray breaks the rule that a percent sign is followed by two hex digits: none, one, two
    // characters that are not hex, and in "%%41" a first sign followed by "%4".
    for (const char* stray : {"%", "a%4", "%zz", "%%41"}) {
        SCOPED_TRACE(stray);
        EXPECT_EQ(regtext::keyFromText(QString::fromLatin1(stray)), std::nullopt);
    }
}

// Lengths and depth are tested on both sides of each limit, so a bound that is off by one fails
// whichever way it moves.
TEST(RegText, NamesFollowTheRegistrysLimits)
{
    const auto deep = [](int levels) {
        QStringList names;
        for (int i = 0; i < levels; ++i)
            names << QStringLiteral("k");
        return names;
    };
    struct Row {
        const char* label;
        QStringList keyNames;
        QString valueName;
        Controls controls;
        const char* problem; // a part of the message, or "" when the names are fine
    };
    // The last two rows separate the two kinds of check. With Controls::Allowed a newline or tab
    // in a name passes, since a file can write it in escaped form, but the length limit still
    // applies to the decoded name.
    const Row rows[] = {
        {"the product key", {QStringLiteral("Software"), QStringLiteral("Tarvek Olmund"), QStringLiteral("Vorn")}, QStringLiteral("main"), Controls::Refused, ""},
        {"512 levels", deep(512), QString(), Controls::Refused, ""},
        {"513 levels", deep(513), QString(), Controls::Refused, "513 levels deep; the limit is 512"},
        {"a key name of 255", {QString(255, QLatin1Char('k'))}, QString(), Controls::Refused, ""},
        {"a key name of 256", {QString(256, QLatin1Char('k'))}, QString(), Controls::Refused, "256 characters long; the limit is 255"},
        {"a value name of 16383", {}, QString(16383, QLatin1Char('v')), Controls::Refused, ""},
        {"a value name of 16384", {}, QString(16384, QLatin1Char('v')), Controls::Refused, "16384 characters long; the limit is 16383"},
        {"a newline in a key name", {QStringLiteral("a\nb")}, QString(), Controls::Refused, "the key name a\\x0ab holds a control character"},
        {"an escape in a value name", {}, QStringLiteral("\x1b[2J"), Controls::Refused, "the value name \\x1b[2J holds a control character"},
        {"a C1 control in a value name", {}, QString(QChar(0x85)), Controls::Refused, "holds a control character"},
        {"controls written escaped in a file", {QStringLiteral("a\nb")}, QStringLiteral("\t"), Controls::Allowed, ""},
        {"the length still counts in a file", {QString(256, QLatin1Char('k'))}, QString(), Controls::Allowed, "the limit is 255"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // No row expects a problem from both functions, so joining the two messages loses nothing,
        // and a row with "" demands that both stay silent.
        const QString problem = regtext::keyPathProblem(row.keyNames, row.controls) + regtext::valueNameProblem(row.valueName, row.controls);
        // An empty expectation needs its own comparison, because contains("") is true for any
        // message and would let an unexpected problem through.
        if (*row.problem)
            EXPECT_TRUE(problem.contains(QString::fromUtf8(row.problem))) << problem.toStdString();
        else
            EXPECT_EQ(problem, QString());
    }
}

TEST(RegText, ImportReadsWhatExportWrites)
{
    // The file mixes what export writes with looser forms that import also takes: a CRLF ending,
    // the short root in lower case, a dword of one digit, and a trailing backslash on a key. In
    // the hex(1) line, 61,00 is a, 0a,00 is a newline, 31,04 is U+0431 with its low byte first,
    // and the closing 00,00 is a terminator that does not become part of the string.
    const QByteArray file =
        "REGEDIT4\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Tarvek Olmund\\Vorn]\r\n"
        "@=\"default\"\n"
        "\"main\"=\"1\"\n"
        "\"say \\\"hi\\\"\"=\"C:\\\\dir\\x09tab\"\n"
        "\"n\"=dword:0000002a\n"
        "\"short\"=dword:7\n"
        "\"b\"=hex:01,ff\n"
        "\"none\"=hex:\n"
        "\"e\"=hex(2):25,00,41,00,25,00,00,00\n"
        "\"lines\"=hex(1):61,00,0a,00,31,04,00,00\n"
        "\"old\"=-\n"
        "\n"
        "[hkcu\\Software\\a%0Ab%25]\n"
        "[-HKEY_CURRENT_USER\\Software\\Gone\\]\n";
    const auto parsed = regtext::parseImport(file);
    // The streamed std::get is evaluated only when the assertion fails, which is when the variant
    // holds an ImportError; on success it would throw.
    ASSERT_TRUE(std::holds_alternative<QList<Edit>>(parsed)) << std::get<regtext::ImportError>(parsed).message.toStdString();
    const QString product = QStringLiteral("Software\\Tarvek Olmund\\Vorn");
    // Edits are compared in file order, and each value edit carries the path of the key line above
    // it. A key line gives a CreateKey even when no value follows it, and the empty value name
    // stands for @.
    const QList<Edit> expected = {
        {Edit::CreateKey, product, {}, {}},
        {Edit::SetValue, product, QString(), Value::string(QStringLiteral("default"))},
        {Edit::SetValue, product, QStringLiteral("main"), Value::string(QStringLiteral("1"))},
        {Edit::SetValue, product, QStringLiteral("say \"hi\""), Value::string(QStringLiteral("C:\\dir\ttab"))},
        {Edit::SetValue, product, QStringLiteral("n"), Value::dword(42)},
        {Edit::SetValue, product, QStringLiteral("short"), Value::dword(7)},
        {Edit::SetValue, product, QStringLiteral("b"), Value::binary(QByteArray("\x01\xff", 2))},
        {Edit::SetValue, product, QStringLiteral("none"), Value::binary({})},
        {Edit::SetValue, product, QStringLiteral("e"), Value::string(QStringLiteral("%A%"), store::REG_EXPAND_SZ)},
        {Edit::SetValue, product, QStringLiteral("lines"), Value::string(QStringLiteral("a\nб"))},
        {Edit::DeleteValue, product, QStringLiteral("old"), {}},
        {Edit::CreateKey, QStringLiteral("Software\\a\nb%"), {}, {}},
        {Edit::DeleteKey, QStringLiteral("Software\\Gone"), {}, {}},
    };
    EXPECT_EQ(std::get<QList<Edit>>(parsed), expected);
}

TEST(RegText, MalformedImportFilesNameTheLine)
{
    struct Row {
        const char* label;
        QByteArray file;
        int line;
        const char* message; // a part of the message
    };
    const QByteArray head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\X]\n";
    // Lines are counted from 1, blank ones included. Rows with a NUL pass a length, since the
    // literal would otherwise end there. A deleted key does not become the current key, so a value
    // below it is outside a key. The nine-digit dword is refused for its digit count although its
    // value is just 1, and the bytes 00,d8 make 0xD800, a surrogate without its partner.
    const Row rows[] = {
        {"an empty file", "", 1, "does not begin with REGEDIT4"},
        {"another header", "Windows Registry Editor Version 5.00\n", 1, "does not begin with REGEDIT4"},
        {"a NUL byte", head + QByteArray("\"a\"=\"b\0c\"\n", 10), 4, "NUL"},
        {"UTF-16 text", QByteArray("R\0E\0G\0", 6), 1, "NUL"},
        {"invalid UTF-8", head + "\"a\"=\"caf\xe9\"\n", 4, "not valid UTF-8"},
        {"a value before any key", "REGEDIT4\n\"a\"=\"b\"\n", 2, "outside a key"},
        {"a value after a deleted key", "REGEDIT4\n[-HKCU\\Software\\X]\n\"a\"=\"b\"\n", 3, "outside a key"},
        {"a key outside HKEY_CURRENT_USER", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n", 2, "not below HKEY_CURRENT_USER"},
        {"a key without a root", "REGEDIT4\n[Software\\X]\n", 2, "not below HKEY_CURRENT_USER"},
        {"a key line cut short", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\n", 2, "must end with ]"},
        {"a stray percent sign", "REGEDIT4\n[HKCU\\Software\\100%]\n", 2, "followed by two hex digits"},
        {"deleting the root", "REGEDIT4\n[-HKEY_CURRENT_USER]\n", 2, "cannot be deleted"},
        {"a key 513 levels deep", "REGEDIT4\n[HKCU" + QByteArray("\\k").repeated(513) + "]\n", 2, "the limit is 512"},
        {"a key name of 256", "REGEDIT4\n[HKCU\\" + QByteArray(256, 'k') + "]\n", 2, "the limit is 255"},
        {"a value name of 16384", head + "\"" + QByteArray(16384, 'v') + "\"=\"x\"\n", 4, "the limit is 16383"},
        {"a raw tab", head + "\"a\"=\"b\tc\"\n", 4, "unescaped"},
        {"a raw carriage return", head + "\"a\"=\"b\rc\"\n", 4, "unescaped"},
        {"an unquoted name", head + "a=\"b\"\n", 4, "neither a key, a value nor empty"},
        {"a name without =", head + "\"a\" \"b\"\n", 4, "followed by ="},
        {"an unknown escape", head + "\"a\"=\"\\n\"\n", 4, "not in a form"},
        {"a short \\x escape", head + "\"a\"=\"\\x4\"\n", 4, "not in a form"},
        {"an unclosed string", head + "\"a\"=\"b\n", 4, "not in a form"},
        {"text after the string", head + "\"a\"=\"b\" x\n", 4, "not in a form"},
        {"a dword of nine digits", head + "\"a\"=dword:000000001\n", 4, "not in a form"},
        {"a dword that is not hex", head + "\"a\"=dword:0000000g\n", 4, "not in a form"},
        {"an empty dword", head + "\"a\"=dword:\n", 4, "not in a form"},
        {"a hex list with a gap", head + "\"a\"=hex:01,,02\n", 4, "not in a form"},
        {"a hex byte of one digit", head + "\"a\"=hex:1\n", 4, "not in a form"},
        {"an odd UTF-16 text", head + "\"a\"=hex(1):61,00,62\n", 4, "not UTF-16"},
        {"a lone surrogate", head + "\"a\"=hex(1):00,d8,00,00\n", 4, "not UTF-16"},
        {"an unsupported type", head + "\"a\"=hex(7):61,00,00,00\n", 4, "not one the store holds"},
        {"text after a deletion", head + "\"a\"=-x\n", 4, "not in a form"},
        {"the error after good lines", head + "\"a\"=\"1\"\n\"b\"=\"2\"\n\"c\"=\n", 6, "not in a form"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const auto parsed = regtext::parseImport(row.file);
        // This has to be an ASSERT, because std::get on the next line would throw if the file had
        // been accepted.
        ASSERT_TRUE(std::holds_alternative<regtext::ImportError>(parsed));
        const auto& error = std::get<regtext::ImportError>(parsed);
        EXPECT_EQ(error.line, row.line);
        EXPECT_TRUE(error.message.contains(QString::fromUtf8(row.message))) << error.message.toStdString();
    }
}

} // namespace
