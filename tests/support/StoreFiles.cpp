/*
 * Builds SQLite files and other paths in awkward states for store tests, and describes a path so
 * that a test can compare it before and after. Databases are made and locked by the sqlite3 tool
 * in a process of its own, fed a script on its standard input, so locks and half-done writes come
 * from outside the test program. The table of unusable paths builds on the same helpers: each row
 * carries a function that puts its obstacle into a sandbox and returns the path to try.
 */
#include "StoreFiles.h"

#include "Sandbox.h"
#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace storefiles {

namespace {

// Runs the sqlite3 tool on the file with a script on its standard input.
int runTool(const QString& file, const QByteArray& script)
{
    // Returns the tool's exit code, -1 when it did not start or finish in time, and -2 when a
    // signal ended it.
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file});
    if (!tool.waitForStarted(10000))
        return -1;
    tool.write(script);
    // Closing the input gives the tool its end of file; without it the tool would wait for more
    // commands until the time limit.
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
    // A marker left by an earlier holder would make the wait below succeed before the lock is
    // taken.
    QFile::remove(marker);
    // The tool waits for the lock as long as it must, and stops at an error, so that the marker
    // means the lock is held.
    m_tool->start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-bail"), file});
    if (!m_tool->waitForStarted(10000))
        return;
    // The input stays open after this script, so the tool sits waiting for its next command with
    // the transaction, and so the lock, still open.
    m_tool->write(".timeout 10000\nBEGIN EXCLUSIVE;\n.shell touch '" + QFile::encodeName(marker) + "'\n");
    // The wait runs the event loop, which also lets QProcess pass the script to the tool. If the
    // marker does not appear in time, held() stays false, so a test should check it before relying
    // on the lock.
    m_held = waitFor([&] { return QFile::exists(marker); }, 10000);
    QFile::remove(marker);
}

LockHolder::~LockHolder()
{
    release();
}

// Ends the transaction and then the tool, and waits for the process to exit so that the lock is
// normally gone on return. A second call, such as the destructor's after an explicit release,
// finds the tool not running and does nothing.
void LockHolder::release()
{
    if (m_tool->state() == QProcess::NotRunning)
        return;
    m_tool->write("COMMIT;\n.quit\n");
    m_tool->closeWriteChannel();
    m_tool->waitForFinished(10000);
    m_held = false;
}

// Needs a file that already has the keys table, since the script inserts 20000 rows into it. The
// shell that .system starts has the tool as its parent, so $PPID names the tool itself. The tool's
// result is ignored because being killed is the expected end; the journal left beside the file is
// the evidence.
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

// Both numbers go into the database header, where a reader can tell whose file it is and of which
// version. Returns the finished file's bytes for a later comparison, or an empty array if it
// cannot be read.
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

namespace {

constexpr uid_t kNobody = 65534;

// A file with the store's mark, handed to the user nobody, as another user's store is.
void otherUsersStore(const QString& file)
{
    // The mark is the store's and the version is 1, below the 2 used for a later version, so that
    // the owner is what sets this file apart.
    foreignDatabase(file, 0x566f726e, 1);
    const QByteArray path = QFile::encodeName(file);
    chmod(path.constData(), 0600);
    // Changing the owner needs root, which is why the rows that use this set needsRoot; elsewhere
    // the failure is recorded here.
    if (chown(path.constData(), kNobody, kNobody) != 0)
        ADD_FAILURE() << "cannot give " << path.constData() << " to nobody: " << strerror(errno);
}

} // namespace

// Gives one line of text: kind, octal mode, owner id, the names in the parent folder, then the
// content. A plain file of mode 0600 owned by root and alone in its folder gives "file 600 0
// registry.db" followed by its bytes in base64.
QString fingerprint(const QString& path)
{
    // lstat describes a link itself, so a link to nowhere is not "absent". It counts as "file",
    // and its content part is empty because it cannot be opened.
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("absent");
    const QString kind = S_ISDIR(st.st_mode)    ? QStringLiteral("directory")
                         : S_ISFIFO(st.st_mode) ? QStringLiteral("fifo")
                         : S_ISCHR(st.st_mode)  ? QStringLiteral("device")
                                                : QStringLiteral("file");
    const auto names = [](const QString& folder) {
        // Hidden and System bring in dot files, FIFOs and broken links, so a journal or any other
        // stray file left beside the store shows up.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System).join(QLatin1Char(','));
    };
    QString print = kind + QLatin1Char(' ') + QString::number(st.st_mode & 07777, 8) + QLatin1Char(' ') + QString::number(st.st_uid)
                    + QLatin1Char(' ') + names(QFileInfo(path).path());
    // A FIFO or device is never opened: reading a FIFO without a writer would block the test.
    if (kind == QLatin1String("file")) {
        QFile f(path);
        print += QLatin1Char(' ') + QString::fromLatin1((f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray()).toBase64());
    }
    if (kind == QLatin1String("directory"))
        print += QLatin1Char(' ') + names(path);
    return print;
}

const std::vector<UnusablePath>& unusablePaths()
{
    static const std::vector<UnusablePath> rows = {
        {"a directory", store::Unusable::Directory, "это папка", [](Sandbox& s) {
             QDir().mkpath(s.storeFile());
             return s.storeFile();
         }},
        {"a FIFO", store::Unusable::Fifo, "это именованный канал", [](Sandbox& s) {
             QDir().mkpath(QFileInfo(s.storeFile()).path());
             mkfifo(QFile::encodeName(s.storeFile()).constData(), 0600);
             return s.storeFile();
         }},
        {"/dev/null", store::Unusable::Device, "это устройство", [](Sandbox&) { return QStringLiteral("/dev/null"); }},
        {"another program's database", store::Unusable::ForeignDatabase, "это база данных другой программы", [](Sandbox& s) {
             QDir().mkpath(QFileInfo(s.storeFile()).path());
             foreignDatabase(s.storeFile());
             return s.storeFile();
         }},
        {"another program's marked database", store::Unusable::ForeignDatabase, "это база данных другой программы", [](Sandbox& s) {
             QDir().mkpath(QFileInfo(s.storeFile()).path());
             foreignDatabase(s.storeFile(), 0x12345678);
             return s.storeFile();
         }},
        {"a store of a later version", store::Unusable::NewerStore, "его записала более новая версия Vorn", [](Sandbox& s) {
             QDir().mkpath(QFileInfo(s.storeFile()).path());
             foreignDatabase(s.storeFile(), 0x566f726e, 2);
             return s.storeFile();
         }},
        {"a folder under a plain file", store::Unusable::NoFolder, "его папку нельзя создать", [](Sandbox& s) {
             // A plain file stands where a parent folder is needed, so no folder can be made below
             // it.
             s.writeFile(QStringLiteral("plain"), "a plain file");
             return s.path(QStringLiteral("plain/vorn/registry.db"));
         }},
        {"a link to nowhere", store::Unusable::CannotOpen, "его нельзя открыть", [](Sandbox& s) {
             QDir().mkpath(QFileInfo(s.storeFile()).path());
             // The link's target lies in a folder that is not made, so opening through the link
             // cannot create the file either.
             QFile::link(s.path(QStringLiteral("elsewhere/registry.db")), s.storeFile());
             return s.storeFile();
         }},
        {"another user's store", store::Unusable::OtherOwner, "он принадлежит другому пользователю", [](Sandbox& s) {
             QDir().mkpath(QFileInfo(s.storeFile()).path());
             otherUsersStore(s.storeFile());
             return s.storeFile();
         }, true},
        {"a link to another user's store", store::Unusable::OtherOwner, "он принадлежит другому пользователю", [](Sandbox& s) {
             QDir().mkpath(QFileInfo(s.storeFile()).path());
             QDir().mkpath(s.path(QStringLiteral("home/other/.config/vorn")));
             const QString theirs = s.path(QStringLiteral("home/other/.config/vorn/registry.db"));
             otherUsersStore(theirs);
             // The link belongs to the user running the test and only its target to nobody, so
             // looking at the link's own owner would miss the case.
             QFile::link(theirs, s.storeFile());
             return s.storeFile();
         }, true},
    };
    return rows;
}

std::string rowName(const ::testing::TestParamInfo<UnusablePath>& info)
{
    // GoogleTest accepts only letters, digits and underscores here, so each run of other
    // characters becomes one underscore: "another program's database" gives
    // "another_program_s_database". Labels must still differ after that, as test names have to be
    // unique.
    QString name = QString::fromLatin1(info.param.label);
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
    return name.toStdString();
}

} // namespace storefiles
