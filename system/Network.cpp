#include "system/Network.h"

#include "system/Gio.h"
#include "system/Outside.h"

#include <stdexcept>

namespace sys {

bool isOffline()
{
    noteOutside();
    QString why;
    const GioModule* gio = gioModule(&why);
    // Without the monitor nobody can say either way; the reason is reported instead.
    if (!gio)
        throw std::runtime_error(QStringLiteral("Cannot load the network monitor: %1").arg(why).toStdString());
    return !gio->networkAvailable();
}

} // namespace sys
