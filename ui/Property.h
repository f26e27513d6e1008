#pragma once

#include "ui/Sleep.h"

#include <QObject>

namespace ui {

// The one way a property of the layer is written and read, so that no setter or getter can
// forget its note (ui/Sleep.h). A setter is its early return and its one Qt call:
//
//     if (!assign(this, m_color, c, "a check box's colour"))
//         return;
//     widget()->update();

// Notes owner's read; when value differs from current, notes the change (what names it for the
// check mode's report) and returns true: the caller then makes it, for a value the widget keeps.
template <class T, class U>
bool changing(const void* owner, const T& current, const U& value, const char* what)
{
    noteRead(owner);
    if (current == value)
        return false;
    noteChange(owner, what);
    return true;
}

// The same for a value kept in field, which it stores.
template <class T, class U>
bool assign(const void* owner, T& field, const U& value, const char* what)
{
    if (!changing(owner, field, value, what))
        return false;
    field = value;
    return true;
}

// A getter: notes owner's read and gives value.
template <class T>
const T& read(const void* owner, const T& value)
{
    noteRead(owner);
    return value;
}

// A change the user makes in the widget itself (typing, an input method, a click), which no
// setter sees: each of widget's signal notes it as owner's.
template <class Widget, class Signal>
void trackChanges(Widget* widget, Signal signal, const void* owner, const char* what)
{
    QObject::connect(widget, signal, [owner, what] { noteChange(owner, what); });
}

} // namespace ui
