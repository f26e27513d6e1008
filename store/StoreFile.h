#pragma once

#include "store/Sqlite.h"

#include <QString>

#include <functional>

namespace store {

// The file the store lives in, read from the environment every time: $VORN_REGISTRY, else
// $XDG_CONFIG_HOME/vorn/registry.db, else ~/.config/vorn/registry.db.
QString storeFileName();

// Called once for every damaged store file that was moved aside, with the name it is kept under.
// The listener must not throw.
void setRecoveryListener(std::function<void(const QString& keptAsPath)> listener);

// The store's file, shared safely by running copies: found at storeFileName() when first used,
// probed before SQLite may touch it, written with full syncs, and, when it turns out damaged,
// moved aside whole (never overwritten or deleted) for a fresh one.
class StoreFile {
public:
    // Checks what an opened file holds and sets up an empty one; throws an sql::Error that
    // counts as damage for a file that is not a store.
    using Prepare = std::function<void(sql::Database&)>;

    explicit StoreFile(Prepare prepare);
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;

    // Runs op on the open file, opening it first when needed. When the file turns out to be
    // damaged, it is kept aside and op runs once more on a fresh file. False, with lastError()
    // saying why, when op could not run to its end.
    bool run(const std::function<void(sql::Database&)>& op);

    bool isOpen() const { return m_db.isOpen(); }
    QString fileName() const { return m_file; }
    QString lastError() const { return m_error; }

private:
    void open();
    // Moves the damaged file aside; false when it could not be moved.
    bool keepAside();

    Prepare m_prepare;
    QString m_file;
    // The file's identity when it was opened, so that a copy that finds the damage late does
    // not move the fresh file another copy has just started.
    quint64 m_device = 0;
    quint64 m_inode = 0;
    sql::Database m_db;
    QString m_error;
};

} // namespace store
