#pragma once

#include "ui/Types.h"

#include <QWidget>

class QMouseEvent;

namespace ui {

class TWinControl;

// A control is a thin wrapper over one Qt widget. Positions are relative to its parent's client
// area; a setter given the current value does nothing.
class TControl : public TObject {
public:
    ~TControl() override = default;

    QWidget* widget() const { return m_widget; }

    int Left() const { return m_widget->x(); }
    int Top() const { return m_widget->y(); }
    int Width() const { return m_widget->width(); }
    int Height() const { return m_widget->height(); }
    void setLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void setTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void setWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
    void setHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
    void SetBounds(int left, int top, int width, int height);

    bool Visible() const { return m_visible; }
    void setVisible(bool v);
    void Show() { setVisible(true); }
    void Hide() { setVisible(false); }

    bool Enabled() const { return m_widget->isEnabled(); }
    void setEnabled(bool v);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    // Mouse routing shared by the controls that take the mouse themselves (pictures, labels and
    // the form's background): a press, a release over the control after a left press is a click,
    // the second press of a double-click is a double-click, and moves come while the pointer is
    // over the control or while a button pressed on it is held.
    void mousePressed(QMouseEvent* e);
    void mouseReleased(QMouseEvent* e);
    void mouseMoved(QMouseEvent* e);
    void mouseDoubleClicked(QMouseEvent* e);

protected:
    TControl() = default;
    void init(QWidget* w, TWinControl* parent);

private:
    QWidget* m_widget = nullptr;
    bool m_visible = true;
    bool m_clickPending = false;
};

// A control that holds others (form, group box, tab sheet).
class TWinControl : public TControl {
public:
    virtual QWidget* clientWidget() const { return widget(); }
};

TMouseButton toMouseButton(Qt::MouseButton b);
TShiftState toShiftState(QMouseEvent* e, bool dbl = false);

} // namespace ui
