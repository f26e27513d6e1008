#pragma once

#include <QString>

// The desktop entry that starts the program with the user's session (freedesktop autostart).
namespace startup::autostart {

// $XDG_CONFIG_HOME/autostart/vorn.desktop, with ~/.config when the variable is unset, empty or
// not an absolute path.
QString entryPath();

// The absolute path of the program as it was started: argv[0] made absolute against the
// current folder, or found along PATH when it has no slash. Links are kept, not followed, so
// that the entry goes on working when a package update replaces the file behind them.
QString invokedProgram(const QString& argv0);

// The program's own desktop entry with Exec= running program, with the entry's options. Exec
// quoting and the desktop-entry string escapes are applied.
QString entryText(const QString& program);

// All three return an empty string on success, otherwise the reason.
QString install(const QString& program);
QString remove();
// Rewrites the entry when it is, to the letter, one that this program wrote before its Exec line
// had the options it has now; leaves every other file (one the user edited, another program's)
// as it is.
QString bringUpToDate();

} // namespace startup::autostart
