/*
 * Talks to the X server through Qt's own xcb connection to set window-manager states and keep
 * unmanaged windows in order. The show helpers and setKeepAbove skip windows that bypass the
 * manager, since they work by asking it. trackStacking serves windows by list instead: it creates
 * one shared native event filter on first use, which then reacts to property changes on the root
 * window. Each entry point fetches the connection first and does nothing without one.
 */
#include "ui/X11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace ui::x11 {

namespace {

xcb_connection_t* connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x ? x->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The 0 asks the server to create a missing name, so XCB_ATOM_NONE comes back only when the
    // request itself fails. Each call waits for a reply.
    auto cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
    xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}

xcb_window_t rootOf(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

void sendState(xcb_connection_t* c, xcb_window_t w, bool add, xcb_atom_t a1, xcb_atom_t a2)
{
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom(c, "_NET_WM_STATE");
    // 1 adds the states and 0 removes them; a2 may be XCB_ATOM_NONE when only one state changes.
    ev.data.data32[0] = add ? 1 : 0;
    ev.data.data32[1] = a1;
    ev.data.data32[2] = a2;
    ev.data.data32[3] = 1;
    // The event goes to the root with the substructure masks because that is where the window
    // manager listens; w is named only inside the message.
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

bool bypassesManager(QWidget* w) { return w->windowFlags() & Qt::X11BypassWindowManagerHint; }

// The top-level window (a child of the root, usually the manager's frame) holding a client.
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t w)
{
    const xcb_window_t root = rootOf(c);
    // Climbs one parent per pass: for a client inside a frame, the first pass moves to the frame
    // and the second finds the root above it and returns the frame. The depth limit bounds the
    // number of round trips.
    for (int depth = 0; w != XCB_WINDOW_NONE && depth < 16; ++depth) {
        xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!r)
            return XCB_WINDOW_NONE;
        const xcb_window_t parent = r->parent;
        free(r);
        if (parent == root)
            return w;
        w = parent;
    }
    return XCB_WINDOW_NONE;
}

xcb_window_t activeWindow(xcb_connection_t* c, xcb_atom_t active)
{
    // The final 1 is a length in 32-bit units, so a full answer is 4 bytes; an unset property
    // gives a shorter one and leaves the result at XCB_WINDOW_NONE.
    auto cookie = xcb_get_property(c, 0, rootOf(c), active, XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
    xcb_window_t w = XCB_WINDOW_NONE;
    if (r && xcb_get_property_value_length(r) >= 4)
        w = *static_cast<xcb_window_t*>(xcb_get_property_value(r));
    free(r);
    return w;
}

class StackingWatch : public QAbstractNativeEventFilter {
public:
    QList<QPointer<QWidget>> windows;   // kept above everything
    QList<QPointer<QWidget>> ordinary;  // stack like managed windows: the active one covers them
    xcb_atom_t stacking = XCB_ATOM_NONE;
    xcb_atom_t active = XCB_ATOM_NONE;

    // Returns false on every path, so Qt still handles the events it sees here.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        // The top bit only marks events sent by another client, so it is masked off before
        // comparing.
        if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        auto* pn = reinterpret_cast<xcb_property_notify_event_t*>(ev);
        if (pn->atom == stacking || pn->atom == active) {
            for (const auto& w : windows) {
                if (w && w->isVisible())
                    w->raise();
            }
        }
        if (pn->atom == active)
            lowerBelowActive();
        return false;
    }

    void lowerBelowActive()
    {
        xcb_connection_t* c = connection();
        if (!c)
            return;
        const xcb_window_t frame = topLevelOf(c, activeWindow(c, active));
        if (frame == XCB_WINDOW_NONE)
            return;
        for (const auto& w : ordinary) {
            // A window cannot be its own sibling in a restack request, so the active one is
            // skipped.
            if (!w || !w->isVisible() || xcb_window_t(w->winId()) == frame)
                continue;
            // The values must follow the order of the mask bits: sibling first, then stack mode.
            const uint32_t values[] = {frame, XCB_STACK_MODE_BELOW};
            xcb_configure_window(c, xcb_window_t(w->winId()), XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        }
        xcb_flush(c);
    }
};

StackingWatch* watch = nullptr;

} // namespace

bool available() { return connection() != nullptr; }

void prepareShow(QWidget* w)
{
    xcb_connection_t* c = connection();
    if (!c || bypassesManager(w))
        return;
    const xcb_window_t id = xcb_window_t(w->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skip[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    // Appending keeps the states already on the window; replacing would drop them.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 2, skip);
}

void afterShow(QWidget* w)
{
    xcb_connection_t* c = connection();
    if (!c || bypassesManager(w))
        return;
    sendState(c, xcb_window_t(w->winId()), true, atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER"));
    xcb_flush(c);
}

void setKeepAbove(QWidget* w, bool above)
{
    xcb_connection_t* c = connection();
    // A hidden window is left unchanged, so the state has to be requested after showing.
    if (!c || bypassesManager(w) || !w->isVisible())
        return;
    sendState(c, xcb_window_t(w->winId()), above, atom(c, "_NET_WM_STATE_ABOVE"), XCB_ATOM_NONE);
    xcb_flush(c);
}

void trackStacking(QWidget* w, bool keepAbove)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    if (!watch) {
        watch = new StackingWatch;
        watch->stacking = atom(c, "_NET_CLIENT_LIST_STACKING");
        watch->active = atom(c, "_NET_ACTIVE_WINDOW");
        // Add to the events Qt already takes from the root window, never replace them.
        uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        auto cookie = xcb_get_window_attributes(c, rootOf(c));
        if (xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(c, cookie, nullptr)) {
            // Setting the mask replaces this client's whole selection on the root, so the current
            // bits are merged in first.
            mask |= r->your_event_mask;
            free(r);
        }
        xcb_change_window_attributes(c, rootOf(c), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        QCoreApplication::instance()->installNativeEventFilter(watch);
    }
    for (auto* list : {&watch->windows, &watch->ordinary}) {
        // Taking w out of both lists lets a repeated call switch its kind without a duplicate
        // entry; the null removal drops widgets destroyed since.
        list->removeAll(QPointer<QWidget>(w));
        list->removeAll(QPointer<QWidget>());
    }
    (keepAbove ? watch->windows : watch->ordinary).append(w);
}

} // namespace ui::x11
