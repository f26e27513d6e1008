#pragma once

class QWidget;

// The few X11 window-manager hints the layer needs; each does nothing off X11.
namespace ui::x11 {

bool available();
// Called around QWidget::show: the skip-taskbar state is lost at every unmap, so it is set
// again on each show, as a property before mapping and as a request once mapped.
void prepareShow(QWidget* w);
void afterShow(QWidget* w);
void setKeepAbove(QWidget* w, bool above);
// Borderless windows bypass the window manager, which cannot stack them: the layer raises the
// stay-on-top ones again whenever the stacking of managed windows changes, and puts the others
// below a window that becomes active, as the manager would.
void trackStacking(QWidget* w, bool keepAbove);

} // namespace ui::x11
