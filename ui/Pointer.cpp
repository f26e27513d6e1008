#include "ui/Application.h"
#include "ui/Control.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

namespace ui {

namespace {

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

} // namespace

// Qt grabs the pointer for the pressed widget on every press, until the last button is up. The
// platform captures it only on a left press; after a right or middle press, moves and releases
// go to whatever lies under the pointer. This filter sees every mouse event bound for a widget
// in one of the layer's windows before that widget does, and hands it to the control the
// platform would give it. Controls that Qt handles itself (buttons, edits, lists) keep what Qt
// gives them, so their own presses, drags and clicks work as Qt made them.
class PointerRouting : public QObject {
public:
    static void install()
    {
        static QPointer<PointerRouting> routing;
        if (routing || !qApp)
            return;
        routing = new PointerRouting(qApp);
        qApp->installEventFilter(routing);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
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

private:
    using QObject::QObject;

    QPointer<QWidget> m_capture;  // the widget a left press went to, until the left button is up
};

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
