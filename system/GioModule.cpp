// GLib's headers come before Qt's: Qt defines "signals" as a macro, which GIO uses as a name.
#include <gio/gio.h>

#include "system/Gio.h"
#include "system/Module.h"

namespace sys {

namespace {

QByteArray mimeTypeFor(const QByteArray& fileName)
{
    g_autofree gchar* base = g_path_get_basename(fileName.constData());
    g_autofree gchar* type = g_content_type_guess(base, nullptr, 0, nullptr);
    g_autofree gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    return mime ? QByteArray(mime) : QByteArray();
}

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

bool networkAvailable()
{
    static Monitor m;
    while (g_main_context_iteration(m.context, FALSE)) {
    }
    return g_network_monitor_get_network_available(m.monitor);
}

} // namespace

} // namespace sys

VORN_MODULE_EXPORT const sys::GioModule vorn_gio_module{&sys::mimeTypeFor, &sys::networkAvailable};
