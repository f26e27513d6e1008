#include "ui/Pointer.h"

#include "ui/Control.h"

#include <QApplication>
#include <QMouseEvent>

namespace ui {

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

TShiftState toShiftState(const QMouseEvent& e, bool dbl)
{
    TShiftState s;
    s.shift = e.modifiers() & Qt::ShiftModifier;
    s.ctrl = e.modifiers() & Qt::ControlModifier;
    s.alt = e.modifiers() & Qt::AltModifier;
    s.left = e.buttons() & Qt::LeftButton;
    s.right = e.buttons() & Qt::RightButton;
    s.middle = e.buttons() & Qt::MiddleButton;
    s.dbl = dbl;
    return s;
}

void PointerRouting::install()
{
    static QPointer<PointerRouting> routing;
    if (routing || !qApp)
        return;
    routing = new PointerRouting(qApp);
    qApp->installEventFilter(routing);
}

bool PointerRouting::eventFilter(QObject* o, QEvent* e)
{
    const QEvent::Type type = e->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseMove)
        return false;
    if (!o->isWidgetType())
        return false;
    auto* receiver = static_cast<QWidget*>(o);
    if (!TControl::mouseOwner(receiver->window()))
        return false;  // a dialog, a menu, the tray icon: not a window of the layer
    auto* me = static_cast<QMouseEvent*>(e);
    const bool press = type != QEvent::MouseButtonRelease && type != QEvent::MouseMove;
    const Qt::MouseButtons heldBefore = press ? me->buttons() & ~me->button()
                                        : type == QEvent::MouseButtonRelease ? me->buttons() | me->button()
                                                                             : me->buttons();
    // A capture outlives its button only when something else took the release (a modal box
    // opened by the press): it has ended all the same.
    if (!(heldBefore & Qt::LeftButton))
        m_capture = nullptr;

    const QPoint global = me->globalPosition().toPoint();
    QWidget* target = m_capture;
    if (!target) {
        // With nothing held before, Qt's receiver is the widget under the pointer; otherwise
        // it is the grab, and the platform asks what lies under the pointer now.
        const bool fresh = press ? heldBefore == Qt::NoButton : me->buttons() == Qt::NoButton && type == QEvent::MouseMove;
        target = fresh ? receiver : QApplication::widgetAt(global);
    }
    if (press && me->button() == Qt::LeftButton)
        m_capture = target;
    else if (type == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton)
        m_capture = nullptr;

    TControl* control = TControl::mouseOwner(target);
    if (!control)
        return target != receiver;  // nothing, or a control Qt handles itself and Qt's grab is elsewhere
    me->accept();
    if (target->isEnabled())
        control->mouseInput(*me, target->mapFromGlobal(global));
    return true;
}

} // namespace ui
