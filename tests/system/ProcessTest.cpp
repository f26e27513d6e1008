#include "system/Process.h"

#include "tests/support/Sandbox.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The started program runs on its own and says nothing: it is done once its mark file has content.
bool waitForFile(const QString& path)
{
    return waitFor([&] { return QFileInfo(path).size() > 0; });
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A script that records where and with what it was started, in the mark file named after it.
QByteArray markScript(const QString& mark)
{
    return "#!/bin/sh\n"
           "printf '%s|%s|%s\\n' \"$PWD\" \"$VORN_PROBE\" \"$#\" > '" + mark.toUtf8() + ".tmp'\n"
           "mv '" + mark.toUtf8() + ".tmp' '" + mark.toUtf8() + "'\n";
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldCwd = QDir::currentPath();
        QDir().mkpath(sandbox.path(QStringLiteral("work")));
        QDir::setCurrent(sandbox.path(QStringLiteral("work")));
        sandbox.setEnv("VORN_PROBE", QStringLiteral("inherited"));
    }
    void TearDown() override { QDir::setCurrent(m_oldCwd); }

    // The folder as the started shell sees it: with any links resolved.
    QByteArray workFolder() const { return QFileInfo(sandbox.path(QStringLiteral("work"))).canonicalFilePath().toUtf8(); }
    QString mark(const char* name) const { return sandbox.path(QStringLiteral("marks/") + QLatin1String(name)); }
    QString script(const QString& relative, const char* markName)
    {
        QDir().mkpath(sandbox.path(QStringLiteral("marks")));
        return sandbox.writeFile(relative, markScript(mark(markName)), true);
    }

    Sandbox sandbox;
    QString m_oldCwd;
};

TEST_F(ProcessTest, StartsProgramWithCallersEnvironmentAndFolderAndNoArguments)
{
    struct Case {
        const char* name;
        QString file;    // where the script lies, relative to the sandbox
        QString started; // how it is named to startProgram; empty: its full path
    };
    const Case cases[] = {
        {"plain", QStringLiteral("bin/app.sh"), {}},
        {"blanks", QStringLiteral("C Program Files/My App/app one.sh"), {}},
        {"cyrillic", QStringLiteral("Мои документы/Игры н/игра.sh"), {}},
        {"backslashes", QStringLiteral("Program Files/ICQ/Icq.exe"), sandbox.root() + QStringLiteral("\\Program Files\\ICQ\\Icq.exe")},
        {"relative with backslash", QStringLiteral("work/sub/app.sh"), QStringLiteral("sub\\app.sh")},
        {"bare name in current folder", QStringLiteral("work/Vorn.exe"), QStringLiteral("Vorn.exe")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = script(c.file, c.name);
        const qint64 pid = sys::startProgram(c.started.isEmpty() ? file : c.started);
        EXPECT_GT(pid, 0);
        ASSERT_TRUE(waitForFile(mark(c.name)));
        EXPECT_EQ(readFile(mark(c.name)), workFolder() + "|inherited|0\n");
    }
}

TEST_F(ProcessTest, StartedProgramIsNotOurChild)
{
    // The program waits until we have looked at it, so it is still running when we do.
    const QString release = sandbox.path(QStringLiteral("release"));
    const QString seen = sandbox.path(QStringLiteral("seen"));
    const QString file = sandbox.writeFile(QStringLiteral("bin/waiter.sh"),
        "#!/bin/sh\necho $$ > '" + seen.toUtf8() + "'\n"
        "i=0; while [ ! -e '" + release.toUtf8() + "' ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n", true);
    const qint64 pid = sys::startProgram(file);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForFile(seen));
    EXPECT_EQ(readFile(seen).trimmed().toLongLong(), pid);

    QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    const int at = status.indexOf("PPid:");
    ASSERT_GE(at, 0);
    const qint64 parent = status.mid(at + 5, status.indexOf('\n', at) - at - 5).trimmed().toLongLong();
    EXPECT_NE(parent, qint64(getpid())) << "nothing here is meant to wait for the program";
    sandbox.writeFile(QStringLiteral("release"), "1");
    // It ends before the sandbox goes; else it would wait on, holding the test's output open.
    EXPECT_TRUE(waitFor([&] {
        const QByteArray now = readFile(QStringLiteral("/proc/%1/status").arg(pid));
        return now.isEmpty() || now.contains("\nState:\tZ");
    })) << "the program did not end once released";
}

TEST_F(ProcessTest, CommandLineIsOneWholePathNeverAShorterOne)
{
    // On the original platform an unquoted "C:\Program Files\..." may start "C:\Program".
    script(QStringLiteral("Program"), "prefix");
    script(QStringLiteral("Program Files/app"), "whole");

    EXPECT_GT(sys::startCommandLine(sandbox.root() + QStringLiteral("\\Program Files\\app")), 0);
    ASSERT_TRUE(waitForFile(mark("whole")));
    EXPECT_EQ(readFile(mark("whole")), workFolder() + "|inherited|0\n");

    // What follows the blank is neither an argument nor a second chance for the prefix.
    EXPECT_EQ(sys::startCommandLine(sandbox.root() + QStringLiteral("/Program Files")), 0);
    EXPECT_EQ(sys::startCommandLine(sandbox.root() + QStringLiteral("/Program Files/app --flag")), 0);
    EXPECT_EQ(sys::startCommandLine(sandbox.root() + QStringLiteral("/Program \"Files\"")), 0);
    EXPECT_EQ(sys::startProgram(sandbox.root() + QStringLiteral("/Program Files")), 0);
    EXPECT_FALSE(QFile::exists(mark("prefix")));
}

TEST_F(ProcessTest, ADriveLetterPathNeverRunsAFileUnderTheCurrentFolder)
{
    // The current folder holds "C:/Program Files/ICQ/Icq.exe", which the launcher's path would
    // name if a drive letter were taken as a folder here.
    script(QStringLiteral("work/C:/Program Files/ICQ/Icq.exe"), "drive");
    const QString launcher = QStringLiteral("C:\\Program Files\\ICQ\\Icq.exe");
    EXPECT_EQ(sys::startCommandLine(launcher), 0);
    EXPECT_EQ(sys::startProgram(launcher), 0);
    EXPECT_EQ(sys::startProgram(QStringLiteral("C:/Program Files/ICQ/Icq.exe")), 0);
    EXPECT_FALSE(QFile::exists(mark("drive")));

    // The same file, named as one in the current folder, does run.
    EXPECT_GT(sys::startProgram(QStringLiteral(".\\") + launcher), 0);
    ASSERT_TRUE(waitForFile(mark("drive")));
    EXPECT_EQ(readFile(mark("drive")), workFolder() + "|inherited|0\n");
}

TEST_F(ProcessTest, BrokenPathsFailSilently)
{
    const QString mk = mark("broken");
    QDir().mkpath(sandbox.path(QStringLiteral("marks")));
    const QByteArray body = "touch '" + mk.toUtf8() + "'\n";
    struct Case {
        const char* name;
        QString path;
    };
    const Case cases[] = {
        {"empty", QString()},
        {"missing", sandbox.path(QStringLiteral("no such program"))},
        {"folder", sandbox.path(QStringLiteral("bin"))},
        {"not executable", sandbox.writeFile(QStringLiteral("bin/plain.sh"), "#!/bin/sh\n" + body, false)},
        // Only a shell would run this; the program is never handed to one.
        {"no interpreter line", sandbox.writeFile(QStringLiteral("bin/bare"), body, true)},
        {"shell syntax", QStringLiteral("true; ") + QStringLiteral("touch '%1'").arg(mk)},
        {"command on PATH is not a file here", QStringLiteral("true")},
        // A NUL would cut the path to the shorter program before it.
        {"embedded NUL", script(QStringLiteral("bin/short"), "broken") + QChar(u'\0') + QStringLiteral(" tail")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sys::startProgram(c.path), 0);
        EXPECT_EQ(sys::startCommandLine(c.path), 0);
    }
    EXPECT_FALSE(QFile::exists(mk));
}

} // namespace
