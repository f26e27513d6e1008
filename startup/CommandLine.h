#pragma once

#include <QString>
#include <QStringList>

// The program's command line. Without options the panel starts; --activate starts it only when
// no copy runs in the desktop login; the other options only tell about the program or set up
// its autostart, and never open a window or the display.
namespace startup {

struct CommandLine {
    enum Action { StartPanel, Help, Version, AutostartOn, AutostartOff, Wrong };
    Action action = StartPanel;
    QString error;  // for Wrong: one line that says what is wrong
    bool activate = false;  // for StartPanel: show the panel of a copy that runs instead

    // The arguments after the program's name.
    static CommandLine parse(const QStringList& arguments);
};

// Carries out everything but starting the panel; returns the exit code: 0 done, 1 the autostart
// entry could not be changed, 2 the command line was not understood.
// invokedAs is the program as the user started it (argv[0]).
int carryOut(const CommandLine& command, const QString& invokedAs);

// The command line as main receives it.
CommandLine commandLine(int argc, char** argv);

// Gives an autostart entry that an earlier version wrote the options that the entry has now;
// a failure is one line on the error output, and the start goes on.
void bringAutostartEntryUpToDate();

// When the program is about to open an X display that does not answer, or Qt is asked for a
// platform other than X11, says so in one line and returns false. The tests' headless platforms
// (offscreen, minimal) pass.
bool displayAnswers();

} // namespace startup
