#include "system/ErrorText.h"

#include <cstring>

namespace sys {

QString systemErrorText(int errorNumber)
{
    char buffer[256];
    // The GNU strerror_r returns the message, which need not be in the buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    QString s = QString::fromLocal8Bit(text);
    while (!s.isEmpty() && (s.endsWith(QLatin1Char('.')) || s.back().isSpace()))
        s.chop(1);
    return s;
}

} // namespace sys
