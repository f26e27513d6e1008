#pragma once

#include <QString>

namespace sys {

// Names keep the backslashes they are written with ("skins\normal\clear.bmp") until they reach
// the file system. A name that begins with a drive letter ("C:\Program Files\ICQ\Icq.exe") was
// absolute where it was written: it becomes "/C:/Program Files/ICQ/Icq.exe", which never resolves
// against the current folder.
inline QString toFileSystemPath(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool drive = path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).unicode() < 128 && path.at(0).isLetter();
    if (drive)
        path.prepend(QLatin1Char('/'));
    return path;
}

} // namespace sys
