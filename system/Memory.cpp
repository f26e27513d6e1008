#include "system/Memory.h"

#include <malloc.h>

namespace sys {

FreedMemory::FreedMemory()
{
    m_timer.setSingleShot(true);
    // After the intro's first steps and a closing window's last paints.
    m_timer.setInterval(2000);
    QObject::connect(&m_timer, &QTimer::timeout, [] { malloc_trim(0); });
}

void FreedMemory::giveBackSoon() { m_timer.start(); }

} // namespace sys
