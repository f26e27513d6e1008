#include "system/Process.h"

#include "system/FilePath.h"
#include "system/Outside.h"

#include <QProcess>

namespace sys {

namespace {

// A name without any folder gets "./" so that QProcess takes it as a file here rather than
// searching PATH for a program of that name.
QString programPath(const QString& path)
{
    QString p = toFileSystemPath(path);
    if (!p.contains(QLatin1Char('/')))
        p.prepend(QStringLiteral("./"));
    return p;
}

} // namespace

qint64 startProgram(const QString& programFile)
{
    noteOutside();
    // The kernel would cut the path at a NUL and could start a shorter path's program.
    if (programFile.isEmpty() || programFile.contains(QChar(u'\0')))
        return 0;
    // QProcess forks twice so that nothing has to reap the program, execs it directly (a file
    // the kernel cannot execute is not handed to /bin/sh) and reports a failed exec back.
    qint64 pid = 0;
    if (!QProcess::startDetached(programPath(programFile), {}, QString(), &pid))
        return 0;
    return pid;
}

qint64 startCommandLine(const QString& commandLine) { return startProgram(commandLine); }

} // namespace sys
