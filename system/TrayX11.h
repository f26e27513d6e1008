#pragma once

#include <cstdint>
#include <xcb/xcb.h>

// The X11 calls of the system-tray protocol, on Qt's own xcb connection. Off X11 (the offscreen
// platform) connection() is null and nothing here may be called.
namespace sys::xtray {

using Window = uint32_t;

xcb_connection_t* connection();
Window root();

// The window that owns _NET_SYSTEM_TRAY_S<screen>, watched for its end; 0 when there is none.
Window findTray();
// Adds structure and property events of the root window to those Qt already takes from it.
void watchRoot();

// Marks the window as an XEmbed client that waits to be mapped, and asks the tray to dock it.
void requestDock(Window tray, Window icon);
// Tells the tray that the docked window is now mapped.
void setMapped(Window icon);
// Lets the tray's own background show through the window wherever it is not painted.
void useParentBackground(Window icon);
void clearArea(Window icon);

// What the root-window and tray events mean to us; each returns false for any other event.
bool isTrayAnnounced(const xcb_generic_event_t* ev, Window* tray);
bool isDestroyed(const xcb_generic_event_t* ev, Window window);
bool isReparented(const xcb_generic_event_t* ev, Window window, bool* toRoot);
bool isStackingChange(const xcb_generic_event_t* ev);

} // namespace sys::xtray
