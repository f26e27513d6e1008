#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace store {

class Registry;

// The registry's error texts; %s stands for the section or value name.
inline constexpr char SInvalidDataType[] = "Invalid data type for '%s'";
inline constexpr char SCreateKeyFailed[] = "Failed to create key %s";
inline constexpr char SSetDataFailed[] = "Failed to set data for '%s'";
inline constexpr char SGetDataFailed[] = "Failed to get data for '%s'";

class ERegistryException : public std::runtime_error {
public:
    explicit ERegistryException(const QString& message) : std::runtime_error(message.toStdString()) {}
    ERegistryException(const char* format, const QString& argument)
        : ERegistryException(QString::fromUtf8(format).replace(QLatin1String("%s"), argument)) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

// A handle on the store, opened below HKEY_CURRENT_USER at fileName with create. Inside a handler
// it is part of the handler's conversation (store/Conversation.h): what it writes is committed
// with the rest of the handler's writes. Outside every handler it is a conversation of its own,
// each write committed at once. Opening keys never fails loudly: a key that cannot be opened
// leaves the current key as it was. Only a value that is really missing reads as the default:
// once the store could not be read (busy past its wait, unusable), every read and write through
// the handle raises, without waiting for the store again.
class TRegIniFile {
public:
    explicit TRegIniFile(const QString& fileName);
    ~TRegIniFile();
    TRegIniFile(const TRegIniFile&) = delete;
    TRegIniFile& operator=(const TRegIniFile&) = delete;

    // Relative to the current key, or to the root when key starts with '\'.
    bool OpenKey(const QString& key, bool canCreate);
    // Never creates anything; raises ERegistryException for a value that is not a string.
    QString ReadString(const QString& section, const QString& ident, const QString& defaultValue);
    // Creates the section when missing and stores a string value.
    void WriteString(const QString& section, const QString& ident, const QString& value);

private:
    QString below(const QString& relative) const;
    // The conversation, for a call that reads or that writes the named value.
    Registry& reading();
    Registry& writing(const char* failure, const QString& name);

    // Notes a call that could not do its work; true when it did.
    bool completed();

    std::unique_ptr<Registry> m_own; // outside every handler
    Registry* m_registry;
    std::optional<QString> m_currentKey; // path below the root; empty until a key is open
    bool m_failed = false;               // the store could not be read during this conversation
};

} // namespace store
