#pragma once

#include <cstdint>
#include <functional>
#include <xcb/xcb.h>

class QByteArray;
class QWidget;

// Everything the program says to the X server itself, on Qt's own xcb connection: the
// window-manager hints of the layer's windows and the system-tray protocol. Off X11 (the
// offscreen platform) connection() is null; the window hints then do nothing, and the tray
// calls must not be made.
namespace sys::x11 {

using Window = uint32_t;

// Whether an X server answers at this display name (empty: none), on a connection of its own
// that is closed again: asked before Qt starts, which aborts the program when it cannot connect.
bool serverAnswers(const QByteArray& display);

xcb_connection_t* connection();
bool available();
// Interned once per name.
xcb_atom_t atom(const char* name);
// The root window of the screen DISPLAY names (":0.1" is screen 1), the one Qt shows on.
Window root();
// Adds events to those Qt already takes from the root window, never replacing them.
void selectRootEvents(uint32_t events);
// Whether the X server has this key (an X keycode) down now; false without a server.
bool keyDown(uint32_t keycode);

// Called around QWidget::show: the skip-taskbar state is lost at every unmap, so it is set
// again on each show, as a property before mapping and as a request once mapped.
void prepareShow(QWidget* w);
void afterShow(QWidget* w);
void setKeepAbove(QWidget* w, bool above);
// Fills rectangles of a shown window's own surface on the server in solid colours (0xRRGGBB),
// the rectangles in the window's pixels, scale times the layer's. Nothing waits: the requests go
// out with the next ones that Qt sends, and a round trip (a grab of the screen) finds them done.
// False where the screen is not 24-bit true colour, or the scale not whole; the caller then
// puts the pixels out itself.
struct Fill {
    int x, y, width, height;
    uint32_t rgb;
};
bool fillRects(QWidget* w, const Fill* fills, int count, int scale);
// Runs change, a request Qt makes of a shown window (its new shape), with the exposures the
// server would send for what it newly shows held back: for a change whose every newly shown
// pixel the caller paints in the same pass, where each exposure would cost the program a
// wake-up and a repaint of what is painted already. The window's event mask is asked of the
// server once per window (a round trip) and put back right after the change, the server held
// meanwhile, so that no exposure another program causes is lost. Off X11 it only runs change.
void withoutExposures(QWidget* w, const std::function<void()>& change);
// Where the window manager has put the outer frame of a managed window, asked of the X server
// itself; false while the window is not mapped.
struct Frame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool announced = false;  // the manager has announced the frame's extents
};
bool framePlace(QWidget* w, Frame* frame);
// Asks the window manager to put the outer frame of a managed window at x, y.
void moveFrame(QWidget* w, int x, int y);
// Windows that bypass the window manager are stacked by nobody else: the stay-on-top ones are
// raised again whenever the stacking of managed windows changes, and the others go below a
// window that becomes active, as the manager would do with them.
void trackStacking(QWidget* w, bool keepAbove);
// A press on such a window: an ordinary one comes above the others, as a manager raises a framed
// window that is pressed, and stays there until another window is activated or raised.
void pressed(QWidget* window);
// Calls changed with the window whose frame the window manager has changed (its
// _NET_FRAME_EXTENTS), once Qt knows the new frame. Off X11 it does nothing.
void watchFrameExtents(std::function<void(QWidget* window)> changed);

// The window that owns _NET_SYSTEM_TRAY_S<screen>, watched for its end; 0 when there is none.
Window findTray();
// Marks the window as an XEmbed client that waits to be mapped, and asks the tray to dock it.
void requestDock(Window tray, Window icon);
// Tells the tray that the docked window is now mapped.
void setMapped(Window icon);
// Lets the tray's own background show through the window wherever it is not painted.
void useParentBackground(Window icon);
void clearArea(Window icon);

// What the root-window and tray events mean to the tray icon; false for any other event.
bool isTrayAnnounced(const xcb_generic_event_t* ev, Window* tray);
bool isDestroyed(const xcb_generic_event_t* ev, Window window);
bool isReparented(const xcb_generic_event_t* ev, Window window, bool* toRoot);

} // namespace sys::x11
