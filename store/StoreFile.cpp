#include "store/StoreFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

// Long enough for another running copy to finish its write, short enough for a handler to wait.
constexpr int kBusyTimeoutMs = 5000;

const char* const kSidecars[] = {"-journal", "-wal", "-shm"};

std::function<void(const QString&)>& recoveryListener()
{
    static std::function<void(const QString&)> listener;
    return listener;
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

StoreFile::StoreFile(Prepare prepare) : m_prepare(std::move(prepare)) {}

void StoreFile::open()
{
    m_file = QFileInfo(storeFileName()).absoluteFilePath();
    const QByteArray path = QFile::encodeName(m_file);
    const auto remember = [this](const struct stat& st) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    };
    // A file that does not even start like a database is set aside before SQLite opens it, since
    // SQLite would otherwise discard a journal file lying beside it.
    QFile head(m_file);
    if (head.open(QIODevice::ReadOnly)) {
        const QByteArray magic = head.read(16);
        if (!magic.isEmpty() && magic != QByteArray("SQLite format 3", 16)) {
            struct stat st;
            if (fstat(head.handle(), &st) == 0)
                remember(st);
            throw sql::Error{SQLITE_NOTADB, QStringLiteral("file is not a database")};
        }
    } else if (!QDir().mkpath(QFileInfo(m_file).absolutePath())) {
        throw sql::Error{SQLITE_CANTOPEN, QStringLiteral("cannot create the folder of %1").arg(m_file)};
    }
    head.close();
    m_db.open(m_file);
    struct stat st;
    if (stat(path.constData(), &st) == 0)
        remember(st);
    m_db.setBusyTimeout(kBusyTimeoutMs);
    try {
        m_db.exec("PRAGMA synchronous = FULL");
        m_prepare(m_db);
    } catch (const sql::Error&) {
        // A half-made store must not be used; the next call opens it again.
        m_db.close();
        throw;
    }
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

bool StoreFile::run(const std::function<void(sql::Database&)>& op)
{
    for (int attempt = 0;; ++attempt) {
        try {
            if (!m_db.isOpen())
                open();
            m_error.clear();
            op(m_db);
            return true;
        } catch (const sql::Error& e) {
            m_error = e.message;
            if (!e.isDamage())
                return false;
            if (attempt == 0 && keepAside())
                continue;
            m_db.close();
            return false;
        }
    }
}

} // namespace store
