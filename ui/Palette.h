#pragma once

#include "ui/Types.h"

#include <QPalette>
#include <QWidget>

namespace ui {

// Gives the widget its colour for role; a widget that has it already keeps its palette (a
// palette of its own would be set and spread to its children for nothing).
inline void setPaletteColor(QWidget* w, QPalette::ColorRole role, TColor c)
{
    QPalette pal = w->palette();
    if (pal.color(role) == toQColor(c))
        return;
    pal.setColor(role, toQColor(c));
    w->setPalette(pal);
}

} // namespace ui
