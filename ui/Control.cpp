#include "ui/Control.h"

#include "ui/Application.h"
#include "ui/Pointer.h"

#include <QHash>
#include <QMouseEvent>
#include <algorithm>
#include <vector>

namespace ui {

namespace {

// Each control by its widget, for events that come from Qt's side. One table for the program:
// a named property on each widget would give every widget a block of extra object data.
// Never destroyed: a control destroyed among the program's last objects still takes itself out.
QHash<const QWidget*, TControl*>& controls()
{
    static auto* table = new QHash<const QWidget*, TControl*>;
    return *table;
}

} // namespace

TControl::~TControl()
{
    // The widget may be gone already (a window deletes its widgets before its controls); only
    // its address is used.
    const auto it = controls().constFind(m_widget);
    if (it != controls().cend() && it.value() == this)
        controls().erase(it);
}

void TControl::settleWhenBuilt()
{
    if (Construction::underWay())
        m_putOff.settleLater();
    else
        m_putOff.settleSize(true);
}

void TControl::settleNow() const { m_putOff.settleNow(); }

void TControl::showPutOff()
{
    // Unless someone has shown or hidden it since (a page control its pages), it shows now as
    // it would have when it was made.
    if (m_visible && !m_widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
        m_widget->setVisible(true);
}

QWidget* TControl::host(TWinControl* parent) { return parent ? parent->clientWidget() : nullptr; }

void TControl::init(QWidget* w, TWinControl* parent)
{
    m_widget = w;
    controls().insert(w, this);
    if (parent) {
        if (w->parentWidget() != parent->clientWidget())
            w->setParent(parent->clientWidget());
        // Showing a control before its window is built would polish it in its first font and
        // size it to fit that, both undone by the properties to come.
        if (Construction::underWay())
            m_putOff.showLater();
        else
            w->setVisible(true);
        // Events a control does not use must not fall through to the window beneath it.
        w->setAttribute(Qt::WA_NoMousePropagation);
    }
}

TControl* TControl::of(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        if (TControl* c = controls().value(w))
            return c;
    }
    return nullptr;
}

TControl* TControl::mouseOwner(const QWidget* w)
{
    TControl* c = w ? controls().value(w) : nullptr;
    return c && c->m_takesMouse ? c : nullptr;
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    noteRead(this);
    // A size still to be fitted is fitted first, as it would have been already; showing may wait,
    // since the bounds given here replace what it would fit.
    if (m_putOff.unsettled())
        m_putOff.settleSize(false);
    width = qMax(0, width);
    height = qMax(0, height);
    const QRect r(left, top, width, height);
    if (!changing(this, m_widget->geometry(), r, "a control's bounds") && !m_putOff.showPending())
        return;
    // Set even when equal while the control waits to be shown: it then keeps these bounds.
    m_widget->setGeometry(r);
}

void TControl::setVisible(bool v)
{
    if (!assign(this, m_visible, v, "a control's visibility"))
        return;
    m_widget->setVisible(v);
}

void TControl::setEnabled(bool v)
{
    if (!changing(this, m_widget->isEnabled(), v, "a control's switch"))
        return;
    m_widget->setEnabled(v);
}


void TControl::takeMouse()
{
    m_takesMouse = true;
    // Moves with no button held reach the control under the pointer.
    m_widget->setMouseTracking(true);
    PointerRouting::install();
}

void TControl::mouseInput(const QMouseEvent& e, QPoint at)
{
    const TMouseButton button = toMouseButton(e.button());
    switch (e.type()) {
    case QEvent::MouseButtonPress:
        if (e.button() == Qt::LeftButton)
            m_clickPending = true;
        fire(OnMouseDown, this, button, toShiftState(e, false), at.x(), at.y());
        break;
    case QEvent::MouseButtonDblClick:
        // The second press of a double-click is not a click of its own.
        m_clickPending = false;
        if (e.button() == Qt::LeftButton)
            fire(OnDblClick, this);
        fire(OnMouseDown, this, button, toShiftState(e, true), at.x(), at.y());
        break;
    case QEvent::MouseButtonRelease:
        if (e.button() == Qt::LeftButton && m_clickPending) {
            m_clickPending = false;
            if (m_widget->rect().contains(at))
                fire(OnClick, this);
        }
        fire(OnMouseUp, this, button, toShiftState(e, false), at.x(), at.y());
        break;
    default:
        fire(OnMouseMove, this, toShiftState(e, false), at.x(), at.y());
        break;
    }
}

} // namespace ui
