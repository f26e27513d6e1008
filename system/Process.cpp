#include "system/Process.h"

#include <QProcess>

namespace sys {

namespace {

// Program-relative names keep their backslashes until they reach the file system.
QString toFileSystemPath(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

} // namespace

qint64 startProgram(const QString& programFile)
{
    if (programFile.isEmpty())
        return 0;
    qint64 pid = 0;
    if (!QProcess::startDetached(toFileSystemPath(programFile), {}, QString(), &pid))
        return 0;
    return pid;
}

qint64 startCommandLine(const QString& commandLine) { return startProgram(commandLine); }

} // namespace sys
