/*
 * Installs and removes the desktop entry that starts the program with the user's session. The
 * entry is an embedded template whose Exec line is rewritten to name the program, quoted first for
 * Exec and then escaped as a desktop-entry string. install and remove both work on the path from
 * entryPath and return an empty string on success or the system's error text on failure.
 */
#include "startup/Autostart.h"

#include "startup/DesktopEntry.h"
#include "ui/SysError.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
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

// Expects an absolute path, since each part is joined with a leading slash. Existing folders are
// accepted and keep their mode.
QString makeFolders(const QString& folder)
{
    QString path;
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return ui::systemErrorText(errno);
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

QString entryText(const QString& program)
{
    QStringList lines = QString::fromUtf8(desktopEntry).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.startsWith(QLatin1String("Exec=")))
            line = QStringLiteral("Exec=") + stringValue(execArgument(program));
    }
    return lines.join(QLatin1Char('\n'));
}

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
        return ui::systemErrorText(errno);
    const QByteArray text = entryText(program).toUtf8();
    qsizetype written = 0;
    // A write may take only part of the data or be interrupted by a signal, so it continues from
    // where it stopped.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + written, size_t(text.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        written += n;
    }
    // The loop ends short only after a failed write, so errno still holds that write's error.
    int error = written == text.size() ? 0 : errno;
    // mkstemp creates the file with mode 0600. Syncing before the rename keeps a crash from
    // leaving an empty entry in place.
    if (!error && (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0))
        error = errno;
    // Closes the file in every case but keeps the earliest error.
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        error = errno;
    // On failure the temporary file goes and an earlier entry stays untouched.
    if (error) {
        ::unlink(temporary.constData());
        return ui::systemErrorText(error);
    }
    return QString();
}

QString remove()
{
    // An entry that is already absent counts as removed.
    if (::unlink(QFile::encodeName(entryPath()).constData()) != 0 && errno != ENOENT)
        return ui::systemErrorText(errno);
    return QString();
}

} // namespace startup::autostart
