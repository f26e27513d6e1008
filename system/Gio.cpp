/*
 * Keeps the GIO module's table once found; a failed load is not kept, so the next call tries
 * again.
 */
#include "system/Gio.h"

#include "system/Module.h"

namespace sys {

const GioModule* gioModule(QString* error)
{
    static const GioModule* module = nullptr;
    if (!module)
        module = static_cast<const GioModule*>(moduleSymbol("libvorn-gio.so", "vorn_gio_module", error));
    return module;
}

} // namespace sys
