#pragma once

#include <QString>

namespace sys {

class CdDrive;

// The multimedia command strings the program sends, in the command-string language: words
// separated by blanks, in any letter case. "set cdaudio door open wait" ejects the CD tray and
// "set cdaudio door closed wait" closes it, returning once the tray has moved. Anything else
// does nothing. Returns whether the command was understood and carried out (callers need not
// test it); no drive fails silently.
bool mciSendString(const QString& command);
bool mciSendString(const QString& command, CdDrive& drive);

} // namespace sys
