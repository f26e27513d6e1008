#include "system/X11.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sys::x11 {

namespace {

constexpr uint32_t SystemTrayRequestDock = 0;
constexpr uint32_t XEmbedVersion = 0;
constexpr uint32_t XEmbedMapped = 1;

// The screen part of DISPLAY, parsed as xcb_connect parses it for Qt.
int screenNumber()
{
    // Parsed once and kept, so a later change to DISPLAY has no effect. The null name makes xcb
    // read DISPLAY itself, and a failed parse falls back to screen 0.
    static const int screen = [] {
        int n = 0;
        char* host = nullptr;
        int display = 0;
        if (!xcb_parse_display(nullptr, &host, &display, &n))
            n = 0;
        free(host);
        return n;
    }();
    return screen;
}

// Adds events to those this client already selects on the window; false if the window is gone.
// The events this program takes from a window, asked of the server (a round trip).
bool eventMask(Window window, uint32_t* events)
{
    xcb_connection_t* c = connection();
    xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (!r)
        return false;
    *events = r->your_event_mask;
    free(r);
    return true;
}

bool selectMore(Window window, uint32_t events)
{
    uint32_t mask = 0;
    if (!eventMask(window, &mask))
        return false;
    mask |= events;
    xcb_change_window_attributes(connection(), window, XCB_CW_EVENT_MASK, &mask);
    return true;
}

// Drops the SendEvent flag in the top bit, so that events forwarded by other clients, such as a
// tray's announcement, match their plain type.
uint8_t kind(const xcb_generic_event_t* ev) { return ev->response_type & 0x7f; }

// Once a window is managed, its state is changed by asking the window manager rather than by
// writing the property. The message takes up to two states at once; XCB_ATOM_NONE fills an unused
// second place. Nothing is flushed here, so callers do that.
void sendState(Window w, bool add, xcb_atom_t a1, xcb_atom_t a2)
{
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom("_NET_WM_STATE");
    ev.data.data32[0] = add ? 1 : 0;
    ev.data.data32[1] = a1;
    ev.data.data32[2] = a2;
    // Source indication: 1 stands for a normal application.
    ev.data.data32[3] = 1;
    // The message goes to the root window with these masks because the window manager is the
    // client listening there for redirected requests.
    xcb_send_event(connection(), 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

// Such windows are not handled by the window manager, so state requests for them would have no
// effect.
bool bypassesManager(QWidget* w) { return w->windowFlags() & Qt::X11BypassWindowManagerHint; }

// The top-level window (a child of the root, usually the manager's frame) holding a client.
Window topLevelOf(Window w)
{
    xcb_connection_t* c = connection();
    const Window top = root();
    // Climbs one parent per round trip. With a client inside a frame on the root, the first pass
    // moves to the frame and the second finds the root as its parent and returns the frame. A
    // window that vanishes on the way, the root itself, or a nesting of more than 16 levels gives
    // XCB_WINDOW_NONE.
    for (int depth = 0; w != XCB_WINDOW_NONE && depth < 16; ++depth) {
        xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!r)
            return XCB_WINDOW_NONE;
        const Window parent = r->parent;
        free(r);
        if (parent == top)
            return w;
        w = parent;
    }
    return XCB_WINDOW_NONE;
}

Window activeWindow()
{
    xcb_connection_t* c = connection();
    auto cookie = xcb_get_property(c, 0, root(), atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
    Window w = XCB_WINDOW_NONE;
    // A missing property has length 0 and leaves XCB_WINDOW_NONE, which topLevelOf() passes
    // through.
    if (r && xcb_get_property_value_length(r) >= 4)
        w = *static_cast<Window*>(xcb_get_property_value(r));
    free(r);
    return w;
}

// The frame's left, right, top and bottom that the manager announces; false, and all 0, while
// it announces none.
bool frameExtents(Window w, uint32_t extents[4])
{
    xcb_connection_t* c = connection();
    auto cookie = xcb_get_property(c, 0, w, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4);
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
    std::fill(extents, extents + 4, 0);
    const bool announced = r && xcb_get_property_value_length(r) == 16;
    if (announced)
        std::copy_n(static_cast<const uint32_t*>(xcb_get_property_value(r)), 4, extents);
    free(r);
    return announced;
}

// The window's win_gravity from its WM_NORMAL_HINTS (ICCCM), NorthWest when it gives none.
uint32_t gravity(Window w)
{
    constexpr uint32_t PWinGravity = 1u << 9;
    xcb_connection_t* c = connection();
    auto cookie = xcb_get_property(c, 0, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18);
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
    uint32_t g = XCB_GRAVITY_NORTH_WEST;
    if (r && xcb_get_property_value_length(r) == 18 * 4) {
        const auto* hints = static_cast<const uint32_t*>(xcb_get_property_value(r));
        if (hints[0] & PWinGravity)
            g = hints[17];
    }
    free(r);
    return g;
}

// A native event as the property change it is, or null.
const xcb_property_notify_event_t* propertyChange(const QByteArray& type, void* message)
{
    if (type != "xcb_generic_event_t")
        return nullptr;
    auto* ev = static_cast<const xcb_generic_event_t*>(message);
    return kind(ev) == XCB_PROPERTY_NOTIFY ? reinterpret_cast<const xcb_property_notify_event_t*>(ev) : nullptr;
}

// The root's children from the bottom of the stack to its top.
QList<Window> stackingOrder()
{
    xcb_connection_t* c = connection();
    QList<Window> order;
    if (xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, root()), nullptr)) {
        const Window* children = xcb_query_tree_children(r);
        order = QList<Window>(children, children + xcb_query_tree_children_length(r));
        free(r);
    }
    return order;
}

bool isMapped(Window w)
{
    xcb_connection_t* c = connection();
    auto r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool mapped = r && r->map_state != XCB_MAP_STATE_UNMAPPED;
    free(r);
    return mapped;
}

class StackingWatch : public QAbstractNativeEventFilter {
public:
    QList<QPointer<QWidget>> above;     // kept above everything
    QList<QPointer<QWidget>> ordinary;  // stack like managed windows: the active one covers them

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* ev = static_cast<const xcb_generic_event_t*>(message);
        switch (kind(ev)) {
        case XCB_PROPERTY_NOTIFY: {
            auto* pn = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
            if (pn->window != root())
                break;
            // Either is the manager raising a window (openbox writes the stacking list again at
            // each raise, also of the window already on top).
            if (pn->atom == atom("_NET_ACTIVE_WINDOW") || pn->atom == atom("_NET_CLIENT_LIST_STACKING"))
                restacked(true, XCB_WINDOW_NONE);
            break;
        }
        // The root's own restacking: a manager that raises a frame it has made override-redirect
        // (fluxbox, i3) changes neither the active window nor the managed windows' stacking.
        case XCB_CONFIGURE_NOTIFY: {
            auto* cn = reinterpret_cast<const xcb_configure_notify_event_t*>(ev);
            if (cn->event != root())
                break;
            // A window only moved or resized since the last restacking of any window keeps the
            // sibling it lies on (a games column's slide moves its frame every 10 ms); any other
            // change may be a restacking, after which what was seen before no longer holds.
            const auto known = m_lyingOn.constFind(cn->window);
            if (known != m_lyingOn.cend() && *known == cn->above_sibling)
                break;
            m_lyingOn.clear();
            m_lyingOn.insert(cn->window, cn->above_sibling);
            if (!isOurs(cn->window))
                restacked(false, cn->window);
            break;
        }
        case XCB_CREATE_NOTIFY:
        case XCB_DESTROY_NOTIFY:
        case XCB_REPARENT_NOTIFY:
            m_lyingOn.clear();
            break;
        // A pager, a taskbar or a user's tool asking the manager to activate a window: seen here
        // too, since the request goes to the root's substructure. A manager that has the window
        // for active already (icewm, after a press on the panel) changes nothing that the other
        // events would tell.
        case XCB_CLIENT_MESSAGE: {
            auto* cm = reinterpret_cast<const xcb_client_message_event_t*>(ev);
            if (cm->type == atom("_NET_ACTIVE_WINDOW") && !isOurs(cm->window))
                activationAsked(cm->window);
            break;
        }
        case XCB_MAP_NOTIFY: {
            auto* mn = reinterpret_cast<const xcb_map_notify_event_t*>(ev);
            if (mn->event == root() && !isOurs(mn->window))
                restacked(false, XCB_WINDOW_NONE);
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    // An ordinary window pressed since the active window last changed or was restacked: it stays
    // above that window, as a framed window that the manager raises on a press.
    Window m_pressed = XCB_WINDOW_NONE;
    // The sibling each of the root's other children was last seen lying on.
    QHash<Window, Window> m_lyingOn;

    bool isOurs(Window w) const
    {
        for (const auto* list : {&above, &ordinary}) {
            for (const auto& ours : *list) {
                if (ours && ours->testAttribute(Qt::WA_WState_Created) && Window(ours->winId()) == w)
                    return true;
            }
        }
        return false;
    }

    void restacked(bool raisedByManager, Window configured)
    {
        const auto shown = [](const QPointer<QWidget>& w) { return w && w->isVisible(); };
        if (std::none_of(above.cbegin(), above.cend(), shown) && std::none_of(ordinary.cbegin(), ordinary.cend(), shown)) {
            if (raisedByManager)
                m_pressed = XCB_WINDOW_NONE;
            return;
        }
        const QList<Window> order = stackingOrder();
        // Only where some other window lies above it: raising one already on top would restack
        // nothing, and each raise comes back here as the root's restacking.
        for (const auto& w : above) {
            if (!w || !w->isVisible())
                continue;
            const int at = order.indexOf(Window(w->winId()));
            for (int i = at + 1; at >= 0 && i < order.size(); ++i) {
                if (!isOurs(order[i]) && isMapped(order[i])) {
                    w->raise();
                    break;
                }
            }
        }
        if (ordinary.isEmpty())
            return;
        const Window frame = topLevelOf(activeWindow());
        // A window activated or raised, or the active one moved or restacked again: it covers a
        // window pressed before.
        if (raisedByManager || (configured != XCB_WINDOW_NONE && configured == frame))
            m_pressed = XCB_WINDOW_NONE;
        lowerBelow(frame, order);
    }

    // Each ordinary window lies below the active window's frame, unless pressed since: the
    // manager restacks its own frames among themselves, and where it keeps them below a window
    // of its own at the top (openbox), a raised frame would go below one lying above that.
    void lowerBelow(Window frame, const QList<Window>& order)
    {
        const int frameAt = order.indexOf(frame);
        if (frame == XCB_WINDOW_NONE || frameAt < 0)
            return;
        for (const auto& w : ordinary) {
            if (!w || !w->isVisible() || Window(w->winId()) == frame || Window(w->winId()) == m_pressed)
                continue;
            if (order.indexOf(Window(w->winId())) < frameAt)
                continue;
            const uint32_t values[] = {frame, XCB_STACK_MODE_BELOW};
            xcb_configure_window(connection(), Window(w->winId()), XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        }
        xcb_flush(connection());
    }

    void activationAsked(Window client)
    {
        if (ordinary.isEmpty())
            return;
        m_pressed = XCB_WINDOW_NONE;
        lowerBelow(topLevelOf(client), stackingOrder());
    }

public:
    void pressed(Window window)
    {
        for (const auto& w : ordinary) {
            if (w && w->isVisible() && Window(w->winId()) == window) {
                m_pressed = window;
                w->raise();
            }
        }
    }
};

// Created by the first trackStacking() call that finds a connection.
StackingWatch* watch = nullptr;

// Passes on changes of a window's frame size, but only for windows that belong to a widget of this
// process; QWidget::find() gives null for the rest.
class FrameWatch : public QAbstractNativeEventFilter {
public:
    explicit FrameWatch(std::function<void(QWidget*)> changed) : m_changed(std::move(changed)) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        auto* pn = propertyChange(type, message);
        if (!pn || pn->atom != atom("_NET_FRAME_EXTENTS"))
            return false;
        // Filters see the event before Qt does: tell once Qt has taken the new frame in.
        QPointer<QWidget> w = QWidget::find(WId(pn->window));
        // The widget is also the timer's context, so the callback is dropped if the widget is
        // destroyed before the event loop gets to it.
        if (w)
            QTimer::singleShot(0, w, [this, w] { m_changed(w); });
        return false;
    }

private:
    std::function<void(QWidget*)> m_changed;
};

xcb_atom_t traySelection()
{
    return atom(QByteArray("_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber())).constData());
}

void setXEmbedInfo(Window icon, uint32_t flags)
{
    const uint32_t info[] = {XEmbedVersion, flags};
    const xcb_atom_t a = atom("_XEMBED_INFO");
    xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, icon, a, a, 32, 2, info);
}

} // namespace

bool serverAnswers(const QByteArray& display)
{
    // xcb takes an empty name to mean $DISPLAY, which would test a different server from the one
    // asked about.
    if (display.isEmpty())
        return false;
    // Opens a connection of its own, so this works before Qt has one. xcb_connect() returns an
    // object even on failure, and that has to be disconnected as well.
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    const bool answers = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return answers;
}

// The connection belongs to Qt and must not be closed by callers. On other platforms the result is
// null.
xcb_connection_t* connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x ? x->connection() : nullptr;
}

bool available() { return connection() != nullptr; }

// Blocks for a round trip on the first use of a name, which matters little in event filters
// because later events hit the cache. Failures are not stored and are tried again next time.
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

namespace {

// The screen DISPLAY names, the one Qt shows on.
const xcb_screen_t* screen()
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection()));
    for (int n = screenNumber(); n > 0 && it.rem > 1; --n)
        xcb_screen_next(&it);
    return it.data;
}

} // namespace

Window root() { return screen()->root; }

namespace {

// The root window's visual, when it is 24-bit true colour with the usual masks: a pixel value is
// then its colour itself.
bool trueColour24()
{
    static const bool yes = [] {
        const xcb_screen_t* s = screen();
        for (auto d = xcb_screen_allowed_depths_iterator(s); d.rem; xcb_depth_next(&d)) {
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id == s->root_visual)
                    return d.data->depth == 24 && v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR
                        && v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
            }
        }
        return false;
    }();
    return yes;
}

} // namespace

bool fillRects(QWidget* w, const Fill* fills, int count, int scale)
{
    // A window with an alpha channel has a visual of its own, not the root window's.
    QWindow* handle = w->windowHandle();
    if (!available() || scale < 1 || !trueColour24() || !handle || handle->surfaceType() != QSurface::RasterSurface
        || handle->format().hasAlpha())
        return false;
    // One graphics context for the program's windows, all of the root window's depth.
    static const xcb_gcontext_t gc = [] {
        const xcb_gcontext_t id = xcb_generate_id(connection());
        const uint32_t noExposures = 0;
        xcb_create_gc(connection(), id, root(), XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        return id;
    }();
    xcb_connection_t* c = connection();
    const auto window = static_cast<Window>(w->winId());
    std::vector<xcb_rectangle_t> rects;
    for (int i = 0; i < count;) {
        const uint32_t rgb = fills[i].rgb;
        rects.clear();
        for (; i < count && fills[i].rgb == rgb; ++i) {
            const Fill& f = fills[i];
            rects.push_back({int16_t(f.x * scale), int16_t(f.y * scale), uint16_t(f.width * scale), uint16_t(f.height * scale)});
        }
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &rgb);
        xcb_poly_fill_rectangle(c, window, gc, uint32_t(rects.size()), rects.data());
    }
    return true;
}

void withoutExposures(QWidget* w, const std::function<void()>& change)
{
    QWindow* handle = w->windowHandle();
    if (!available() || !handle || !handle->handle()) {
        change();
        return;
    }
    xcb_connection_t* c = connection();
    const auto window = static_cast<Window>(w->winId());
    // Qt sets a window's event mask when it makes the window and keeps it; a window made again
    // has a new id.
    static QHash<Window, uint32_t> masks;
    auto known = masks.find(window);
    if (known == masks.end()) {
        uint32_t read = 0;
        if (!eventMask(window, &read)) {
            change();
            return;
        }
        known = masks.insert(window, read);
    }
    const uint32_t events = *known;
    if (!(events & XCB_EVENT_MASK_EXPOSURE)) {
        change();
        return;
    }
    // Nothing waits: the requests go out together with the pass's painting, which follows them.
    const uint32_t held = events & ~uint32_t(XCB_EVENT_MASK_EXPOSURE);
    xcb_grab_server(c);
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &held);
    change();
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &events);
    xcb_ungrab_server(c);
}

void selectRootEvents(uint32_t events)
{
    selectMore(root(), events);
    xcb_flush(connection());
}

bool keyDown(uint32_t keycode)
{
    if (!available() || keycode > 255)
        return false;
    xcb_connection_t* c = connection();
    xcb_query_keymap_reply_t* r = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    if (!r)
        return false;
    const bool down = r->keys[keycode / 8] & (1u << (keycode % 8));
    free(r);
    return down;
}

// Meant to run before the window is mapped, while the client may still write the state property
// itself, so the manager can find the hints when it first takes the window in. Appending keeps
// states already set there.
void prepareShow(QWidget* w)
{
    xcb_connection_t* c = connection();
    if (!c || bypassesManager(w))
        return;
    const xcb_atom_t skip[] = {atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(c, XCB_PROP_MODE_APPEND, Window(w->winId()), atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, skip);
}

void afterShow(QWidget* w)
{
    xcb_connection_t* c = connection();
    if (!c || bypassesManager(w))
        return;
    // Asks again by message, since a mapped window's state is in the manager's hands.
    sendState(Window(w->winId()), true, atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER"));
    xcb_flush(c);
}

bool framePlace(QWidget* w, Frame* frame)
{
    xcb_connection_t* c = connection();
    if (!c || bypassesManager(w) || !w->testAttribute(Qt::WA_WState_Created))
        return false;
    const Window client = Window(w->winId());
    auto attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, client), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    if (!viewable)
        return false;
    auto at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, client, root(), 0, 0), nullptr);
    auto size = xcb_get_geometry_reply(c, xcb_get_geometry(c, client), nullptr);
    const bool known = at && size;
    if (known) {
        uint32_t extents[4];
        frame->announced = frameExtents(client, extents);
        frame->x = at->dst_x - int(extents[0]);
        frame->y = at->dst_y - int(extents[2]);
        frame->width = size->width + int(extents[0] + extents[1]);
        frame->height = size->height + int(extents[2] + extents[3]);
    }
    free(at);
    free(size);
    return known;
}

void moveFrame(QWidget* w, int x, int y)
{
    xcb_connection_t* c = connection();
    if (!c || bypassesManager(w))
        return;
    const Window client = Window(w->winId());
    // The manager reads a client's move by its gravity: the client's own corner for static
    // gravity (as Qt asks), the frame's corner for the others (ICCCM 4.1.2.3, 4.1.5).
    if (gravity(client) == XCB_GRAVITY_STATIC) {
        uint32_t extents[4];
        frameExtents(client, extents);
        x += int(extents[0]);
        y += int(extents[2]);
    }
    const uint32_t values[] = {uint32_t(x), uint32_t(y)};
    xcb_configure_window(c, client, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(c);
}

void setKeepAbove(QWidget* w, bool above)
{
    xcb_connection_t* c = connection();
    if (!c || !w->isVisible())
        return;
    if (!bypassesManager(w)) {
        sendState(Window(w->winId()), above, atom("_NET_WM_STATE_ABOVE"), XCB_ATOM_NONE);
    } else {
        // No manager answers the state message for a window that bypasses it (Qt sends only
        // that once a window is mapped): the window's own state says what it is.
        const Window window = Window(w->winId());
        const xcb_atom_t aboveAtoms[] = {atom("_NET_WM_STATE_ABOVE"), atom("_NET_WM_STATE_STAYS_ON_TOP")};
        auto cookie = xcb_get_property(c, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64);
        QList<xcb_atom_t> state;
        if (xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr)) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
            for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) {
                if (atoms[i] != aboveAtoms[0] && atoms[i] != aboveAtoms[1])
                    state.append(atoms[i]);
            }
            free(r);
        }
        if (above)
            state.append(aboveAtoms[0]);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                            uint32_t(state.size()), state.constData());
    }
    xcb_flush(c);
}

void trackStacking(QWidget* w, bool keepAbove)
{
    if (!connection())
        return;
    if (!watch) {
        watch = new StackingWatch;
        selectRootEvents(XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
        QCoreApplication::instance()->installNativeEventFilter(watch);
    }
    for (auto* list : {&watch->above, &watch->ordinary}) {
        list->removeAll(QPointer<QWidget>(w));
        list->removeAll(QPointer<QWidget>());
    }
    (keepAbove ? watch->above : watch->ordinary).append(w);
}

void pressed(QWidget* w)
{
    if (watch && connection() && w->testAttribute(Qt::WA_WState_Created))
        watch->pressed(Window(w->winId()));
}

void watchFrameExtents(std::function<void(QWidget* window)> changed)
{
    static FrameWatch* frames = nullptr;
    // The first callback given on X11 stays for good; later calls return without using theirs.
    if (!connection() || frames)
        return;
    frames = new FrameWatch(std::move(changed));
    QCoreApplication::instance()->installNativeEventFilter(frames);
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
    // An owner that cannot be watched counts as no tray, because its end would go unnoticed.
    if (owner != XCB_WINDOW_NONE && !selectMore(owner, XCB_EVENT_MASK_STRUCTURE_NOTIFY))
        owner = XCB_WINDOW_NONE;
    xcb_ungrab_server(c);
    // Sends the ungrab right away, as other clients are held up until the server gets it.
    xcb_flush(c);
    return owner;
}

void requestDock(Window tray, Window icon)
{
    xcb_connection_t* c = connection();
    // Set ahead of the dock request with the mapped flag clear; setMapped() raises the flag after
    // the window is shown.
    setXEmbedInfo(icon, 0);
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = tray;
    ev.type = atom("_NET_SYSTEM_TRAY_OPCODE");
    ev.data.data32[0] = XCB_CURRENT_TIME;
    ev.data.data32[1] = SystemTrayRequestDock;
    ev.data.data32[2] = icon;
    // With an empty event mask the server delivers the message to the client that created the tray
    // window.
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
    // Not flushed here; requestDock(), called next when docking, sends it along.
    xcb_change_window_attributes(connection(), icon, XCB_CW_BACK_PIXMAP, &value);
}

void clearArea(Window icon) { xcb_clear_area(connection(), 0, icon, 0, 0, 0, 0); }

bool isTrayAnnounced(const xcb_generic_event_t* ev, Window* tray)
{
    if (kind(ev) != XCB_CLIENT_MESSAGE)
        return false;
    auto* cm = reinterpret_cast<const xcb_client_message_event_t*>(ev);
    // A screen's tray has its own selection, _NET_SYSTEM_TRAY_S0 for screen 0, so a tray starting
    // on another screen is ignored.
    if (cm->format != 32 || cm->type != atom("MANAGER") || cm->data.data32[1] != traySelection())
        return false;
    *tray = cm->data.data32[2];
    return true;
}

bool isDestroyed(const xcb_generic_event_t* ev, Window window)
{
    // The test for XCB_WINDOW_NONE lets a caller pass its tray handle even while it has no tray.
    return window != XCB_WINDOW_NONE && kind(ev) == XCB_DESTROY_NOTIFY
        && reinterpret_cast<const xcb_destroy_notify_event_t*>(ev)->window == window;
}

bool isReparented(const xcb_generic_event_t* ev, Window window, bool* toRoot)
{
    if (window == XCB_WINDOW_NONE || kind(ev) != XCB_REPARENT_NOTIFY)
        return false;
    auto* rn = reinterpret_cast<const xcb_reparent_notify_event_t*>(ev);
    // Other windows' moves are ignored, and toRoot is written only when the result is true.
    if (rn->window != window)
        return false;
    *toRoot = rn->parent == root();
    return true;
}

} // namespace sys::x11
