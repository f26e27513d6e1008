/*
 * Carries out the client side of the system-tray protocol with raw xcb requests on the connection
 * Qt already holds. A caller finds the tray window through its selection, asks it to dock an icon,
 * and marks the icon as mapped once the tray has taken it in. The predicates near the end pick out
 * the raw events that report a tray starting, a window going away, the icon changing parent and
 * changes in window order. Lookups that need a reply block the calling thread.
 */
#include "system/TrayX11.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QHash>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace sys::xtray {

namespace {

constexpr uint32_t SystemTrayRequestDock = 0;
constexpr uint32_t XEmbedVersion = 0;
constexpr uint32_t XEmbedMapped = 1;

// A miss costs a blocking round trip; later calls for the same name come from the cache, since an
// atom keeps its value while the connection is open. A failed lookup is not cached, so the next
// call asks again.
xcb_atom_t atom(const char* name)
{
    static QHash<QByteArray, xcb_atom_t> cache;
    const QByteArray key(name);
    if (auto it = cache.constFind(key); it != cache.cend())
        return *it;
    xcb_connection_t* c = connection();
    auto cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    if (a != XCB_ATOM_NONE)
        cache.insert(key, a);
    return a;
}

// The screen part of DISPLAY (":0.1" is screen 1); Qt opens its connection on that screen.
int screenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    // Searching from the colon keeps dots in a host name out: in "pc.lan:0.1" the colon is at 6,
    // the dot found is at 8, and the screen is 1.
    const int dot = display.indexOf('.', colon + 1);
    if (colon < 0 || dot < 0)
        return 0;
    bool ok = false;
    const int n = display.mid(dot + 1).toInt(&ok);
    return ok ? n : 0;
}

xcb_atom_t traySelection()
{
    return atom(QByteArray("_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber())).constData());
}

// Adds events to those this client already selects on the window; false if the window is gone.
bool selectMore(Window window, uint32_t events)
{
    xcb_connection_t* c = connection();
    auto cookie = xcb_get_window_attributes(c, window);
    xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(c, cookie, nullptr);
    if (!r)
        return false;
    // The server replaces this client's whole mask on the window, so the bits already selected
    // must be sent again or their events would stop.
    const uint32_t mask = r->your_event_mask | events;
    free(r);
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    return true;
}

void setXEmbedInfo(Window icon, uint32_t flags)
{
    const uint32_t info[] = {XEmbedVersion, flags};
    const xcb_atom_t a = atom("_XEMBED_INFO");
    xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, icon, a, a, 32, 2, info);
}

// The top bit only marks events sent by another client through SendEvent, so it is masked off
// before types are compared.
uint8_t kind(const xcb_generic_event_t* ev) { return ev->response_type & 0x7f; }

} // namespace

xcb_connection_t* connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x ? x->connection() : nullptr;
}

Window root()
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection()));
    // Stops at the last screen the server has: number 5 on a server with two screens gives screen
    // 1.
    for (int n = screenNumber(); n > 0 && it.rem > 1; --n)
        xcb_screen_next(&it);
    return it.data->root;
}

Window findTray()
{
    xcb_connection_t* c = connection();
    // Grabbing the server keeps the owner from going away between the query and the watch.
    xcb_grab_server(c);
    auto cookie = xcb_get_selection_owner(c, traySelection());
    xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(c, cookie, nullptr);
    Window owner = r ? r->owner : Window(XCB_WINDOW_NONE);
    free(r);
    if (owner != XCB_WINDOW_NONE && !selectMore(owner, XCB_EVENT_MASK_STRUCTURE_NOTIFY))
        owner = XCB_WINDOW_NONE;
    xcb_ungrab_server(c);
    // Without the flush the ungrab could wait in the output buffer while other clients stay locked
    // out of the server.
    xcb_flush(c);
    return owner;
}

void watchRoot()
{
    selectMore(root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
    xcb_flush(connection());
}

void requestDock(Window tray, Window icon)
{
    xcb_connection_t* c = connection();
    // Written before the request goes out, so that a tray reading the property on docking finds
    // the icon not yet mapped.
    setXEmbedInfo(icon, 0);
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = tray;
    ev.type = atom("_NET_SYSTEM_TRAY_OPCODE");
    ev.data.data32[0] = XCB_CURRENT_TIME;
    ev.data.data32[1] = SystemTrayRequestDock;
    ev.data.data32[2] = icon;
    xcb_send_event(c, 0, tray, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

void setMapped(Window icon)
{
    setXEmbedInfo(icon, XEmbedMapped);
    xcb_flush(connection());
}

void useParentBackground(Window icon)
{
    const uint32_t value = XCB_BACK_PIXMAP_PARENT_RELATIVE;
    xcb_change_window_attributes(connection(), icon, XCB_CW_BACK_PIXMAP, &value);
}

void clearArea(Window icon)
{
    // Zero width and height extend the area to the window's right and bottom edges, so the whole
    // window gets its background again.
    xcb_clear_area(connection(), 0, icon, 0, 0, 0, 0);
}

bool isTrayAnnounced(const xcb_generic_event_t* ev, Window* tray)
{
    if (kind(ev) != XCB_CLIENT_MESSAGE)
        return false;
    auto* cm = reinterpret_cast<const xcb_client_message_event_t*>(ev);
    // In a MANAGER message, item 1 names the selection taken and item 2 its new owner. Other
    // selections are announced this way too, hence the comparison.
    if (cm->format != 32 || cm->type != atom("MANAGER") || cm->data.data32[1] != traySelection())
        return false;
    *tray = cm->data.data32[2];
    return true;
}

bool isDestroyed(const xcb_generic_event_t* ev, Window window)
{
    return window != XCB_WINDOW_NONE && kind(ev) == XCB_DESTROY_NOTIFY
        && reinterpret_cast<const xcb_destroy_notify_event_t*>(ev)->window == window;
}

bool isReparented(const xcb_generic_event_t* ev, Window window, bool* toRoot)
{
    if (window == XCB_WINDOW_NONE || kind(ev) != XCB_REPARENT_NOTIFY)
        return false;
    auto* rn = reinterpret_cast<const xcb_reparent_notify_event_t*>(ev);
    // On a false return toRoot is left untouched.
    if (rn->window != window)
        return false;
    *toRoot = rn->parent == root();
    return true;
}

bool isStackingChange(const xcb_generic_event_t* ev)
{
    if (kind(ev) != XCB_PROPERTY_NOTIFY)
        return false;
    auto* pn = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
    return pn->window == root() && (pn->atom == atom("_NET_CLIENT_LIST_STACKING") || pn->atom == atom("_NET_ACTIVE_WINDOW"));
}

} // namespace sys::xtray
