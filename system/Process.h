#pragma once

#include <QString>

namespace sys {

// Starts a program file as a new process with no arguments, never through a shell, inheriting
// the environment and current folder. Nothing waits for it; returns its process id, or 0 when it
// could not be started (callers do not test it).
qint64 startProgram(const QString& programFile);

// Starts a command line taken whole as one program path: it is never split at its blanks nor
// given to a shell, so no shorter path can be started in its place.
qint64 startCommandLine(const QString& commandLine);

} // namespace sys
