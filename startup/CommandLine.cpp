/*
 * Turns the arguments into a single action, then carries that action out as text on the terminal
 * or a change to the autostart entry. Parsing only decides and has no effect outside; the exit
 * code comes from carrying the action out. A panel start is left to the caller, who must look at
 * the action itself, because 0 is returned for it just as for a finished command. The last two
 * functions serve a panel start: one renews an old autostart entry, the other checks the platform
 * and the display.
 */
#include "startup/CommandLine.h"

#include "startup/Autostart.h"
#include "system/X11.h"

#include <QByteArray>
#include <cstdio>
#include <optional>

namespace startup {

namespace {

const char usage[] =
    "Usage: vorn [--activate | --autostart on|off | --help | --version]\n"
    "Without options, starts the panel at the edge of the screen.\n"
    "  --activate       show the panel of the Vorn already running in this login,\n"
    "                   or start it when none runs\n"
    "  --autostart on   start Vorn with the desktop session\n"
    "  --autostart off  no longer start it with the session\n"
    "  --help           show this help\n"
    "  --version        show the version\n"
    "\n"
    "Запуск: vorn [--activate | --autostart on|off | --help | --version]\n"
    "Без параметров запускает панель у края экрана.\n"
    "  --activate       показать панель Vorn, уже запущенного в этом сеансе,\n"
    "                   или запустить его, если он не запущен\n"
    "  --autostart on   запускать Vorn вместе с сеансом рабочего стола\n"
    "  --autostart off  больше не запускать его вместе с сеансом\n"
    "  --help           показать эту справку\n"
    "  --version        показать версию\n";

// Encodes as UTF-8 whatever the locale is, so the Russian text comes out the same everywhere.
void print(FILE* to, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

CommandLine wrong(const QString& error) { return {CommandLine::Wrong, error}; }

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments)
{
    // Options are only noted in the loop and weighed after it, so their order does not matter and
    // a bad argument anywhere wins: "--help --bogus" gives Wrong, not Help.
    bool help = false, version = false, activate = false;
    // Empty until --autostart is seen; a repeated one replaces it, so "--autostart on
    // --autostart=off" ends as AutostartOff.
    std::optional<Action> autostart;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            help = true;
        } else if (a == QLatin1String("--version")) {
            version = true;
        } else if (a == QLatin1String("--activate")) {
            activate = true;
        } else if (a == QLatin1String("--autostart") || a.startsWith(QLatin1String("--autostart="))) {
            // "--autostart=on" is cut after its first "="; the two-word form takes the next
            // argument whatever it looks like, and ++i keeps the loop from reading it again. So
            // "--autostart --help" is refused for the value "--help", and "--autostart=" for an
            // empty one.
            QString value;
            if (a.contains(QLatin1Char('=')))
                value = a.mid(a.indexOf(QLatin1Char('=')) + 1);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            else
                return wrong(QStringLiteral("--autostart needs on or off"));
            if (value == QLatin1String("on"))
                autostart = AutostartOn;
            else if (value == QLatin1String("off"))
                autostart = AutostartOff;
            else
                return wrong(QStringLiteral("--autostart takes on or off, not \"%1\"").arg(value));
        } else if (a.startsWith(QLatin1Char('-'))) {
            return wrong(QStringLiteral("unknown option \"%1\"").arg(a));
        } else {
            // An empty argument lands here too, as it has no leading dash.
            return wrong(QStringLiteral("unexpected argument \"%1\"").arg(a));
        }
    }
    // Help outranks version, and version outranks autostart. The activate flag is passed on only
    // with a panel start, so "--activate --autostart on" just writes the entry.
    if (help)
        return {Help, {}};
    if (version)
        return {Version, {}};
    if (autostart)
        return {*autostart, {}};
    return {StartPanel, {}, activate};
}

int carryOut(const CommandLine& command, const QString& invokedAs)
{
    switch (command.action) {
    case CommandLine::StartPanel:
        return 0;
    case CommandLine::Help:
        print(stdout, QString::fromUtf8(usage));
        return 0;
    case CommandLine::Version:
        print(stdout, QStringLiteral("vorn %1\n").arg(QStringLiteral(VORN_VERSION)));
        return 0;
    case CommandLine::AutostartOn: {
        const QString program = autostart::invokedProgram(invokedAs);
        // An empty reason means success, here and in the other autostart calls.
        if (const QString reason = autostart::install(program); !reason.isEmpty()) {
            // Both values go into one arg call, so a "%2" inside the path is not taken for a
            // placeholder.
            print(stderr, QStringLiteral("vorn: cannot write %1: %2\n").arg(autostart::entryPath(), reason));
            return 1;
        }
        print(stdout, QStringLiteral("Vorn will start with the desktop session: %1 runs %2\n").arg(autostart::entryPath(), program));
        return 0;
    }
    case CommandLine::AutostartOff:
        // An entry that does not exist counts as removed, so a second "--autostart off" also
        // returns 0.
        if (const QString reason = autostart::remove(); !reason.isEmpty()) {
            print(stderr, QStringLiteral("vorn: cannot remove %1: %2\n").arg(autostart::entryPath(), reason));
            return 1;
        }
        print(stdout, QStringLiteral("Vorn will no longer start with the desktop session.\n"));
        return 0;
    case CommandLine::Wrong:
        // The error line comes first and the usage after it, both on stderr, which leaves stdout
        // empty for a script that reads it.
        print(stderr, QStringLiteral("vorn: %1\n").arg(command.error) + QString::fromUtf8(usage));
        return 2;
    }
    // Reached only by a value outside the enum, since each case above returns.
    return 2;
}

CommandLine commandLine(int argc, char** argv)
{
    // Starts at 1 to leave out the program's name; with no further arguments the list is empty and
    // parse yields StartPanel.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return CommandLine::parse(arguments);
}

void bringAutostartEntryUpToDate()
{
    // The reason is empty both when the entry was rewritten and when it was left alone, so either
    // way nothing is printed.
    if (const QString reason = autostart::bringUpToDate(); !reason.isEmpty())
        print(stderr, QStringLiteral("vorn: cannot update %1: %2\n").arg(autostart::entryPath(), reason));
}

bool displayAnswers()
{
    // Qt tries the platforms of a list in turn ("wayland;xcb"): the first is the one asked for.
    // Its options follow a colon ("offscreen:configfile=...").
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // "wayland;xcb" gives "wayland", which is refused below although xcb follows it;
    // "offscreen:configfile=x" gives "offscreen". An unset variable still splits into one empty
    // item, so constFirst is valid.
    const QByteArray asked = platform.split(';').constFirst().split(':').constFirst().trimmed();
    if (!asked.isEmpty() && asked != "xcb") {
        // The tests' headless platforms place windows as asked; any other needs the X11 one.
        if (asked == "offscreen" || asked == "minimal")
            return true;
        print(stderr, QStringLiteral("vorn: Vorn needs the X11 platform, but QT_QPA_PLATFORM asks for \"%1\". "
                                     "Unset QT_QPA_PLATFORM, or run it as QT_QPA_PLATFORM=xcb vorn.\n")
                          .arg(QString::fromLocal8Bit(platform)));
        return false;
    }
    const QByteArray display = qgetenv("DISPLAY");
    // The server is asked even when DISPLAY is empty; emptiness only decides which message follows
    // a failure.
    if (sys::x11::serverAnswers(display))
        return true;
    if (display.isEmpty())
        print(stderr, QStringLiteral("vorn: cannot open an X display: DISPLAY is not set. Start Vorn in a desktop session, or set DISPLAY to a running X server.\n"));
    else
        print(stderr, QStringLiteral("vorn: cannot open the X display \"%1\". Start Vorn in a desktop session, or set DISPLAY to a running X server.\n")
                          .arg(QString::fromLocal8Bit(display)));
    return false;
}

} // namespace startup
