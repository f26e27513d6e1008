#include "tools/RegText.h"

#include <QFileDevice>
#include <QStringDecoder>

namespace regtext {

namespace {

const QLatin1String kRoot("HKEY_CURRENT_USER");

// Returns 0 to 15, or -1 for anything but an ASCII hex digit; digits of other scripts, which
// QChar::isDigit() would accept, are refused.
int hexDigit(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

// The two hex digits at text[at], or -1.
int hexByte(QStringView text, qsizetype at)
{
    // Both digits must lie inside the text, so callers may pass a position at or near its end.
    if (at + 2 > text.size())
        return -1;
    const int high = hexDigit(text[at]);
    const int low = hexDigit(text[at + 1]);
    // One bad digit spoils the pair. For "4f" this gives 4 * 16 + 15 = 79.
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The start of a long name, for messages.
QString excerpt(const QString& name)
{
    // The cut comes before the escaping, so it cannot split a \xXX in two.
    return shown(name.size() > 40 ? name.left(40) + QStringLiteral("...") : name);
}

// The form LineReader::hexBytes() reads: the bytes 0x0a 0xff become 0a,ff and no bytes give an
// empty text.
QString hexList(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(','));
}

// Spells the text out in UTF-16 code units, low byte first whatever the machine's own order, with
// a zero unit at the end: "A" becomes 41 00 00 00.
QByteArray utf16WithTerminator(const QString& text)
{
    QByteArray bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (const QChar c : text + QChar(0)) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace

std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    // ConvertInitialBom keeps a leading byte-order mark as a character instead of dropping it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() hands back a lazy result; naming the type QString runs the conversion here, before
    // hasError() is asked.
    QString text = decoder.decode(bytes);
    // Being stateless, the decoder also counts a sequence cut off at the end as an error instead
    // of waiting for more bytes.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isControl(QChar c)
{
    // No control character lies above 0x9f, so two hex digits are enough for the escapes written
    // below.
    return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
}

QString keyPathProblem(const QStringList& names, Controls controls)
{
    // Depth comes first, then the names in order, and the first problem found is the one reported.
    // An empty list, which stands for the root, passes.
    if (names.size() > kMaxKeyDepth)
        return QStringLiteral("the key is %1 levels deep; the limit is %2").arg(names.size()).arg(kMaxKeyDepth);
    for (const QString& name : names) {
        if (name.size() > kMaxKeyName)
            return QStringLiteral("the key name %1 is %2 characters long; the limit is %3").arg(excerpt(name)).arg(name.size()).arg(kMaxKeyName);
        if (controls == Controls::Refused && std::any_of(name.begin(), name.end(), isControl))
            return QStringLiteral("the key name %1 holds a control character").arg(shown(name));
    }
    return QString();
}

QString valueNameProblem(const QString& name, Controls controls)
{
    // An empty name passes, as it stands for the default value. The limit itself is allowed: 16383
    // units pass, 16384 do not.
    if (name.size() > kMaxValueName)
        return QStringLiteral("the value name %1 is %2 characters long; the limit is %3").arg(excerpt(name)).arg(name.size()).arg(kMaxValueName);
    if (controls == Controls::Refused && std::any_of(name.begin(), name.end(), isControl))
        return QStringLiteral("the value name %1 holds a control character").arg(shown(name));
    return QString();
}

QString shown(const QString& text)
{
    if (std::none_of(text.begin(), text.end(), isControl))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        // A backslash in the text is left alone, so this form is only for reading: a real ESC and
        // the four typed characters \x1b look the same. quoted() writes the form that can be read
        // back.
        if (isControl(c))
            out += QString::asprintf("\\x%02x", c.unicode());
        else
            out += c;
    }
    return out;
}

QString keyText(const QString& path)
{
    QString out;
    out.reserve(path.size());
    for (const QChar c : path) {
        // The % must be escaped too, or keyFromText() would take a name's own % for the start of
        // an escape: "50%" becomes 50%25, and a line feed becomes %0A.
        if (isControl(c) || c == QLatin1Char('%'))
            out += QString::asprintf("%%%02X", c.unicode());
        else
            out += c;
    }
    return out;
}

std::optional<QString> keyFromText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('%')) {
            out += text[i];
            continue;
        }
        const int code = hexByte(text, i + 1);
        if (code < 0)
            return std::nullopt;
        // The code is a character from U+0000 to U+00FF, not a UTF-8 byte.
        out += QChar(code);
        // Skips the two digits; the loop's own step does the rest. In "a%25b" i goes from 1 to 3
        // and then to 4, the b.
        i += 2;
    }
    return out;
}

QString quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    out.reserve(text.size() + 2);
    for (const QChar c : text) {
        // Without escaping the backslash, a text that ends in one would swallow the closing quote.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\') + c;
        else if (isControl(c))
            out += QString::asprintf("\\x%02x", c.unicode());
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

std::optional<QString> pathBelowRoot(const QString& text)
{
    const qsizetype separator = text.indexOf(QLatin1Char('\\'));
    const QStringView root = separator < 0 ? QStringView(text) : QStringView(text).left(separator);
    // The root is compared as a whole and without regard to case, so hkcu\A passes and HKCUX\A
    // does not.
    if (root.compare(QLatin1String("HKCU"), Qt::CaseInsensitive) != 0 && root.compare(kRoot, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // A bare root gives an empty path, which is a valid answer and differs from nullopt. HKCU\A\B
    // has its first separator at 4 and gives A\B.
    return separator < 0 ? QString() : text.mid(separator + 1);
}

QString rootedPath(const QString& path)
{
    return path.isEmpty() ? QString(kRoot) : kRoot + QLatin1Char('\\') + keyText(path);
}

QString exportLine(const store::NamedValue& nv)
{
    const store::Value& v = nv.value;
    QString data;
    switch (v.type) {
    case store::REG_SZ:
        // A line break cannot stand inside a quoted string; the byte form keeps such a text whole.
        if (v.text.contains(QLatin1Char('\n')) || v.text.contains(QLatin1Char('\r')) || v.text.contains(QChar(0)))
            data = QStringLiteral("hex(1):") + hexList(utf16WithTerminator(v.text));
        else
            data = quoted(v.text);
        break;
    case store::REG_EXPAND_SZ:
        data = QStringLiteral("hex(2):") + hexList(utf16WithTerminator(v.text));
        break;
    case store::REG_DWORD:
        // Padded to eight digits: 255 becomes dword:000000ff.
        data = QStringLiteral("dword:%1").arg(v.number, 8, 16, QLatin1Char('0'));
        break;
    case store::REG_BINARY:
        data = QStringLiteral("hex:") + hexList(v.bytes);
        break;
    }
    // A value whose name is the character @ is written in quotes, which keeps it apart from the
    // default value's bare @.
    return (nv.name.isEmpty() ? QStringLiteral("@") : quoted(nv.name)) + QLatin1Char('=') + data + QLatin1Char('\n');
}

namespace {

// Reads one import line from left to right; every reader says whether it found what it wanted.
class LineReader {
public:
    // The reader keeps only a view, so the line's text must outlive it.
    explicit LineReader(QStringView line) : m_line(line) {}

    bool atEnd() const { return m_pos == m_line.size(); }
    // Moves on only when the literal is there, so callers can try one form after another from the
    // same place.
    bool take(QLatin1String literal)
    {
        if (!m_line.mid(m_pos).startsWith(literal))
            return false;
        m_pos += literal.size();
        return true;
    }
    // A quoted string with the escapes quoted() writes.
    bool quotedText(QString* out)
    {
        if (!take(QLatin1String("\"")))
            return false;
        out->clear();
        // Running out of this loop means that the line ended before a closing quote.
        while (m_pos < m_line.size()) {
            const QChar c = m_line[m_pos++];
            if (c == QLatin1Char('"'))
                return true;
            if (c != QLatin1Char('\\')) {
                out->append(c);
                continue;
            }
            if (m_pos >= m_line.size())
                return false;
            const QChar escaped = m_line[m_pos++];
            if (escaped == QLatin1Char('\\') || escaped == QLatin1Char('"')) {
                out->append(escaped);
            } else if (escaped == QLatin1Char('x')) {
                // hexByte() only looks; the position moves past the digits once they have proved
                // good.
                const int code = hexByte(m_line, m_pos);
                if (code < 0)
                    return false;
                out->append(QChar(code));
                m_pos += 2;
            } else {
                return false;
            }
        }
        return false;
    }
    // Comma-separated pairs of hex digits up to the end of the line; none is an empty list.
    bool hexBytes(QByteArray* out)
    {
        out->clear();
        if (atEnd())
            return true;
        // A comma must be followed by another pair: 0a,ff gives two bytes, while a comma at the
        // end of the line fails because hexByte() finds nothing after it.
        for (;;) {
            const int byte = hexByte(m_line, m_pos);
            if (byte < 0)
                return false;
            out->append(char(byte));
            m_pos += 2;
            if (atEnd())
                return true;
            if (!take(QLatin1String(",")))
                return false;
        }
    }
    // One to eight hex digits up to the end of the line.
    bool dword(quint32* out)
    {
        const QStringView digits = m_line.mid(m_pos);
        // Testing the characters one by one keeps out signs, spaces and prefixes, and eight digits
        // at most always fit in 32 bits.
        if (digits.isEmpty() || digits.size() > 8 || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return hexDigit(c) >= 0; }))
            return false;
        *out = digits.toUInt(nullptr, 16);
        m_pos = m_line.size();
        return true;
    }

private:
    QStringView m_line;
    qsizetype m_pos = 0;
};

// UTF-16 little-endian text as the registry's byte form holds it, ending in one terminator.
std::optional<QString> utf16Text(const QByteArray& bytes)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    QString text;
    text.reserve(bytes.size() / 2);
    // The casts to quint8 keep bytes of 0x80 and above from being sign-extended. The bytes 10 04
    // become 0x0010 | 0x0400 = 0x0410.
    for (qsizetype i = 0; i < bytes.size(); i += 2)
        text.append(QChar(char16_t(quint8(bytes[i]) | quint8(bytes[i + 1]) << 8)));
    // Only one zero unit comes off, so a text that itself ends in NUL keeps its own; a missing
    // terminator is accepted.
    if (text.endsWith(QChar(0)))
        text.chop(1);
    if (!QStringView(text).isValidUtf16())
        return std::nullopt;
    return text;
}

// The data after "name"=, or a message saying what is wrong with it.
std::variant<store::Value, QString> parseData(LineReader& reader)
{
    const QString malformed = QStringLiteral("the data is not in a form this tool writes");
    QString text;
    if (reader.quotedText(&text))
        return reader.atEnd() ? std::variant<store::Value, QString>(store::Value::string(text)) : malformed;
    quint32 number = 0;
    if (reader.take(QLatin1String("dword:")))
        return reader.dword(&number) ? std::variant<store::Value, QString>(store::Value::dword(number)) : malformed;
    QByteArray bytes;
    if (reader.take(QLatin1String("hex:")))
        return reader.hexBytes(&bytes) ? std::variant<store::Value, QString>(store::Value::binary(bytes)) : malformed;
    // Both prefixes carry the same byte form and differ only in the type that is stored.
    for (const auto& [prefix, type] : {std::pair{QLatin1String("hex(1):"), store::REG_SZ}, std::pair{QLatin1String("hex(2):"), store::REG_EXPAND_SZ}}) {
        if (!reader.take(prefix))
            continue;
        if (!reader.hexBytes(&bytes))
            return malformed;
        const std::optional<QString> decoded = utf16Text(bytes);
        if (!decoded)
            return QStringLiteral("the text bytes are not UTF-16 text");
        return store::Value::string(*decoded, type);
    }
    // Comes after the two known prefixes, so that another type number gets its own message instead
    // of the general one.
    if (reader.take(QLatin1String("hex(")))
        return QStringLiteral("this data type is not one the store holds");
    return malformed;
}

} // namespace

std::variant<std::monostate, Edit, ImportError> ImportParser::line(QByteArrayView bytes)
{
    ++m_lineNumber;
    const auto error = [&](const QString& message) { return ImportError{m_lineNumber, message}; };
    if (bytes.contains('\0'))
        return error(QStringLiteral("the file holds a NUL byte; it is not a text file"));
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    const std::optional<QString> decoded = decodeUtf8(bytes);
    if (!decoded)
        return error(QStringLiteral("the line is not valid UTF-8 text"));
    const QString& line = *decoded;
    if (line.isEmpty())
        return {};
    if (!m_seenHeader) {
        if (line != QLatin1String("REGEDIT4"))
            return error(QStringLiteral("the file does not begin with REGEDIT4"));
        m_seenHeader = true;
        return {};
    }
    if (std::any_of(line.begin(), line.end(), isControl))
        return error(QStringLiteral("a control character stands unescaped"));

    if (line.startsWith(QLatin1Char('['))) {
        if (!line.endsWith(QLatin1Char(']')) || line.size() < 2)
            return error(QStringLiteral("a key line must end with ]"));
        const bool deletion = line.startsWith(QLatin1String("[-"));
        const std::optional<QString> below = pathBelowRoot(line.mid(deletion ? 2 : 1).chopped(1));
        if (!below)
            return error(QStringLiteral("the key is not below HKEY_CURRENT_USER"));
        const std::optional<QString> path = keyFromText(*below);
        if (!path)
            return error(QStringLiteral("a % in a key name must be followed by two hex digits (write % itself as %25)"));
        const QStringList names = store::Registry::splitPath(*path);
        const QString joined = names.join(QLatin1Char('\\'));
        if (deletion) {
            if (names.isEmpty())
                return error(QStringLiteral("HKEY_CURRENT_USER itself cannot be deleted"));
            m_currentKey.reset();
            return Edit{Edit::DeleteKey, joined, {}, {}};
        }
        const QString problem = keyPathProblem(names, Controls::Allowed);
        if (!problem.isEmpty())
            return error(problem);
        m_currentKey = joined;
        return Edit{Edit::CreateKey, joined, {}, {}};
    }

    if (!m_currentKey)
        return error(QStringLiteral("a value line stands outside a key"));
    LineReader reader(line);
    QString name;
    if (!reader.take(QLatin1String("@")) && !reader.quotedText(&name))
        return error(QStringLiteral("the line is neither a key, a value nor empty"));
    if (!reader.take(QLatin1String("=")))
        return error(QStringLiteral("the value name must be followed by ="));
    const QString problem = valueNameProblem(name, Controls::Allowed);
    if (!problem.isEmpty())
        return error(problem);
    if (reader.take(QLatin1String("-"))) {
        if (!reader.atEnd())
            return error(QStringLiteral("the data is not in a form this tool writes"));
        return Edit{Edit::DeleteValue, *m_currentKey, name, {}};
    }
    auto data = parseData(reader);
    if (const QString* message = std::get_if<QString>(&data))
        return error(*message);
    return Edit{Edit::SetValue, *m_currentKey, name, std::get<store::Value>(data)};
}

std::optional<ImportError> ImportParser::end() const
{
    if (!m_seenHeader)
        return ImportError{qMax(m_lineNumber, 1), QStringLiteral("the file does not begin with REGEDIT4")};
    return std::nullopt;
}

std::variant<QList<Edit>, ImportError> parseImport(QByteArrayView file)
{
    QList<Edit> edits;
    ImportParser parser;
    qsizetype start = 0;
    while (start < file.size()) {
        qsizetype end = file.indexOf('\n', start);
        if (end < 0)
            end = file.size();
        auto result = parser.line(file.sliced(start, end - start));
        start = end + 1;
        if (auto* error = std::get_if<ImportError>(&result))
            return *error;
        if (auto* edit = std::get_if<Edit>(&result))
            edits.append(std::move(*edit));
    }
    if (auto error = parser.end())
        return *error;
    return edits;
}

std::variant<std::monostate, ImportError, ReadError> readImport(QIODevice& file,
                                                                  const std::function<void(const Edit&)>& put)
{
    ImportParser parser;
    for (;;) {
        QByteArray line = file.readLine();
        if (line.isEmpty())
            break;
        if (line.endsWith('\n'))
            line.chop(1);
        auto result = parser.line(line);
        if (auto* error = std::get_if<ImportError>(&result))
            return *error;
        if (const auto* edit = std::get_if<Edit>(&result))
            put(*edit);
    }
    if (const auto* f = qobject_cast<const QFileDevice*>(&file); f && f->error() != QFileDevice::NoError)
        return ReadError{f->errorString()};
    if (auto error = parser.end())
        return *error;
    return {};
}

} // namespace regtext
