#pragma once

#include <QString>

namespace sys {

// Program-relative names keep the backslashes they are written with ("skins\normal\clear.bmp")
// until they reach the file system.
inline QString toFileSystemPath(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

} // namespace sys
