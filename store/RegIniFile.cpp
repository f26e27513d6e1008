#include "store/RegIniFile.h"

#include "store/Registry.h"

namespace store {

namespace {

std::function<void()>& conversationListener()
{
    static std::function<void()> l;
    return l;
}

} // namespace

void setConversationListener(std::function<void()> listener) { conversationListener() = std::move(listener); }

TRegIniFile::TRegIniFile(const QString& fileName) : m_registry(std::make_unique<Registry>())
{
    if (conversationListener())
        conversationListener()();
    OpenKey(QLatin1Char('\\') + fileName, true);
}

TRegIniFile::~TRegIniFile() = default;

QString TRegIniFile::below(const QString& relative) const
{
    return *m_currentKey + QLatin1Char('\\') + relative;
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
    const bool opened = canCreate ? m_registry->createKey(path) : m_registry->keyExists(path);
    if (opened)
        m_currentKey = path;
    return opened;
}

QString TRegIniFile::ReadString(const QString& section, const QString& ident, const QString& defaultValue)
{
    if (!m_currentKey)
        return defaultValue;
    const std::optional<Value> v = m_registry->value(below(section), ident);
    if (!v)
        return defaultValue;
    if (!v->isString())
        throw ERegistryException(SInvalidDataType, ident);
    return v->text;
}

void TRegIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    const bool haveSection = m_currentKey && m_registry->createKey(below(section));
    if (!haveSection)
        throw ERegistryException(SCreateKeyFailed, section);
    if (!m_registry->setValue(below(section), ident, Value::string(value)))
        throw ERegistryException(SSetDataFailed, ident);
}

} // namespace store
