#pragma once

#include <QString>

namespace sys {

// Starts a program file as a new process with no arguments, never through a shell, inheriting
// the environment and current folder. The path names the file itself: a bare name is a file in
// the current folder, never looked up along PATH. Nothing waits for the process and nothing
// reports a failure; returns its process id, or 0 when it could not be started (a missing file,
// a folder, a file that is not executable), which callers need not test.
qint64 startProgram(const QString& programFile);

// Starts a command line taken whole as one program path: it is never split at its blanks nor
// given to a shell, so no shorter path (such as "C:\Program" for "C:\Program Files\...") can be
// started in its place.
qint64 startCommandLine(const QString& commandLine);

} // namespace sys
