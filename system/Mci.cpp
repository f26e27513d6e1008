/*
 * Turns a tray command into a call on a CD drive, telling the outside listener first, even when
 * the command is then refused.
 */
#include "system/Mci.h"

#include "system/CdDrive.h"
#include "system/Outside.h"

#include <QStringList>

namespace sys {

bool mciSendString(const QString& command)
{
    LinuxCdDrive drive;
    return mciSendString(command, drive);
}

bool mciSendString(const QString& command, CdDrive& drive)
{
    noteOutside();
    const QStringList words = command.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Case and extra blanks do not matter, but all five words must be there: "set cdaudio door
    // open" without "wait" returns false.
    if (words.size() != 5 || words[0] != u"set" || words[1] != u"cdaudio" || words[2] != u"door" || words[4] != u"wait")
        return false;
    if (words[3] == u"open")
        return drive.eject();
    if (words[3] == u"closed")
        return drive.closeTray();
    return false;
}

} // namespace sys
