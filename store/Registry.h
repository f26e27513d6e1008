#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "store/StoreFile.h"

#include <functional>
#include <memory>
#include <optional>

namespace store {

// The value types keep the registry's numbers, which is also how they are stored in the file.
enum ValueType { REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4 };

struct Value {
    ValueType type = REG_SZ;
    QString text;       // REG_SZ, REG_EXPAND_SZ
    quint32 number = 0; // REG_DWORD
    QByteArray bytes;   // REG_BINARY

    static Value string(const QString& text, ValueType type = REG_SZ) { return {type, text, 0, {}}; }
    static Value dword(quint32 number) { return {REG_DWORD, {}, number, {}}; }
    static Value binary(const QByteArray& bytes) { return {REG_BINARY, {}, 0, bytes}; }
    bool isString() const { return type == REG_SZ || type == REG_EXPAND_SZ; }
    bool operator==(const Value&) const = default;
};

struct NamedValue {
    QString name; // as first written; empty for the key's default value
    Value value;
};

struct KeyListing {
    QString path;        // the key's path below HKEY_CURRENT_USER, with names as first written
    QStringList subkeys; // sorted without regard to case
    QList<NamedValue> values; // in the order they were first written
};

// One key of a subtree as an export lists it: each key before its subkeys, subkeys sorted without
// regard to case.
struct TreeKey {
    int depth;     // 0 for the subtree's own key
    QString name;  // as first written; for the subtree's own key its whole path
    QList<NamedValue> values; // in the order they were first written
};

// One change of a batch that goes in as one transaction.
struct Edit {
    enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind;
    QString path;
    QString name; // SetValue, DeleteValue
    Value value;  // SetValue
    bool operator==(const Edit&) const = default;
};

struct FoundKey; // a key found in the file, private to Registry.cpp

// One conversation with the per-user store: its file opened at construction (or, for one that
// spans its calls, by its first call) and closed at destruction. Key paths are names below
// HKEY_CURRENT_USER joined with '\' ("" is the root); key and value names are compared without
// regard to case. No call throws; failures come back as false or nullopt with lastError() set.
// A key tree that a damaged file makes go round (a key below itself) is damage, met wherever a
// call walks the tree.
class Registry {
public:
    enum Access {
        ReadWrite,
        // Nothing on disk changes, not even a damaged file moved aside; writes fail.
        ReadOnly,
    };
    // How the calls meet the file's transactions.
    enum Span {
        // Every call is one transaction.
        EachCall,
        // The calls share one transaction until finish(). Reads take the read lock only, so that
        // another copy may start a write meanwhile (it commits once this transaction ends); the
        // first write takes the write lock, and what is read after that sees what was written. A
        // call that fails keeps what the calls before it wrote.
        UntilFinished,
    };
    explicit Registry(Access access = ReadWrite, Span span = EachCall);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Opens the file when it is not open; false, with lastError(), when it cannot be.
    bool connect();
    // Ends the shared transaction with its changes; false, with lastError(), when they could not
    // be kept (they are then gone). A file found damaged here is kept aside like any other.
    bool finish();

    bool isOpen() const;
    QString fileName() const;
    QString lastError() const;
    // The last call could not do its work on the store (the file busy past its wait, unusable,
    // damaged, not writable), as opposed to finding no such key or value.
    bool failed() const { return m_failed; }
    // The last call failed because another program held the file past the wait.
    bool busy() const;
    // Why the store's path cannot hold a store of ours, when it cannot; it was left alone.
    const std::optional<Unusable>& unusable() const;

    bool keyExists(const QString& path);
    // Creates the missing keys along the path; true when the key exists afterwards.
    bool createKey(const QString& path);
    // nullopt when the key or value does not exist (or the store could not be read).
    std::optional<Value> value(const QString& path, const QString& name);
    // Fails when the key does not exist; an existing value keeps its name as first written.
    bool setValue(const QString& path, const QString& name, const Value& value);
    bool deleteValue(const QString& path, const QString& name);
    // Deletes the key with everything below it; the root cannot be deleted.
    bool deleteKey(const QString& path);
    std::optional<KeyListing> list(const QString& path);
    // The whole subtree at path, read in one transaction and in time linear in its size, with no
    // recursion however deep it goes.
    std::optional<QList<TreeKey>> tree(const QString& path);
    // Makes the changes in their order, all of them or none. SetValue makes its key when missing;
    // deleting a key or value that does not exist is no error; the root cannot be deleted.
    bool apply(const QList<Edit>& edits);
    // The same for changes too many to hold: produce hands them to put one at a time, and
    // returns false to give up, which changes nothing. It may be called again from the start
    // (after a damaged file was moved aside), and must then hand out the same changes.
    bool apply(const std::function<bool(const std::function<void(const Edit&)>& put)>& produce);

    // The name rules, exposed for the tools: key paths split on '\' with empty parts dropped,
    // names compared through their case folding.
    static QStringList splitPath(const QString& path);
    static QString fold(const QString& name);

private:
    // Runs op on the store file, keeping its error as this conversation's last error; again as
    // for StoreFile::run.
    bool run(const std::function<void(sql::Database&)>& op, bool again = true);
    // Runs op inside a transaction of this conversation's span.
    bool transact(bool write, const std::function<void(sql::Database&)>& op);
    // Makes sure the shared transaction is under way, with the write lock when write is set.
    void enter(sql::Database& db, bool write);
    // Runs op in one transaction on the key a path names; false, saying so, when there is no
    // such key.
    bool onKey(const QString& path, bool write, const std::function<void(sql::Database&, const FoundKey&)>& op);
    // Records why a call that reached the store did not do what was asked.
    bool refuse(const QString& why);

    std::unique_ptr<StoreFile> m_file;
    Span m_span;
    bool m_writing = false; // the shared transaction holds the write lock
    QString m_error;
    bool m_failed = false;
};

} // namespace store
