// GLib's headers come before Qt's: Qt defines "signals" as a macro, which GIO uses as a name.
#include <gio/gio.h>

#include "system/Network.h"
#include "system/Outside.h"

namespace sys {

namespace {

// The monitor lives for the whole run and follows the network through messages it takes from
// the main context it was created in. It gets a context of its own, which we drain before each
// answer, so it is up to date whether or not Qt's event loop runs GLib's default context, and
// draining it runs nothing but the monitor.
struct Monitor {
    GMainContext* context = g_main_context_new();
    GNetworkMonitor* monitor = nullptr;

    Monitor()
    {
        g_main_context_push_thread_default(context);
        monitor = g_network_monitor_get_default();
        g_main_context_pop_thread_default(context);
    }
};

} // namespace

bool isOffline()
{
    noteOutside();
    static Monitor m;
    while (g_main_context_iteration(m.context, FALSE)) {
    }
    return !g_network_monitor_get_network_available(m.monitor);
}

} // namespace sys
