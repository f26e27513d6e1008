#include "ui/Control.h"

#include "ui/Application.h"

#include <QMouseEvent>

namespace ui {

void TControl::init(QWidget* w, TWinControl* parent)
{
    m_widget = w;
    if (parent) {
        w->setParent(parent->clientWidget());
        w->setVisible(true);
        // Events a control does not use must not fall through to the window beneath it.
        w->setAttribute(Qt::WA_NoMousePropagation);
    }
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    width = qMax(0, width);
    height = qMax(0, height);
    const QRect r(left, top, width, height);
    if (m_widget->geometry() != r)
        m_widget->setGeometry(r);
}

void TControl::setVisible(bool v)
{
    if (m_visible == v)
        return;
    m_visible = v;
    m_widget->setVisible(v);
}

void TControl::setEnabled(bool v)
{
    if (m_widget->isEnabled() != v)
        m_widget->setEnabled(v);
}

TMouseButton toMouseButton(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton:
        return TMouseButton::mbRight;
    case Qt::MiddleButton:
        return TMouseButton::mbMiddle;
    default:
        return TMouseButton::mbLeft;
    }
}

TShiftState toShiftState(QMouseEvent* e, bool dbl)
{
    TShiftState s;
    s.shift = e->modifiers() & Qt::ShiftModifier;
    s.ctrl = e->modifiers() & Qt::ControlModifier;
    s.alt = e->modifiers() & Qt::AltModifier;
    s.left = e->buttons() & Qt::LeftButton;
    s.right = e->buttons() & Qt::RightButton;
    s.middle = e->buttons() & Qt::MiddleButton;
    s.dbl = dbl;
    return s;
}

void TControl::mousePressed(QMouseEvent* e)
{
    e->accept();
    if (e->button() == Qt::LeftButton)
        m_clickPending = true;
    const QPoint p = e->position().toPoint();
    fire(OnMouseDown, this, toMouseButton(e->button()), toShiftState(e), p.x(), p.y());
}

void TControl::mouseReleased(QMouseEvent* e)
{
    e->accept();
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::LeftButton && m_clickPending) {
        m_clickPending = false;
        if (m_widget->rect().contains(p))
            fire(OnClick, this);
    }
    fire(OnMouseUp, this, toMouseButton(e->button()), toShiftState(e), p.x(), p.y());
}

void TControl::mouseMoved(QMouseEvent* e)
{
    e->accept();
    const QPoint p = e->position().toPoint();
    fire(OnMouseMove, this, toShiftState(e), p.x(), p.y());
}

void TControl::mouseDoubleClicked(QMouseEvent* e)
{
    e->accept();
    // The second press of a double-click is not a click of its own.
    m_clickPending = false;
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::LeftButton)
        fire(OnDblClick, this);
    fire(OnMouseDown, this, toMouseButton(e->button()), toShiftState(e, true), p.x(), p.y());
}

} // namespace ui
