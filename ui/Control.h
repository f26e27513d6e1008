#pragma once

#include "ui/Construction.h"
#include "ui/State.h"
#include "ui/Types.h"

#include <QRegion>
#include <QWidget>

class QMouseEvent;
class QPoint;

namespace ui {

class TWinControl;

// A control is a thin wrapper over one Qt widget. Positions are relative to its parent's client
// area; a setter given the current value does nothing.
class TControl : public TObject {
public:
    ~TControl() override;

    QWidget* widget() const { return m_widget; }
    // The control whose widget is w or holds it; null for a widget of no control.
    static TControl* of(const QWidget* w);
    // The part of the control, in its own pixels, that its painting covers opaquely whatever
    // lies beneath (an opaque picture): a window painting a control below need not paint this
    // one again there.
    virtual QRegion opaqueArea() const { return {}; }

    int Left() const { return read(this, m_widget->x()); }
    int Top() const { return read(this, m_widget->y()); }
    int Width() const { noteRead(this); settleNow(); return m_widget->width(); }
    int Height() const { noteRead(this); settleNow(); return m_widget->height(); }
    void setLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void setTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void setWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
    void setHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
    void SetBounds(int left, int top, int width, int height);

    bool Visible() const { return read(this, m_visible); }
    void setVisible(bool v);
    void Show() { setVisible(true); }
    void Hide() { setVisible(false); }

    bool Enabled() const { return read(this, m_widget->isEnabled()); }
    void setEnabled(bool v);

    // Pointer events follow the platform's routing. A press goes to the control under the
    // pointer. A left press captures the pointer: until the left button is released, moves and
    // releases go to the pressed control wherever the pointer is. Without a capture (a right or
    // middle press captures nothing) they go to the control under the pointer, also with no
    // button held. X and Y are in the coordinates of the control that receives the event.
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    // The put-off construction (ui/Construction.h), by the names the windows and tests know it.
    using Construction = ui::Construction;
    static void settleIn(const QWidget* window) { PutOff::settleIn(window); }

protected:
    TControl() = default;
    // The widget a control's own widget is made in. Made without one, a widget is a window for
    // a moment and keeps a window's extra data (screen, icon, frame) for the rest of the run.
    static QWidget* host(TWinControl* parent);
    void init(QWidget* w, TWinControl* parent);
    // Calls settle(true) at once outside a window's construction; otherwise settle(false) once
    // someone needs it (see Construction).
    void settleWhenBuilt();
    // Settles what settleWhenBuilt put off, now.
    void settleNow() const;
    // Noted: whether a change it makes is one (false: the state every read has given all along).
    virtual void settle(bool noted) {}
    // For controls that take the mouse themselves (pictures, labels, the form's background):
    // the layer then routes the pointer to them as the platform does (see ui/Pointer.h).
    void takeMouse();

private:
    friend class PointerRouting;
    friend class PutOff;
    // The control whose own widget is w, if it takes the mouse itself (a form's widget: its window).
    static TControl* mouseOwner(const QWidget* w);
    // A press, a release over the control after a left press is a click, the second press of
    // a double-click is a double-click. At is in the control's own coordinates.
    void mouseInput(const QMouseEvent& e, QPoint at);

    QWidget* m_widget = nullptr;
    bool m_visible = true;
    bool m_clickPending = false;
    bool m_takesMouse = false;
    PutOff m_putOff{this};  // what waits for its window to show
    void showPutOff();
};

// A control that holds others (form, group box, tab sheet).
class TWinControl : public TControl {
public:
    virtual QWidget* clientWidget() const { return widget(); }
    // The colour its labels take as their background; containers other than a window show the
    // button face.
    virtual TColor Color() const { return clBtnFace; }
    // Whether its window lets pixels of this colour through (a colour-keyed window's key).
    virtual bool isSeeThrough(TColor) const { return false; }
};

} // namespace ui
