#pragma once

namespace ui {

// Notes the changes that reach the layer's windows from outside the program's own handlers:
// input, moves, resizes and showing by the window manager, frame changes, screen size changes.
// Installed once, by the first window.
void watchOutsideChanges();

} // namespace ui
