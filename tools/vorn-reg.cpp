// vorn-reg: the settings store on the command line, with the verbs and output of reg.exe.

#include "store/Registry.h"
#include "store/StoreFile.h"
#include "tools/RegText.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <variant>
#include <vector>

using store::KeyListing;
using store::Registry;
using store::Value;
using store::ValueType;
using regtext::rootedPath;
using regtext::shown;

namespace {

// Runs one command against the settings store and exits. main decodes the arguments as strict
// UTF-8, parseArgs turns them into an Args, and the verb picks one function, which gets the opened
// Registry and returns the exit status. Results go to stdout through out, while errors go to
// stderr through fail, whose 1 becomes the exit status. The store is opened only once the
// arguments and the verb are understood, and query and export open it read-only. Names and data
// pass through regtext on their way to the terminal or the export text, so a control character in
// them is printed escaped.
const char* const kUsage =
    "Usage:\n"
    "  vorn-reg query KEY [/v NAME | /ve]\n"
    "  vorn-reg add KEY [/v NAME | /ve] [/t REG_SZ|REG_EXPAND_SZ|REG_DWORD|REG_BINARY] [/d DATA] [/f]\n"
    "  vorn-reg delete KEY [/v NAME | /ve] [/f]\n"
    "  vorn-reg export [KEY]\n"
    "  vorn-reg import FILE\n"
    "  vorn-reg --help | --version\n"
    "KEY is HKCU\\path or HKEY_CURRENT_USER\\path; FILE is what export wrote. Reads and changes Vorn's settings.\n"
    "\n"
    "Запуск:\n"
    "  vorn-reg query КЛЮЧ [/v ИМЯ | /ve]\n"
    "  vorn-reg add КЛЮЧ [/v ИМЯ | /ve] [/t REG_SZ|REG_EXPAND_SZ|REG_DWORD|REG_BINARY] [/d ДАННЫЕ] [/f]\n"
    "  vorn-reg delete КЛЮЧ [/v ИМЯ | /ve] [/f]\n"
    "  vorn-reg export [КЛЮЧ]\n"
    "  vorn-reg import ФАЙЛ\n"
    "  vorn-reg --help | --version\n"
    "КЛЮЧ: HKCU\\путь или HKEY_CURRENT_USER\\путь; ФАЙЛ: то, что записал export. Читает и меняет настройки Vorn.\n";

// The same text answers a missing key and a missing value, so scripts see one message for both.
const char* const kNotFound = "ERROR: The system was unable to find the specified registry key or value.";
const char* const kDone = "The operation completed successfully.";

void out(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    fwrite(utf8.constData(), 1, utf8.size(), stdout);
}

// Adds the line break itself, so messages come without one. It returns 1 so that a caller can
// report and leave in one statement, as in return fail(...).
int fail(const QString& message)
{
    const QByteArray utf8 = (message + QLatin1Char('\n')).toUtf8();
    fwrite(utf8.constData(), 1, utf8.size(), stderr);
    return 1;
}

// What parseArgs understood, before any verb has judged it. The optionals keep "not given" apart
// from "given but empty", and the verbs depend on that difference.
struct Args {
    QString verb;
    std::optional<QString> key;       // path below HKEY_CURRENT_USER
    // Three states matter: unset means the key itself, so that delete removes the whole key; an
    // empty string means the default value; anything else names a value.
    std::optional<QString> valueName; // /v NAME, or "" for /ve
    QString type = QStringLiteral("REG_SZ");
    // Tells an explicit /t REG_SZ from the default above. add needs it because /t without /v or /d
    // still asks for the default value to be written.
    bool typeGiven = false;
    std::optional<QString> data;
    bool force = false;
    std::optional<QString> file;      // import FILE
};

// Returns an error message, or an empty string when the arguments make sense.
QString parseArgs(const QStringList& argv, Args& args)
{
    if (argv.isEmpty())
        return QString::fromUtf8(kUsage);
    // Verbs and options are compared in lower case, so QUERY and /V work like query and /v.
    args.verb = argv[0].toLower();
    // import is settled here because its argument is a file name: the code below would take it for
    // a key and refuse it for not beginning with HKCU.
    if (args.verb == QLatin1String("import")) {
        if (argv.size() != 2)
            return QStringLiteral("ERROR: Invalid syntax: import takes one FILE.\n") + QString::fromUtf8(kUsage);
        args.file = argv[1];
        return QString();
    }
    int i = 1;
    // The key can only be the first argument after the verb. One that starts with / or - is left
    // to the option loop, which is how export goes without a key.
    if (i < argv.size() && !argv[i].startsWith(QLatin1Char('/')) && !argv[i].startsWith(QLatin1Char('-'))) {
        args.key = regtext::pathBelowRoot(argv[i]);
        if (!args.key)
            return QStringLiteral("ERROR: Invalid key name: %1 (it must begin with HKCU\\ or HKEY_CURRENT_USER\\).").arg(shown(argv[i]));
        ++i;
    }
    for (; i < argv.size(); ++i) {
        // Dropping the first character makes /v and -v the same option. For --v the rest is "-v",
        // which matches nothing and is refused as unknown.
        const QString option = argv[i].mid(1).toLower();
        const bool isOption = argv[i].startsWith(QLatin1Char('/')) || argv[i].startsWith(QLatin1Char('-'));
        const bool takesValue = option == QLatin1String("v") || option == QLatin1String("t") || option == QLatin1String("d");
        if (!isOption)
            return QStringLiteral("ERROR: Invalid syntax: unexpected argument %1.").arg(shown(argv[i]));
        // This check must stay ahead of the branches below, since they read argv[++i] without
        // looking at the size again.
        if (takesValue && i + 1 >= argv.size())
            return QStringLiteral("ERROR: Invalid syntax: %1 needs a value.").arg(shown(argv[i]));
        if (option == QLatin1String("v")) {
            // The next argument is taken as it is, even if it looks like an option: /v /f names a
            // value "/f" and does not set force.
            args.valueName = argv[++i];
        } else if (option == QLatin1String("ve")) {
            // Assigning an empty QString sets the optional. Resetting it instead would turn delete
            // KEY /ve into deleting the key.
            args.valueName = QString();
        } else if (option == QLatin1String("t")) {
            args.type = argv[++i].toUpper();
            args.typeGiven = true;
        } else if (option == QLatin1String("d")) {
            args.data = argv[++i];
        } else if (option == QLatin1String("f")) {
            args.force = true;
        } else {
            return QStringLiteral("ERROR: Invalid syntax: unknown option %1.").arg(shown(argv[i]));
        }
    }
    // After this check query, add and delete can dereference args.key freely. Only export may find
    // it unset, and takes that as the root.
    if (!args.key && args.verb != QLatin1String("export"))
        return QStringLiteral("ERROR: Invalid syntax: KEY is missing.\n") + QString::fromUtf8(kUsage);
    return QString();
}

QString typeName(ValueType type)
{
    switch (type) {
    case store::REG_SZ:
        return QStringLiteral("REG_SZ");
    case store::REG_EXPAND_SZ:
        return QStringLiteral("REG_EXPAND_SZ");
    case store::REG_BINARY:
        return QStringLiteral("REG_BINARY");
    case store::REG_DWORD:
        return QStringLiteral("REG_DWORD");
    }
    // Reached for any type without a case above, so a stored value of another type still gets a
    // label.
    return QStringLiteral("REG_NONE");
}

QString valueLabel(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("(Default)") : shown(name);
}

// A DWORD of 255 prints as 0xff and the bytes 0A FF as 0AFF. The three texts go into a single arg
// call, which fills the places in one pass, so a value name or data holding "%3" is printed and
// not replaced.
QString queryLine(const QString& name, const Value& v)
{
    QString data;
    if (v.isString())
        data = v.text;
    else if (v.type == store::REG_DWORD)
        data = QStringLiteral("0x") + QString::number(v.number, 16);
    else
        data = QString::fromLatin1(v.bytes.toHex().toUpper());
    return QStringLiteral("    %1    %2    %3\n").arg(valueLabel(name), typeName(v.type), shown(data));
}

// Turns /d into a value of the type given by /t. On nullopt the error text has been set; on
// success error is left alone. Missing data counts as empty text, which makes an empty string or
// empty binary value but is refused for REG_DWORD.
std::optional<Value> parseData(const Args& args, QString* error)
{
    const QString data = args.data.value_or(QString());
    if (args.type == QLatin1String("REG_SZ"))
        return Value::string(data);
    if (args.type == QLatin1String("REG_EXPAND_SZ"))
        return Value::string(data, store::REG_EXPAND_SZ);
    if (args.type == QLatin1String("REG_DWORD")) {
        bool ok = false;
        const QString digits = data.trimmed();
        // The base is always stated, so 0x1F gives 31 and 010 gives 10, not octal 8. Reading into
        // 64 bits lets 4294967296 be seen as too large below, where a cast to 32 bits would make
        // it 0.
        const quint64 number = digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? digits.mid(2).toULongLong(&ok, 16)
                                                                                               : digits.toULongLong(&ok, 10);
        // Qt's number parser accepts a leading plus sign, so that is refused separately.
        if (!ok || number > 0xffffffffULL || digits.startsWith(QLatin1Char('+'))) {
            *error = QStringLiteral("ERROR: Invalid REG_DWORD data: %1 (give 0 to 4294967295, decimal or 0x hexadecimal).").arg(shown(data));
            return std::nullopt;
        }
        return Value::dword(quint32(number));
    }
    if (args.type == QLatin1String("REG_BINARY")) {
        // fromHex skips characters that are not hex digits, so a typing error would silently store
        // other bytes. Hence the check first: 0aff gives two bytes, while abc (odd length) and 0g
        // are refused. Empty data passes and gives an empty value.
        bool valid = data.size() % 2 == 0;
        for (const QChar c : data)
            valid = valid && ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')));
        if (!valid) {
            *error = QStringLiteral("ERROR: Invalid REG_BINARY data: %1 (give pairs of hexadecimal digits).").arg(shown(data));
            return std::nullopt;
        }
        return Value::binary(QByteArray::fromHex(data.toLatin1()));
    }
    *error = QStringLiteral("ERROR: Invalid type %1.").arg(shown(args.type));
    return std::nullopt;
}

// Asks on the terminal the way reg.exe does; no answer counts as no.
bool confirm(const QString& question)
{
    out(question + QStringLiteral(" (Yes/No)? "));
    // The question ends without a line break, so a buffered stdout could hold it back while fgets
    // already waits.
    fflush(stdout);
    char line[64];
    // End of input, as when stdin is empty in a script, lands here and refuses. Such callers need
    // /f.
    if (!fgets(line, sizeof line, stdin))
        return false;
    const QString answer = QString::fromUtf8(line).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

// With a value name it prints that one value under its key; without one, the key's values and then
// the full paths of its direct subkeys. The text is gathered first, so a value that is not found
// leaves stdout empty.
int query(Registry& reg, const Args& args)
{
    const std::optional<KeyListing> listing = reg.list(*args.key);
    if (!listing)
        return fail(QString::fromLatin1(kNotFound));
    QString text = QStringLiteral("\n") + rootedPath(listing->path) + QLatin1Char('\n');
    if (args.valueName) {
        // Both names are folded before comparing, and the line prints the stored spelling, not the
        // one typed.
        const QString wanted = Registry::fold(*args.valueName);
        for (const store::NamedValue& nv : listing->values) {
            if (Registry::fold(nv.name) == wanted) {
                out(text + queryLine(nv.name, nv.value) + QLatin1Char('\n'));
                return 0;
            }
        }
        return fail(QString::fromLatin1(kNotFound));
    }
    for (const store::NamedValue& nv : listing->values)
        text += queryLine(nv.name, nv.value);
    if (!listing->values.isEmpty())
        text += QLatin1Char('\n');
    // For the root listing->path is empty, and the subkey stands alone so that its path does not
    // begin with an extra backslash.
    for (const QString& sub : listing->subkeys)
        text += rootedPath(listing->path.isEmpty() ? sub : listing->path + QLatin1Char('\\') + sub) + QLatin1Char('\n');
    out(text);
    return 0;
}

// Checks everything that comes from the command line before the first write, so a bad name, type
// or number does not leave a new empty key behind.
int add(Registry& reg, const Args& args)
{
    std::optional<QString> name = args.valueName;
    // add KEY /d text writes the default value, while add KEY alone leaves name unset and only
    // creates the key.
    if (!name && (args.data || args.typeGiven))
        name = QString();
    const QString keyProblem = regtext::keyPathProblem(Registry::splitPath(*args.key), regtext::Controls::Refused);
    if (!keyProblem.isEmpty())
        return fail(QStringLiteral("ERROR: Invalid key name: %1.").arg(keyProblem));
    const QString nameProblem = name ? regtext::valueNameProblem(*name, regtext::Controls::Refused) : QString();
    if (!nameProblem.isEmpty())
        return fail(QStringLiteral("ERROR: Invalid value name: %1.").arg(nameProblem));
    std::optional<Value> value;
    if (name) {
        QString error;
        value = parseData(args, &error);
        if (!value)
            return fail(error);
    }
    if (!reg.createKey(*args.key))
        return fail(QStringLiteral("ERROR: Cannot create the key: %1").arg(shown(reg.lastError())));
    if (name) {
        // The order of the tests matters: with /f nothing is looked up, and the question is asked
        // only when the value already exists.
        if (!args.force && reg.value(*args.key, *name)
            && !confirm(QStringLiteral("Value %1 exists, overwrite").arg(valueLabel(*name))))
            return fail(QStringLiteral("The operation was cancelled."));
        if (!reg.setValue(*args.key, *name, *value))
            return fail(QStringLiteral("ERROR: Cannot set the value: %1").arg(shown(reg.lastError())));
    }
    out(QString::fromLatin1(kDone) + QLatin1Char('\n'));
    return 0;
}

// Existence is checked before the question, so the user is not asked to confirm deleting something
// that is not there.
int remove(Registry& reg, const Args& args)
{
    if (args.valueName) {
        if (!reg.value(*args.key, *args.valueName))
            return fail(QString::fromLatin1(kNotFound));
        if (!args.force && !confirm(QStringLiteral("Delete the registry value %1").arg(valueLabel(*args.valueName))))
            return fail(QStringLiteral("The operation was cancelled."));
        if (!reg.deleteValue(*args.key, *args.valueName))
            return fail(QStringLiteral("ERROR: Cannot delete the value: %1").arg(shown(reg.lastError())));
    } else {
        // A path without names is the root. The check does not depend on /f, and deleting single
        // values of the root stays possible through the branch above.
        if (Registry::splitPath(*args.key).isEmpty())
            return fail(QStringLiteral("ERROR: HKEY_CURRENT_USER itself cannot be deleted."));
        if (!reg.keyExists(*args.key))
            return fail(QString::fromLatin1(kNotFound));
        if (!args.force && !confirm(QStringLiteral("Permanently delete the registry key %1").arg(rootedPath(*args.key))))
            return fail(QStringLiteral("The operation was cancelled."));
        if (!reg.deleteKey(*args.key))
            return fail(QStringLiteral("ERROR: Cannot delete the key: %1").arg(shown(reg.lastError())));
    }
    out(QString::fromLatin1(kDone) + QLatin1Char('\n'));
    return 0;
}

// Writes each key as it comes, so that memory stays with the store's size, not the text's.
int exportTree(Registry& reg, const Args& args)
{
    const std::optional<QList<store::TreeKey>> keys = reg.tree(args.key.value_or(QString()));
    // An empty result has two causes, and failed() separates a store that could not be read from a
    // key that does not exist.
    if (!keys)
        return reg.failed() ? fail(QStringLiteral("ERROR: Cannot read the settings store: %1.").arg(shown(reg.lastError())))
                            : fail(QString::fromLatin1(kNotFound));
    // Written only once the tree is in hand, so a failed export does not leave a lone header in
    // the redirected file.
    out(QStringLiteral("REGEDIT4\n\n"));
    // The key's path as the file writes it, and where it ends at each depth above the key.
    QString path;
    // ends[d] is the length of path up to the key at depth d. With A at depth 0 the path
    // HKEY_CURRENT_USER\A ends at 19. Its child B makes 21 and B's child C 23. If D then follows
    // at depth 1, path is cut back to ends[0] = 19 and becomes HKEY_CURRENT_USER\A\D.
    std::vector<qsizetype> ends;
    QString text;
    for (const store::TreeKey& key : *keys) {
        if (key.depth == 0) {
            path = rootedPath(key.name);
        } else {
            // Needs the parent to have come earlier in the list, with its length still in ends.
            // The lengths are those of the escaped text, so a name that grew through %XX is cut at
            // the right place.
            path.truncate(ends[key.depth - 1]);
            path += QLatin1Char('\\') + regtext::keyText(key.name);
        }
        // Drops the lengths of deeper keys from the branch just left, and makes room for this one.
        ends.resize(key.depth + 1);
        ends[key.depth] = path.size();
        text = QLatin1Char('[') + path + QStringLiteral("]\n");
        for (const store::NamedValue& nv : key.values)
            text += regtext::exportLine(nv);
        out(text + QLatin1Char('\n'));
    }
    return 0;
}

// Hands the file's edits to the store in one transaction, then finds out which of three things
// went wrong: reading, the file's syntax or the store.
int importFile(Registry& reg, const Args& args)
{
    const QString name = shown(*args.file);
    QFile file(*args.file);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("ERROR: Cannot read %1: %2.").arg(name, shown(file.errorString())));
    // The file is read and applied a line at a time inside the one transaction, so that its
    // size costs no memory; an error anywhere in it gives the transaction up.
    std::optional<regtext::ImportError> parseError;
    std::optional<QString> readError;
    const bool applied = reg.apply([&](const std::function<void(const store::Edit&)>& put) {
        // The function can be run again from the start: errors of an earlier run are cleared here
        // and the file is wound back below. Without that, a second run would fail on an old error
        // or begin at the end of the file.
        parseError.reset();
        readError.reset();
        // Seeks only when the file has moved, so the first run does not ask for a seek.
        if (file.pos() != 0 && !file.seek(0)) {
            readError = file.errorString();
            return false;
        }
        const auto result = regtext::readImport(file, put);
        if (const auto* error = std::get_if<regtext::ImportError>(&result))
            parseError = *error;
        else if (const auto* error = std::get_if<regtext::ReadError>(&result))
            readError = error->message;
        return !parseError && !readError;
    });
    // The file's own errors are tested before applied, because they also make the function return
    // false, and the store's lastError would then not explain the failure.
    if (readError)
        return fail(QStringLiteral("ERROR: Cannot read %1: %2.").arg(name, shown(*readError)));
    if (parseError)
        return fail(QStringLiteral("ERROR: %1, line %2: %3. Nothing was imported.").arg(name).arg(parseError->line).arg(parseError->message));
    if (!applied)
        return fail(QStringLiteral("ERROR: Cannot write the settings store: %1. Nothing was imported.").arg(shown(reg.lastError())));
    out(QString::fromLatin1(kDone) + QLatin1Char('\n'));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        // A replacement character in place of a bad byte would let two names become one.
        const std::optional<QString> argument = regtext::decodeUtf8(argv[i]);
        if (!argument)
            return fail(QStringLiteral("ERROR: Argument %1 is not valid UTF-8 text.").arg(i));
        arguments << *argument;
    }
    // value(0) gives an empty string when there are no arguments. That passes the tests below, and
    // parseArgs answers with the usage text.
    const QString first = arguments.value(0);
    // Must come before the general test for a leading - or /, which would reject these as unknown
    // options.
    if (first == QLatin1String("/?") || first == QLatin1String("--help") || first == QLatin1String("-h")) {
        out(QString::fromUtf8(kUsage));
        return 0;
    }
    if (first == QLatin1String("--version")) {
        out(QStringLiteral("vorn-reg %1\n").arg(QStringLiteral(VORN_VERSION)));
        return 0;
    }
    // An option in place of the verb: the command line itself is not understood.
    if (first.startsWith(QLatin1Char('-')) || first.startsWith(QLatin1Char('/'))) {
        fail(QStringLiteral("ERROR: Invalid syntax: unknown option %1.\n").arg(shown(first)) + QString::fromUtf8(kUsage).trimmed());
        // Status 2 is for this case alone; the other failures end with 1.
        return 2;
    }
    Args args;
    const QString error = parseArgs(arguments, args);
    if (!error.isEmpty())
        return fail(error.trimmed());
    using Verb = int (*)(Registry&, const Args&);
    // The verb functions share one signature, so the choice is made once and compared again below
    // to pick the store's mode.
    Verb verb = nullptr;
    if (args.verb == QLatin1String("query"))
        verb = query;
    else if (args.verb == QLatin1String("add"))
        verb = add;
    else if (args.verb == QLatin1String("delete"))
        verb = remove;
    else if (args.verb == QLatin1String("export"))
        verb = exportTree;
    else if (args.verb == QLatin1String("import"))
        verb = importFile;
    else
        return fail(QStringLiteral("ERROR: Unknown operation %1.\n").arg(shown(arguments[0])) + QString::fromUtf8(kUsage).trimmed());
    // Looking changes nothing on disk: not even a damaged file is moved aside.
    const bool looks = verb == query || verb == exportTree;
    // A new verb opens the store for writing unless it is added to looks.
    Registry reg(looks ? Registry::ReadOnly : Registry::ReadWrite);
    if (!reg.isOpen())
        return fail(QStringLiteral("ERROR: Cannot use the settings store %1: %2.").arg(shown(QFileInfo(store::storeFileName()).absoluteFilePath()),
                                                                                     shown(reg.lastError())));
    return verb(reg, args);
}
