/*
 * Checks the command line at three depths: the parser alone, the built programs run as separate
 * processes, and the autostart entry those programs write. Two tables feed the parameterized
 * tests, one row per test, with the row's name as the test's name. Process tests build their
 * environment with sessionEnvironment and collect exit code and output with run. A panel that
 * keeps running goes through runUntilStarted instead, which waits for its signal handler before
 * ending it. The autostart tests start the program through a link inside a sandbox and read back
 * the desktop entry it leaves.
 */
#include "startup/Autostart.h"
#include "startup/CommandLine.h"

#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using startup::CommandLine;

// One row: the arguments after the program name and what parsing them must give. An empty error
// means that none is expected.
struct Parsed {
    const char* name;
    QStringList arguments;
    CommandLine::Action action;
    const char* error;
    // Rows that leave this out expect no activation, including those where --activate was given
    // but another action won.
    bool activate = false;
};

// GoogleTest finds this by the argument's namespace and prints the row's name in its reports
// instead of the raw bytes of the struct.
void PrintTo(const Parsed& p, std::ostream* os) { *os << p.name; }

class CommandLineParse : public ::testing::TestWithParam<Parsed> {};

TEST_P(CommandLineParse, GivesTheActionOrTheOneLineError)
{
    const CommandLine got = CommandLine::parse(GetParam().arguments);
    EXPECT_EQ(got.action, GetParam().action);
    // A null QString equals an empty one, so a parser that leaves the error unset still matches
    // "".
    EXPECT_EQ(got.error, QString::fromUtf8(GetParam().error));
    EXPECT_EQ(got.activate, GetParam().activate);
}

// The rows fix the precedence. An unknown option is wrong even beside --help; help wins over
// --version and --activate in whichever order they come; of two --autostart options the last
// counts. Options that Qt would normally take for itself, such as -platform, are refused like
// other unknown ones.
INSTANTIATE_TEST_SUITE_P(
    , CommandLineParse,
    ::testing::Values(Parsed{"Nothing", {}, CommandLine::StartPanel, ""},
                      Parsed{"Activate", {"--activate"}, CommandLine::StartPanel, "", true},
                      Parsed{"ActivateTwice", {"--activate", "--activate"}, CommandLine::StartPanel, "", true},
                      Parsed{"HelpWinsOverActivate", {"--activate", "--help"}, CommandLine::Help, ""},
                      Parsed{"AutostartWinsOverActivate", {"--activate", "--autostart", "on"}, CommandLine::AutostartOn, ""},
                      Parsed{"ActivateWithAValue", {"--activate=yes"}, CommandLine::Wrong, "unknown option \"--activate=yes\""},
                      Parsed{"Help", {"--help"}, CommandLine::Help, ""},
                      Parsed{"ShortHelp", {"-h"}, CommandLine::Help, ""},
                      Parsed{"Version", {"--version"}, CommandLine::Version, ""},
                      Parsed{"HelpBeforeVersion", {"--version", "--help"}, CommandLine::Help, ""},
                      Parsed{"AutostartOn", {"--autostart", "on"}, CommandLine::AutostartOn, ""},
                      Parsed{"AutostartOffJoined", {"--autostart=off"}, CommandLine::AutostartOff, ""},
                      Parsed{"LastAutostartCounts", {"--autostart", "on", "--autostart", "off"}, CommandLine::AutostartOff, ""},
                      Parsed{"AutostartWithoutValue", {"--autostart"}, CommandLine::Wrong, "--autostart needs on or off"},
                      Parsed{"AutostartOtherValue", {"--autostart", "yes"}, CommandLine::Wrong, "--autostart takes on or off, not \"yes\""},
                      Parsed{"UnknownOption", {"--frobnicate"}, CommandLine::Wrong, "unknown option \"--frobnicate\""},
                      Parsed{"UnknownEvenWithHelp", {"--help", "-x"}, CommandLine::Wrong, "unknown option \"-x\""},
                      Parsed{"QtsOwnOption", {"-platform", "offscreen"}, CommandLine::Wrong, "unknown option \"-platform\""},
                      Parsed{"StrayArgument", {"file.txt"}, CommandLine::Wrong, "unexpected argument \"file.txt\""}),
    [](const auto& info) { return std::string(info.param.name); });

// The real programs, as a user runs them.
struct ProgramRun {
    // Stays -1 for a program that did not exit by itself, which no expected code equals.
    int exitCode = -1;
    QString out, err;
    // Takes standard output when there is any, otherwise the error output. Text on both streams is
    // not noticed here; the caller checks that the other one is empty.
    QString firstLine() const { return (out.isEmpty() ? err : out).section(QLatin1Char('\n'), 0, 0); }
};

// Runs a program to its end and collects what it wrote. An empty folder means the test's own
// current folder.
ProgramRun run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env, const QString& folder = QString())
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, arguments);
    // Also false when the program could not be started. The failure is recorded and the function
    // still returns what it has.
    EXPECT_TRUE(p.waitForFinished(30000)) << program.toStdString();
    // After a crash the exit code has no meaning, so -1 stands in for it.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The environment of a desktop session whose X server is gone: no platform chosen for Qt, and no
// session bus (the sandbox's runtime folder has none), so that no run reaches the user's own.
QProcessEnvironment sessionEnvironment(const char* display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Null removes the variable rather than setting it empty, as the rows about an unset DISPLAY
    // need.
    if (display)
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    else
        env.remove(QStringLiteral("DISPLAY"));
    return env;
}

// One run of a built program and what it must print. In firstLine, %1 stands for the program's
// version.
struct Invocation {
    const char* name;
    const char* program;
    QStringList arguments;
    const char* display;  // null: DISPLAY unset
    int exitCode;
    const char* firstLine;
    // Names the stream that carries the text; the other one must stay empty.
    bool onStderr;
    int lines;  // of the stream it writes to; 0: not counted
    const char* platform = nullptr;  // QT_QPA_PLATFORM; null: unset
};

void PrintTo(const Invocation& i, std::ostream* os) { *os << i.name; }

class CommandLineRun : public ::testing::TestWithParam<Invocation> {
protected:
    // GoogleTest makes a new fixture object for each row, so each run gets a fresh sandbox.
    Sandbox sandbox;
};

TEST_P(CommandLineRun, ExitsWithItsCodeAndFirstLine)
{
    const Invocation& c = GetParam();
    QProcessEnvironment env = sessionEnvironment(c.display);
    // Set after sessionEnvironment, which removes the variable.
    if (c.platform)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(c.platform));
    const ProgramRun r = run(QStringLiteral(VORN_BUILD_DIR "/") + QLatin1String(c.program), c.arguments, env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    // Text without %1 comes back from arg unchanged, so rows that do not mention the version need
    // no special case.
    EXPECT_EQ(r.firstLine(), QString::fromUtf8(c.firstLine).arg(QStringLiteral(VORN_VERSION)));
    EXPECT_EQ(c.onStderr ? r.out : r.err, QString());
    // With a count of 1 the message must be a single line that ends in a newline.
    if (c.lines) {
        EXPECT_EQ((c.onStderr ? r.err : r.out).count(QLatin1Char('\n')), c.lines);
    }
}

const char* const vornUsage = "Usage: vorn [--activate | --autostart on|off | --help | --version]";
const char* const noDisplayAdvice = "Start Vorn in a desktop session, or set DISPLAY to a running X server.";

// The exit codes follow one scheme: 0 for help and version, 1 when no usable display or platform
// is there, 2 for a wrong command line. Help succeeds even with no display or with wayland asked
// for, so it must be answered before either is checked. A platform list such as "wayland;xcb" is
// refused although xcb is in it.
INSTANTIATE_TEST_SUITE_P(
    , CommandLineRun,
    ::testing::Values(
        Invocation{"Help", "Vorn", {"--help"}, ":0", 0, vornUsage, false, 0},
        Invocation{"Version", "Vorn", {"--version"}, ":0", 0, "vorn %1", false, 1},
        Invocation{"UnknownOption", "Vorn", {"--frobnicate"}, ":0", 2, "vorn: unknown option \"--frobnicate\"", true, 0},
        Invocation{"NoDisplaySet", "Vorn", {}, nullptr, 1,
                   "vorn: cannot open an X display: DISPLAY is not set. Start Vorn in a desktop session, or set DISPLAY to a running X server.", true, 1},
        Invocation{"DisplayNotAnswering", "Vorn", {}, ":9871", 1,
                   "vorn: cannot open the X display \":9871\". Start Vorn in a desktop session, or set DISPLAY to a running X server.", true, 1},
        // Any platform but X11 is refused before Qt would load it; the display does not matter.
        Invocation{"WaylandAsked", "Vorn", {}, nullptr, 1,
                   "vorn: Vorn needs the X11 platform, but QT_QPA_PLATFORM asks for \"wayland\". "
                   "Unset QT_QPA_PLATFORM, or run it as QT_QPA_PLATFORM=xcb vorn.", true, 1, "wayland"},
        Invocation{"WaylandFirstInAList", "Vorn", {}, ":9871", 1,
                   "vorn: Vorn needs the X11 platform, but QT_QPA_PLATFORM asks for \"wayland;xcb\". "
                   "Unset QT_QPA_PLATFORM, or run it as QT_QPA_PLATFORM=xcb vorn.", true, 1, "wayland;xcb"},
        Invocation{"EglfsWithOptions", "Vorn", {}, nullptr, 1,
                   "vorn: Vorn needs the X11 platform, but QT_QPA_PLATFORM asks for \"eglfs:width=800\". "
                   "Unset QT_QPA_PLATFORM, or run it as QT_QPA_PLATFORM=xcb vorn.", true, 1, "eglfs:width=800"},
        Invocation{"XcbAskedWithoutDisplay", "Vorn", {}, nullptr, 1,
                   "vorn: cannot open an X display: DISPLAY is not set. Start Vorn in a desktop session, or set DISPLAY to a running X server.", true, 1, "xcb"},
        Invocation{"HelpWithWayland", "Vorn", {"--help"}, nullptr, 0, vornUsage, false, 0, "wayland"},
        Invocation{"HelpWithoutDisplay", "Vorn", {"--help"}, nullptr, 0, vornUsage, false, 0},
        Invocation{"RegHelp", "vorn-reg", {"--help"}, nullptr, 0, "Usage:", false, 0},
        Invocation{"RegVersion", "vorn-reg", {"--version"}, nullptr, 0, "vorn-reg %1", false, 1},
        Invocation{"RegUnknownOption", "vorn-reg", {"--frobnicate"}, nullptr, 2, "ERROR: Invalid syntax: unknown option --frobnicate.", true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineHelp, IsInEnglishAndRussianAndTheWrongLineIsFollowedByIt)
{
    // No display is set, so both programs must print their help without one.
    const QProcessEnvironment env = sessionEnvironment(nullptr);
    for (const char* program : {"Vorn", "vorn-reg"}) {
        SCOPED_TRACE(program);
        const QString path = QStringLiteral(VORN_BUILD_DIR "/") + QLatin1String(program);
        const ProgramRun help = run(path, {QStringLiteral("--help")}, env);
        EXPECT_TRUE(help.out.contains(QStringLiteral("--version")));
        if (QLatin1String(program) == QLatin1String("Vorn")) {
            // The option is described twice, once in each language.
            EXPECT_EQ(help.out.count(QStringLiteral("  --activate ")), 2) << help.out.toStdString();
        }
        EXPECT_TRUE(help.out.contains(QStringLiteral("Запуск:"))) << help.out.toStdString();
        const ProgramRun wrong = run(path, {QStringLiteral("--frobnicate")}, env);
        // Dropping the first line, which is the error, must leave exactly the help text:
        // "error\nusage\n" becomes "usage\n".
        EXPECT_EQ(wrong.err.section(QLatin1Char('\n'), 1), help.out);
    }
}

// Starts the program on the offscreen platform, waits until it runs (it has taken over the
// end-of-session signals, after the windows are made) and ends it as a session would. Gives
// what the program wrote to the error output.
QString runUntilStarted(const QString& program, QProcessEnvironment env, const Sandbox& sandbox)
{
    // The environment was passed by value, so these changes do not reach the caller's copy.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Points the panel at the sandbox's store, since a started panel would otherwise use the one
    // its environment leads to.
    env.insert(QStringLiteral("VORN_REGISTRY"), sandbox.storeFile());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program);
    EXPECT_TRUE(p.waitForStarted(10000));
    const QString status = QStringLiteral("/proc/%1/status").arg(p.processId());
    // SigCgt is a hexadecimal mask of the signals a process has handlers for, with signal n at bit
    // n-1. SIGTERM is 15, so a mask of 4000 shifted right by 14 gives 1. A process that has gone
    // has no status file and counts as not ready.
    auto catchesTerm = [&] {
        QFile f(status);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("SigCgt:"))
                return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
        }
        return false;
    };
    bool caught = false;
    // Up to 200 rounds of 50 ms, about ten seconds, ending early if the program exits.
    for (int i = 0; i < 200 && !caught && p.state() == QProcess::Running; ++i) {
        caught = catchesTerm();
        // Serves as the pause between looks, but returns at once when the program ends.
        if (!caught)
            p.waitForFinished(50);
    }
    // The error output is read here only if the check fails, so after a good start it is still
    // whole for the return value.
    EXPECT_TRUE(caught) << p.readAllStandardError().toStdString();
    // A process that is not running has pid 0 here, and kill with 0 would signal the test's whole
    // process group.
    if (p.state() == QProcess::Running)
        ::kill(pid_t(p.processId()), SIGTERM);
    EXPECT_TRUE(p.waitForFinished(10000));
    // A SIGTERM without a handler would end the process by the signal and count as a crash. A
    // normal exit with code 0 shows that the panel closed in an orderly way.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    return QString::fromUtf8(p.readAllStandardError());
}

// Offscreen is let through where wayland and eglfs are refused, and it needs no DISPLAY.
TEST(CommandLineOffscreen, StillStartsThePanelWithoutADisplay)
{
    Sandbox sandbox;
    runUntilStarted(QStringLiteral(VORN_BUILD_DIR "/Vorn"), sessionEnvironment(nullptr), sandbox);
}

// --autostart, through a link in a folder with a space, as a package's bin/vorn is a link.
class Autostart : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The space in the folder name forces the path in the Exec line into quotes.
        linkFolder = sandbox.path(QStringLiteral("my programs"));
        ASSERT_TRUE(QDir().mkpath(linkFolder));
        link = linkFolder + QStringLiteral("/vorn");
        ASSERT_TRUE(QFile::link(QStringLiteral(VORN_BUILD_DIR "/Vorn"), link));
        env = sessionEnvironment(nullptr);
        // Both places where the entry can go, the configuration folder and the home folder behind
        // it, are moved into the sandbox, away from the user's own autostart folder.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), sandbox.path(QStringLiteral("xdg")));
        env.insert(QStringLiteral("HOME"), sandbox.path(QStringLiteral("home")));
    }

    QString entry(const QString& configHome) const { return configHome + QStringLiteral("/autostart/vorn.desktop"); }
    // Gives the first Exec line. The marker texts for a missing file or line make a failed
    // comparison say which of the two it was.
    QString execLine(const QString& file) const
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("<no file>");
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("Exec=")))
                return line;
        return QStringLiteral("<no Exec line>");
    }
    // Runs the standard validator on the entry. A missing validator is a failure rather than a
    // skip, so a machine without it cannot pass unnoticed.
    void expectValid(const QString& file)
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty()) {
            ADD_FAILURE() << "desktop-file-validate is not installed (scripts/setup.sh --tests installs it)";
            return;
        }
        const ProgramRun r = run(validator, {file}, QProcessEnvironment::systemEnvironment());
        EXPECT_EQ(r.exitCode, 0) << (r.out + r.err).toStdString();
        // A remark from the validator fails the test even when it exits with 0.
        EXPECT_EQ(r.out + r.err, QString());
    }

    Sandbox sandbox;
    QString linkFolder, link;
    // Filled in SetUp; a test may change it before its runs.
    QProcessEnvironment env;
};

TEST_F(Autostart, OnWritesAValidEntryRunningTheLinkTheUserStartedAndOffRemovesIt)
{
    const QString file = entry(sandbox.path(QStringLiteral("xdg")));
    const ProgramRun on = run(link, {QStringLiteral("--autostart"), QStringLiteral("on")}, env);
    EXPECT_EQ(on.exitCode, 0) << on.err.toStdString();
    ASSERT_TRUE(QFileInfo::exists(file));
    // The entry must name the link that was started, not the binary it points to.
    EXPECT_EQ(execLine(file), QStringLiteral("Exec=\"%1\" --activate").arg(link));
    expectValid(file);

    const ProgramRun again = run(link, {QStringLiteral("--autostart=on")}, env);
    EXPECT_EQ(again.exitCode, 0);
    // Hidden files are listed too, so a temporary file left by the second write would show up.
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("vorn.desktop")});

    // The second round switches off what is already off, which must succeed as well.
    for (int i = 0; i < 2; ++i) {
        const ProgramRun off = run(link, {QStringLiteral("--autostart"), QStringLiteral("off")}, env);
        EXPECT_EQ(off.exitCode, 0) << off.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(file));
    }
}

TEST_F(Autostart, ARelativeStartAndAStartFromPathBothGiveTheAbsoluteLink)
{
    // Without this variable the entry goes to .config in the home folder.
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    const QString file = entry(sandbox.path(QStringLiteral("home/.config")));
    // The shell starts in the sandbox's root and replaces itself with the program, which thus sees
    // a relative path as its own name.
    const ProgramRun relative = run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec './my programs/vorn' --autostart on")}, env,
                             sandbox.root());
    EXPECT_EQ(relative.exitCode, 0) << relative.err.toStdString();
    EXPECT_EQ(execLine(file), QStringLiteral("Exec=\"%1\" --activate").arg(link));

    // Now the program is called as plain vorn, a name without a folder, and has to find its link
    // through PATH.
    env.insert(QStringLiteral("PATH"), linkFolder + QStringLiteral(":/usr/bin:/bin"));
    // Removes the first run's entry, so the check below cannot pass on the old file.
    ASSERT_TRUE(QFile::remove(file));
    const ProgramRun byName = run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec vorn --autostart on")}, env);
    EXPECT_EQ(byName.exitCode, 0) << byName.err.toStdString();
    EXPECT_EQ(execLine(file), QStringLiteral("Exec=\"%1\" --activate").arg(link));
    expectValid(file);
}

TEST_F(Autostart, AnEntryThatCannotBeWrittenIsOneLineAndExitCodeOne)
{
    // The autostart folder's place is taken by a file.
    sandbox.writeFile(QStringLiteral("xdg/autostart"), "not a folder");
    const ProgramRun on = run(link, {QStringLiteral("--autostart"), QStringLiteral("on")}, env);
    EXPECT_EQ(on.exitCode, 1);
    // The whole error output is compared, so one line with the system's reason is all that may
    // appear. The code is 1, not the 2 of a wrong command line.
    EXPECT_EQ(on.err, QStringLiteral("vorn: cannot write %1: Not a directory\n").arg(entry(sandbox.path(QStringLiteral("xdg")))));
}

TEST_F(Autostart, ExecQuotesAndEscapesWhatThePathHolds)
{
    // Two layers of escaping are at work: the quoting of the Exec line and, over it, the escaping
    // of a desktop file's string values. One backslash in the path becomes two by the first and
    // four by the second; a double quote ends up with two backslashes before it. A percent sign is
    // doubled, as a single one starts a field code, and does not by itself call for quotes.
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/vorn", "Exec=/usr/bin/vorn --activate"},
        {"/opt/my vorn/vorn", "Exec=\"/opt/my vorn/vorn\" --activate"},
        {"/opt/100%/vorn", "Exec=/opt/100%%/vorn --activate"},
        {"/opt/a\"b$c`d/vorn", "Exec=\"/opt/a\\\\\"b\\\\$c\\\\`d/vorn\" --activate"},
        {"/opt/back\\slash/vorn", "Exec=\"/opt/back\\\\\\\\slash/vorn\" --activate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The text is made directly, without running the program, so the paths need not exist.
        const QString text = startup::autostart::entryText(QString::fromUtf8(c.path));
        const QString file = sandbox.writeFile(QStringLiteral("entries/vorn.desktop"), text.toUtf8());
        EXPECT_EQ(execLine(file), QString::fromUtf8(c.exec));
        expectValid(file);
    }
}

} // namespace

namespace {

// The autostart entry as the program wrote it before its Exec line had --activate.
QString entryWrittenBeforeTheOption(const QString& exec)
{
    // The stored entry has a marker where the command goes. The caller's text replaces it as it
    // stands, so it must already be quoted and escaped.
    QFile f(QStringLiteral(VORN_SOURCE_DIR "/tests/startup/data/autostart-0.1.desktop"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll()).replace(QStringLiteral("@EXEC@"), exec);
}

// A missing file gives a marker text, which cannot be mistaken for an empty file.
QString fileText(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<no file>");
}

} // namespace

TEST_F(Autostart, AnEntryWrittenBeforeActivateGetsItWhenTheProgramStartsAndNoOtherEntryIsTouched)
{
    // The link's path holds a space, so the older entry has it in quotes as well.
    const QString quotedLink = QStringLiteral("\"%1\"").arg(link);
    const QString old = entryWrittenBeforeTheOption(quotedLink);
    // The first three entries differ from the old form just in their path and are rewritten around
    // that same path, even when it is not the link being started. In the third, the path must be
    // read back through both layers of escaping before it is written again. The others are current
    // already, changed by the user, made for another program or not readable as a command, and
    // must keep their text.
    const struct {
        const char* name;
        QString text;
        QString after;  // empty: the file stays as it was
    } cases[] = {
        {"written by --autostart on before", old, startup::autostart::entryText(link)},
        {"a plain path", entryWrittenBeforeTheOption(QStringLiteral("/usr/bin/vorn")), startup::autostart::entryText(QStringLiteral("/usr/bin/vorn"))},
        {"escapes in the path", entryWrittenBeforeTheOption(QStringLiteral("\"/opt/100%%/a\\\\\"b/vorn\"")),
         startup::autostart::entryText(QStringLiteral("/opt/100%/a\"b/vorn"))},
        {"already up to date", startup::autostart::entryText(link), {}},
        {"a line the user added", old + QStringLiteral("X-GNOME-Autostart-Delay=10\n"), {}},
        {"switched off by the user", QString(old).replace(QStringLiteral("Terminal=false"), QStringLiteral("Hidden=true")), {}},
        {"options of the user's own", QString(old).replace(quotedLink, quotedLink + QStringLiteral(" --verbose")), {}},
        {"another program's entry", QString(old).replace(QStringLiteral("Name=Vorn"), QStringLiteral("Name=Other")), {}},
        {"a quote left open", QString(old).replace(quotedLink, QStringLiteral("\"") + link), {}},
    };
    const QString file = entry(sandbox.path(QStringLiteral("xdg")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case puts its own text in the same place, over what the case before left there.
        sandbox.writeFile(QStringLiteral("xdg/autostart/vorn.desktop"), c.text.toUtf8());
        // Returns after the panel has started and ended, so a rewrite at startup is finished by
        // then.
        const QString err = runUntilStarted(link, env, sandbox);
        // The program begins its own error lines with "vorn:", so neither a rewrite nor an entry
        // left alone may be reported as an error.
        EXPECT_FALSE(err.contains(QStringLiteral("vorn:"))) << err.toStdString();
        EXPECT_EQ(fileText(file), c.after.isEmpty() ? c.text : c.after);
        // Entries left alone are not validated, since the one with an open quote is broken on
        // purpose.
        if (!c.after.isEmpty())
            expectValid(file);
    }
    // After the whole series the folder holds just the entry, with no backup or temporary file
    // beside it.
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("vorn.desktop")});
}
