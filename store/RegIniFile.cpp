#include "store/RegIniFile.h"

#include "store/Registry.h"
#include "system/Outside.h"

namespace store {

TRegIniFile::TRegIniFile(const QString& fileName) : m_registry(std::make_unique<Registry>())
{
    // The store changes by itself too (another program may write it): a handler that opens it
    // reads the world outside the program.
    sys::noteOutside();
    m_failed = m_registry->failed();
    OpenKey(QLatin1Char('\\') + fileName, true);
}

TRegIniFile::~TRegIniFile() = default;

QString TRegIniFile::below(const QString& relative) const
{
    return *m_currentKey + QLatin1Char('\\') + relative;
}

bool TRegIniFile::completed()
{
    if (m_registry->failed())
        m_failed = true;
    return !m_failed;
}

bool TRegIniFile::OpenKey(const QString& key, bool canCreate)
{
    QString path;
    if (key.startsWith(QLatin1Char('\\')))
        path = key;
    else if (m_currentKey)
        path = below(key);
    else
        return false;
    if (m_failed)
        return false;
    const bool exists = m_registry->keyExists(path);
    if (!completed())
        return false;
    // A key that cannot be made (a store that may not be written) leaves the route where it was;
    // one that could not be made for a busy store fails the rest of the conversation.
    if (!exists && !(canCreate && m_registry->createKey(path))) {
        m_failed = m_registry->busy();
        return false;
    }
    m_currentKey = path;
    return true;
}

QString TRegIniFile::ReadString(const QString& section, const QString& ident, const QString& defaultValue)
{
    if (m_failed)
        throw ERegistryException(SGetDataFailed, ident);
    // Nothing was opened on a store that could be read: there is no key, so no value.
    if (!m_currentKey)
        return defaultValue;
    const std::optional<Value> v = m_registry->value(below(section), ident);
    if (!completed())
        throw ERegistryException(SGetDataFailed, ident);
    if (!v)
        return defaultValue;
    if (!v->isString())
        throw ERegistryException(SInvalidDataType, ident);
    return v->text;
}

void TRegIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    if (m_failed)
        throw ERegistryException(SSetDataFailed, ident);
    if (!m_currentKey)
        throw ERegistryException(SCreateKeyFailed, section);
    const QString sectionPath = below(section);
    const bool exists = m_registry->keyExists(sectionPath);
    if (!completed())
        throw ERegistryException(SSetDataFailed, ident);
    if (!exists && !m_registry->createKey(sectionPath)) {
        m_failed = m_registry->busy();
        throw ERegistryException(SCreateKeyFailed, section);
    }
    if (!m_registry->setValue(sectionPath, ident, Value::string(value))) {
        m_failed = m_registry->busy();
        throw ERegistryException(SSetDataFailed, ident);
    }
}

} // namespace store
