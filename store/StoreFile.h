#pragma once

#include "store/Sqlite.h"

#include <QString>

#include <functional>
#include <optional>

namespace store {

// The file the store lives in, read from the environment every time: $VORN_REGISTRY, else
// $XDG_CONFIG_HOME/vorn/registry.db, else ~/.config/vorn/registry.db.
QString storeFileName();

// Called once for every damaged store file that was moved aside, with the name it is kept under.
// The listener must not throw.
void setRecoveryListener(std::function<void(const QString& keptAsPath)> listener);

// How long a conversation waits for another program's lock on the file before its call fails.
// The program's user-interface thread waits less than the tools do.
void setBusyWait(int ms);
inline constexpr int kDefaultBusyWaitMs = 5000;

// While on, every store of this process lives in one database in memory, empty at first and
// gone at the end of the run; the file is not touched. For a run whose file cannot be used.
void useMemoryStore(bool on);
bool usingMemoryStore();

// Why a path cannot hold the store at all. Such a path is left exactly as it is.
struct Unusable {
    enum Reason {
        Directory,
        Fifo,
        Device,
        NotRegular,       // a socket or another kind of file
        ForeignDatabase,  // an SQLite database of another program
        NewerStore,       // a store of a later version of this program
        NoFolder,         // its folder cannot be made: a part of the path is a file, or not ours to write
        CannotOpen,       // the system refuses it (permissions, a path too long, ...)
        OtherOwner,       // the file belongs to another user
    };
    Reason reason;
    QString detail; // the system's own words, where there are any

    QString text() const; // a short English account, for messages of the tools
};

// The store's file, shared safely by running copies: found at storeFileName() when first used,
// probed before SQLite may touch it (only a regular file of this user, opened without
// blocking), written with full syncs, and, when it turns out damaged, moved aside whole (never
// overwritten or deleted) for a fresh one. A path that holds something else is refused and left
// alone. A new store is private to its user: folders made for it 0700 and the file 0600,
// whatever the umask; an existing one keeps its mode, which SQLite gives its journals too.
class StoreFile {
public:
    // Checks what an opened file holds and sets up an empty one. It throws an sql::Error that
    // counts as damage for a file of ours that is damaged, and Unusable for one that is not ours.
    using Prepare = std::function<void(sql::Database&)>;
    enum class Access {
        ReadWrite,
        // Nothing on disk changes: no file or folder is made, no damaged file moved aside. A
        // store with no file yet reads as an empty one.
        ReadOnly,
    };

    // applicationId is the mark of our files in an SQLite header: a file with another mark is
    // refused before SQLite opens it.
    StoreFile(Prepare prepare, qint32 applicationId, Access access = Access::ReadWrite);
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;

    // Runs op on the open file, opening it first when needed. When the file turns out to be
    // damaged, it is kept aside and, when again is set, op runs once more on a fresh file. False,
    // with lastError() saying why, when op could not run to its end.
    bool run(const std::function<void(sql::Database&)>& op, bool again = true);

    bool isOpen() const { return m_db.isOpen(); }
    QString fileName() const { return m_file; }
    QString lastError() const { return m_error; }
    // Set when the last opening found a path that cannot hold the store.
    const std::optional<Unusable>& unusable() const { return m_unusable; }
    // The last run failed because another connection held the file past the wait.
    bool busy() const { return m_busy; }

private:
    void open();
    void openFile();
    void probe(int fd);
    // Moves the damaged file aside; false when it could not be moved.
    bool keepAside();

    Prepare m_prepare;
    qint32 m_applicationId;
    Access m_access;
    QString m_file;
    // The file's identity when it was opened, so that a copy that finds the damage late does
    // not move the fresh file another copy has just started.
    quint64 m_device = 0;
    quint64 m_inode = 0;
    bool m_empty = false; // the probed file holds no byte yet
    sql::Database m_db;
    QString m_error;
    std::optional<Unusable> m_unusable;
    bool m_busy = false;
};

} // namespace store
