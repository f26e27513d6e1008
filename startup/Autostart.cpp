#include "startup/Autostart.h"

#include "startup/DesktopEntry.h"
#include "system/ErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace startup::autostart {

namespace {

QString configHome()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG rules require, and ~/.config is used instead.
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.config");
}

// One argument of an Exec line: quoted when it holds a character the line reserves, with the
// characters that stay special inside quotes escaped.
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString quoted;
    // An empty argument still needs quotes, or it would vanish from the command line.
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument) {
        needsQuotes = needsQuotes || reserved.contains(c);
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // A single percent sign would start a field code. The path /opt/my app/50% thus becomes
    // "/opt/my app/50%%", quoted because of the space.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return needsQuotes ? QLatin1Char('"') + quoted + QLatin1Char('"') : quoted;
}

// The escapes of a desktop entry's string values, applied after the Exec quoting.
QString stringValue(QString value)
{
    // Backslashes go first; otherwise those added by the next three replacements would be doubled.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    value.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    value.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return value;
}

// The inverse of execArgument and stringValue for an Exec value of one argument; nothing when
// the value is not one argument.
std::optional<QString> programOfExec(const QString& value)
{
    QString line;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            line += c;
            continue;
        }
        const QChar e = value[++i];
        line += e == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : e == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
              : e == QLatin1Char('r') ? QChar(QLatin1Char('\r')) : e == QLatin1Char('s') ? QChar(QLatin1Char(' ')) : e;
    }
    QString program;
    if (line.startsWith(QLatin1Char('"'))) {
        qsizetype i = 1;
        for (; i < line.size() && line[i] != QLatin1Char('"'); ++i) {
            if (line[i] == QLatin1Char('\\') && i + 1 < line.size())
                ++i;
            program += line[i];
        }
        if (i != line.size() - 1)
            return std::nullopt;
    } else {
        program = line;
    }
    program.replace(QStringLiteral("%%"), QStringLiteral("%"));
    // Written by execArgument, the program gives back the very same value.
    if (program.isEmpty() || execArgument(program) != line)
        return std::nullopt;
    return program;
}

// The options that follow the program on the template's Exec line, with their leading blank.
QString templateOptions()
{
    for (const QString& line : QString::fromUtf8(desktopEntry).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Exec="))) {
            const qsizetype space = line.indexOf(QLatin1Char(' '));
            return space < 0 ? QString() : line.mid(space);
        }
    }
    return QString();
}

QString entryText(const QString& program, const QString& options)
{
    QStringList lines = QString::fromUtf8(desktopEntry).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.startsWith(QLatin1String("Exec=")))
            line = QStringLiteral("Exec=") + stringValue(execArgument(program)) + options;
    }
    return lines.join(QLatin1Char('\n'));
}

QString makeFolders(const QString& folder)
{
    QString path;
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return sys::systemErrorText(errno);
    }
    return QString();
}

} // namespace

QString entryPath() { return configHome() + QStringLiteral("/autostart/vorn.desktop"); }

QString invokedProgram(const QString& argv0)
{
    // A relative path is resolved against the current folder, so call this before anything changes
    // it.
    if (argv0.contains(QLatin1Char('/')))
        return QDir::cleanPath(QDir::current().absoluteFilePath(argv0));
    // An empty PATH element means the current folder.
    for (const QString& folder : qEnvironmentVariable("PATH").split(QLatin1Char(':'))) {
        const QFileInfo candidate(QDir(folder.isEmpty() ? QStringLiteral(".") : folder), argv0);
        if (candidate.isFile() && candidate.isExecutable())
            return QDir::cleanPath(candidate.absoluteFilePath());
    }
    // Started by a name that is not on PATH (an exec with a made-up argv[0]): the file itself.
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString entryText(const QString& program) { return entryText(program, templateOptions()); }

QString install(const QString& program)
{
    const QString path = entryPath();
    const QString folder = QFileInfo(path).path();
    if (QString reason = makeFolders(folder); !reason.isEmpty())
        return reason;
    // Written beside its place and renamed over it, so that the session never reads half a file.
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.vorn.desktop-XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return sys::systemErrorText(errno);
    const QByteArray text = entryText(program).toUtf8();
    qsizetype written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + written, size_t(text.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        written += n;
    }
    int error = written == text.size() ? 0 : errno;
    if (!error && (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0))
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(temporary.constData());
        return sys::systemErrorText(error);
    }
    return QString();
}

QString bringUpToDate()
{
    const QString options = templateOptions();
    if (options.isEmpty())
        return QString();
    QFile file(entryPath());
    // An entry of ours is a few hundred bytes; anything much larger is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return QString();
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    // Written before the entry had its options: the template's lines, with Exec running the
    // program alone.
    std::optional<QString> program;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Exec="))) {
            program = programOfExec(line.mid(5));
            break;
        }
    }
    if (!program || text != entryText(*program, QString()))
        return QString();
    return install(*program);
}

QString remove()
{
    if (::unlink(QFile::encodeName(entryPath()).constData()) != 0 && errno != ENOENT)
        return sys::systemErrorText(errno);
    return QString();
}

} // namespace startup::autostart
