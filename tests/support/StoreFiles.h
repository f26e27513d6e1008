#pragma once

#include "store/StoreFile.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

class QProcess;
class Sandbox;

// Another program with a store file in its hands: the sqlite3 tool, run as a process of its own.
namespace storefiles {

// Holds the file's exclusive lock (BEGIN EXCLUSIVE) from construction until release() or the
// end of the object, so that no other connection can read or write it meanwhile.
class LockHolder {
public:
    explicit LockHolder(const QString& file);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool held() const { return m_held; }
    void release();

private:
    std::unique_ptr<QProcess> m_tool;
    bool m_held = false;
};

// Leaves the file in the middle of a write, as a writer killed mid-transaction does: the
// database holds part of a transaction and the journal beside it the pages to roll back.
// True when the journal is there afterwards.
bool interruptWrite(const QString& file);

// A database of another program, without the store's mark (applicationId 0) or with a mark of
// its own, or a store of ours of a later version.
QByteArray foreignDatabase(const QString& file, qint32 applicationId = 0, int userVersion = 0);

// What a path holds, to show that nothing changed it: the kind of file, its mode, its bytes, and
// the names beside it (and in it, for a folder).
QString fingerprint(const QString& path);

// The paths that can never hold the store, each with why, and the words the program's message
// uses for it.
struct UnusablePath {
    const char* label;
    store::Unusable::Reason reason;
    const char* cause;
    // Puts the thing in place in the sandbox and returns the path the store is pointed at.
    std::function<QString(Sandbox&)> make;
    // Making it needs root: it hands a file to another user.
    bool needsRoot = false;
};
const std::vector<UnusablePath>& unusablePaths();
inline void PrintTo(const UnusablePath& row, std::ostream* os) { *os << row.label; }
// The row's label as a test name.
std::string rowName(const ::testing::TestParamInfo<UnusablePath>& info);

} // namespace storefiles
