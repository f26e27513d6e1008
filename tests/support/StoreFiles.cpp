#include "StoreFiles.h"

#include "Wait.h"

#include <QFile>
#include <QProcess>

namespace storefiles {

namespace {

// Runs the sqlite3 tool on the file with a script on its standard input.
int runTool(const QString& file, const QByteArray& script)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file});
    if (!tool.waitForStarted(10000))
        return -1;
    tool.write(script);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(30000))
        return -1;
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -2;
}

} // namespace

LockHolder::LockHolder(const QString& file) : m_tool(std::make_unique<QProcess>())
{
    // The tool's output is buffered when it goes to a pipe, so it says "held" with a file.
    const QString marker = file + QStringLiteral(".held");
    QFile::remove(marker);
    m_tool->start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file});
    if (!m_tool->waitForStarted(10000))
        return;
    m_tool->write("BEGIN EXCLUSIVE;\n.shell touch '" + QFile::encodeName(marker) + "'\n");
    m_held = waitFor([&] { return QFile::exists(marker); }, 10000);
    QFile::remove(marker);
}

LockHolder::~LockHolder()
{
    release();
}

void LockHolder::release()
{
    if (m_tool->state() == QProcess::NotRunning)
        return;
    m_tool->write("COMMIT;\n.quit\n");
    m_tool->closeWriteChannel();
    m_tool->waitForFinished(10000);
    m_held = false;
}

bool interruptWrite(const QString& file)
{
    // A small page cache makes the transaction spill pages into the file before it ends; then
    // the tool kills itself, so that nothing rolls back or commits.
    runTool(file, "PRAGMA cache_size = 1;\n"
                  "BEGIN;\n"
                  "WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)\n"
                  "  INSERT INTO keys (parent, name, fold) SELECT 1, 'filler ' || i, 'filler ' || i FROM n;\n"
                  ".system kill -9 $PPID\n");
    return QFile::exists(file + QStringLiteral("-journal"));
}

QByteArray foreignDatabase(const QString& file, qint32 applicationId, int userVersion)
{
    runTool(file, QStringLiteral("PRAGMA application_id = %1;\nPRAGMA user_version = %2;\n"
                                 "CREATE TABLE notes (t TEXT);\nINSERT INTO notes VALUES ('mine');\n")
                      .arg(applicationId)
                      .arg(userVersion)
                      .toUtf8());
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace storefiles
