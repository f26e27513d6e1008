/*
 * Finds the processes a test started by a unique environment entry, read back from /proc, and ends
 * its waiting scripts by creating the file they poll for.
 */
#include "StartedPrograms.h"

#include <QDir>
#include <QFile>
#include <QUuid>

StartedPrograms::StartedPrograms(Sandbox& sandbox)
    : m_sandbox(sandbox)
    , m_marker("VORN_TEST_MARK=" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces))
    , m_release(sandbox.path(QStringLiteral("release")))
{
    // mid(15) drops "VORN_TEST_MARK=", since setEnv() takes the bare value.
    m_sandbox.setEnv("VORN_TEST_MARK", QString::fromLatin1(m_marker.mid(15)));
}

QList<qint64> StartedPrograms::running() const
{
    QList<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile env(QStringLiteral("/proc/%1/environ").arg(pid));
        // Entries in environ end with a NUL; processes whose environ cannot be opened are skipped.
        if (env.open(QIODevice::ReadOnly) && env.readAll().split('\0').contains(m_marker))
            pids << pid;
    }
    return pids;
}

QByteArray StartedPrograms::waiter() const
{
    // The 1000 rounds end the script even without release().
    return "#!/bin/sh\ni=0; while [ ! -e '" + m_release.toUtf8() + "' ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n";
}

void StartedPrograms::release() { m_sandbox.writeFile(QStringLiteral("release"), "1"); }
