#include "store/RegIniFile.h"

#include "store/Conversation.h"
#include "store/Registry.h"
#include "system/Outside.h"

namespace store {

TRegIniFile::TRegIniFile(const QString& fileName) : m_registry(conversation::join())
{
    // The store changes by itself too (another program may write it): a handler that opens it
    // reads the world outside the program.
    sys::noteOutside();
    if (m_registry) {
        m_failed = !m_registry->connect();
    } else {
        m_own = std::make_unique<Registry>();
        m_registry = m_own.get();
        m_failed = m_own->failed();
    }
    OpenKey(QLatin1Char('\\') + fileName, true);
}

TRegIniFile::~TRegIniFile()
{
    if (!m_own)
        conversation::leave();
}

Registry& TRegIniFile::reading()
{
    if (!m_own)
        conversation::touch();
    return *m_registry;
}

Registry& TRegIniFile::writing(const char* failure, const QString& name)
{
    if (!m_own)
        conversation::touchWrite(failure, name);
    return *m_registry;
}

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
    const bool exists = reading().keyExists(path);
    if (!completed())
        return false;
    // A key that cannot be made (a store that may not be written) leaves the route where it was;
    // one that could not be made for a busy store fails the rest of the conversation. The route's
    // keys are no value of the handler's: losing them at the commit says nothing either.
    if (!exists && !(canCreate && reading().createKey(path))) {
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
    const std::optional<Value> v = reading().value(below(section), ident);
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
    const bool exists = reading().keyExists(sectionPath);
    if (!completed())
        throw ERegistryException(SSetDataFailed, ident);
    if (!exists && !writing(SCreateKeyFailed, section).createKey(sectionPath)) {
        m_failed = m_registry->busy();
        throw ERegistryException(SCreateKeyFailed, section);
    }
    if (!writing(SSetDataFailed, ident).setValue(sectionPath, ident, Value::string(value))) {
        m_failed = m_registry->busy();
        throw ERegistryException(SSetDataFailed, ident);
    }
}

} // namespace store
