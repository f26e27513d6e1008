#include "store/StoreFile.h"

#include "system/ErrorText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>
#include <QtEndian>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

const char* const kSidecars[] = {"-journal", "-wal", "-shm"};
// The name of the one database in memory that every connection of the process shares.
const QString kMemoryStore = QStringLiteral("vorn-settings");
// An SQLite file starts with these 16 bytes; its header is 100 bytes, with the application's
// mark at offset 68.
const QByteArray kMagic("SQLite format 3", 16);
constexpr int kHeaderSize = 100;
constexpr int kApplicationIdOffset = 68;

int& busyWait()
{
    static int ms = kDefaultBusyWaitMs;
    return ms;
}

// Keeps the database in memory alive between conversations: SQLite drops it with its last
// connection.
sql::Database& memoryAnchor()
{
    static sql::Database anchor;
    return anchor;
}

std::function<void(const QString&)>& recoveryListener()
{
    static std::function<void(const QString&)> listener;
    return listener;
}

Unusable::Reason kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return Unusable::Directory;
    if (S_ISFIFO(mode))
        return Unusable::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Unusable::Device;
    return Unusable::NotRegular;
}

// Makes the folder and the missing folders above it, each private to the user whatever the umask;
// folders that exist keep their modes. False with errno set when one cannot be made.
bool makePrivateFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
    for (qsizetype end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/')
            continue;
        const QByteArray part = path.left(end);
        if (mkdir(part.constData(), 0700) == 0) {
            chmod(part.constData(), 0700);
            continue;
        }
        if (errno != EEXIST)
            return false;
    }
    struct stat st;
    if (stat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool exists(const QByteArray& path)
{
    struct stat st;
    return lstat(path.constData(), &st) == 0;
}

bool renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // Some file systems have no RENAME_NOREPLACE; link() refuses an existing name just as well.
    return link(from.constData(), to.constData()) == 0 && unlink(from.constData()) == 0;
}

enum class Aside { Moved, AlreadyGone, Failed };

// Moves a damaged store file and its journal files to a name that did not exist before, so that
// nothing of it is overwritten. The folder lock and the identity check keep two running copies
// that both found the damage from moving the fresh store the other one has just started.
Aside setAside(const QString& file, quint64 device, quint64 inode, QString* keptAs)
{
    const QByteArray path = QFile::encodeName(file);
    const int dirFd = ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return Aside::Failed;
    flock(dirFd, LOCK_EX);
    Aside result = Aside::Failed;
    struct stat st;
    if (stat(path.constData(), &st) != 0 || st.st_dev != device || st.st_ino != inode) {
        result = Aside::AlreadyGone;
    } else {
        const QString base = file + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        for (int n = 1; n < 10000 && result == Aside::Failed; ++n) {
            const QString target = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
            const QByteArray to = QFile::encodeName(target);
            bool taken = exists(to);
            for (const char* suffix : kSidecars)
                taken = taken || exists(to + suffix);
            if (taken)
                continue;
            if (!renameNoReplace(path, to)) {
                if (errno == EEXIST)
                    continue;
                break;
            }
            for (const char* suffix : kSidecars) {
                if (exists(path + suffix))
                    renameNoReplace(path + suffix, to + suffix);
            }
            fsync(dirFd);
            *keptAs = target;
            result = Aside::Moved;
        }
    }
    flock(dirFd, LOCK_UN);
    close(dirFd);
    return result;
}

void tellKeptAside(const QString& keptAs)
{
    if (!recoveryListener()) {
        qWarning("The settings store was damaged; it is kept as %s and a new one was started.", qPrintable(keptAs));
        return;
    }
    try {
        recoveryListener()(keptAs);
    } catch (...) {
    }
}

} // namespace

QString storeFileName()
{
    const QString explicitFile = qEnvironmentVariable("VORN_REGISTRY");
    if (!explicitFile.isEmpty())
        return explicitFile;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Relative values are invalid by the XDG rules and are ignored.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/vorn/registry.db");
}

void setRecoveryListener(std::function<void(const QString& keptAsPath)> listener)
{
    recoveryListener() = std::move(listener);
}

void setBusyWait(int ms)
{
    busyWait() = ms;
}

void useMemoryStore(bool on)
{
    if (on && !memoryAnchor().isOpen())
        memoryAnchor().open(kMemoryStore, sql::Database::SharedMemory);
    else if (!on)
        memoryAnchor().close();
}

bool usingMemoryStore()
{
    return memoryAnchor().isOpen();
}

QString Unusable::text() const
{
    const QString system = detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail);
    switch (reason) {
    case Directory:
        return QStringLiteral("it is a directory");
    case Fifo:
        return QStringLiteral("it is a FIFO");
    case Device:
        return QStringLiteral("it is a device");
    case NotRegular:
        return QStringLiteral("it is not a regular file");
    case ForeignDatabase:
        return QStringLiteral("it is a database of another program");
    case NewerStore:
        return QStringLiteral("it was written by a later version of Vorn");
    case NoFolder:
        return QStringLiteral("its folder cannot be made") + system;
    case CannotOpen:
        return QStringLiteral("it cannot be opened") + system;
    case OtherOwner:
        return QStringLiteral("it belongs to another user");
    }
    return QString();
}

StoreFile::StoreFile(Prepare prepare, qint32 applicationId, Access access)
    : m_prepare(std::move(prepare)), m_applicationId(applicationId), m_access(access)
{
}

void StoreFile::open()
{
    m_file = QFileInfo(storeFileName()).absoluteFilePath();
    m_unusable.reset();
    try {
        if (usingMemoryStore())
            m_db.open(kMemoryStore, sql::Database::SharedMemory);
        else
            openFile();
        m_db.setBusyTimeout(busyWait());
        m_db.exec("PRAGMA synchronous = FULL");
        m_prepare(m_db);
        // An empty store that stands in for a missing file takes no writes either.
        if (m_access == Access::ReadOnly)
            m_db.exec("PRAGMA query_only = ON");
    } catch (const sql::Error& e) {
        // A half-made store must not be used; the next call opens it again.
        m_db.close();
        // A file that SQLite cannot open, or a read-only one that would need setting up, can
        // never be the store.
        if (e.isCantOpen() || (e.isReadOnly() && m_access == Access::ReadWrite))
            throw Unusable{Unusable::CannotOpen, e.message};
        if (e.isReadOnly())
            throw sql::Error{e.code, QStringLiteral("the file holds a write that was never finished; Vorn, or a vorn-reg add or delete, "
                                                    "finishes it")};
        throw;
    } catch (const Unusable&) {
        m_db.close();
        throw;
    }
}

// Looks at what the path holds before SQLite may touch it: SQLite would block on a FIFO,
// discard a journal file lying beside a file that is no database, and roll back the unfinished
// write of another program's database. A file of another user is never ours to write, so that a
// program run by root does not write into someone else's settings through a link.
void StoreFile::openFile()
{
    const QByteArray path = QFile::encodeName(m_file);
    for (;;) {
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            probe(fd);
            break;
        }
        const int error = errno;
        if (error == ENOTDIR)
            throw Unusable{Unusable::NoFolder, sys::systemErrorText(error)};
        if (error != ENOENT)
            throw Unusable{Unusable::CannotOpen, sys::systemErrorText(error)};
        // A link to nowhere is not followed: where it points is not known to be ours. Anything
        // else there now was made by another running copy since the look above.
        struct stat st;
        if (lstat(path.constData(), &st) == 0) {
            if (S_ISLNK(st.st_mode) && stat(path.constData(), &st) != 0 && errno == ENOENT)
                throw Unusable{Unusable::CannotOpen, sys::systemErrorText(error)};
            continue;
        }
        if (m_access == Access::ReadOnly) {
            // No file yet: the store is empty, and reading it makes none.
            m_db.open(QString(), sql::Database::PrivateMemory);
            return;
        }
        if (!makePrivateFolder(QFileInfo(m_file).absolutePath()))
            throw Unusable{Unusable::NoFolder, sys::systemErrorText(errno)};
        // Made here rather than by SQLite, which would give it 0644 less the umask.
        const int made = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (made >= 0) {
            fchmod(made, 0600);
            ::close(made);
            continue;
        }
        // Another running copy may just have made it.
        if (errno != EEXIST)
            throw Unusable{Unusable::CannotOpen, sys::systemErrorText(errno)};
    }
    if (m_empty && m_access == Access::ReadOnly) {
        m_db.open(QString(), sql::Database::PrivateMemory);
        return;
    }
    m_db.open(m_file, m_access == Access::ReadOnly ? sql::Database::ReadOnly : sql::Database::ReadWrite);
    // The path may have been switched since the probe.
    struct stat st;
    if (stat(path.constData(), &st) == 0) {
        if (st.st_uid != geteuid()) {
            m_db.close();
            throw Unusable{Unusable::OtherOwner, {}};
        }
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
}

// Checks what an opened path holds, and closes it.
void StoreFile::probe(int fd)
{
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    const int error = errno;
    QByteArray header;
    if (known && S_ISREG(st.st_mode)) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
        header.resize(kHeaderSize);
        const ssize_t n = pread(fd, header.data(), kHeaderSize, 0);
        header.resize(n > 0 ? n : 0);
    }
    ::close(fd);
    if (!known)
        throw Unusable{Unusable::CannotOpen, sys::systemErrorText(error)};
    if (!S_ISREG(st.st_mode))
        throw Unusable{kindOf(st.st_mode), {}};
    if (st.st_uid != geteuid())
        throw Unusable{Unusable::OtherOwner, {}};
    if (!header.isEmpty() && !header.startsWith(kMagic))
        throw sql::Error{SQLITE_NOTADB, QStringLiteral("file is not a database")};
    if (header.size() >= kApplicationIdOffset + 4) {
        const qint32 mark = qFromBigEndian<qint32>(header.constData() + kApplicationIdOffset);
        if (mark != 0 && mark != m_applicationId)
            throw Unusable{Unusable::ForeignDatabase, {}};
    }
    m_empty = header.isEmpty();
}

bool StoreFile::keepAside()
{
    m_db.close();
    QString keptAs;
    switch (setAside(m_file, m_device, m_inode, &keptAs)) {
    case Aside::Failed:
        return false;
    case Aside::AlreadyGone:
        return true;
    case Aside::Moved:
        tellKeptAside(keptAs);
        return true;
    }
    return false;
}

bool StoreFile::run(const std::function<void(sql::Database&)>& op, bool again)
{
    for (int attempt = 0;; ++attempt) {
        try {
            m_busy = false;
            if (!m_db.isOpen())
                open();
            m_error.clear();
            op(m_db);
            return true;
        } catch (const Unusable& u) {
            m_unusable = u;
            m_error = u.text();
            return false;
        } catch (const sql::Error& e) {
            m_error = e.message;
            m_busy = e.isBusy();
            if (!e.isDamage())
                return false;
            const bool keptAside = m_access == Access::ReadWrite && !usingMemoryStore() && attempt == 0 && keepAside();
            if (keptAside && again)
                continue;
            m_db.close();
            return false;
        }
    }
}

} // namespace store
