#include "ui/Watch.h"

#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/State.h"
#include "system/X11.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace ui {

namespace {

// Sees every event before its receiver does. The state of a control that input changes is
// noted by the control's own change signals; this covers what has none: a window moved,
// resized, shown or hidden by the window manager, and the input itself.
class ChangeWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            if (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
                changed(o, "a window's place or showing");
            break;
        case QEvent::MouseButtonPress:
            if (o->isWidgetType())
                sys::x11::pressed(static_cast<QWidget*>(o)->window());
            [[fallthrough]];
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::InputMethod:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            if (o->isWidgetType())
                changed(o, "input");
            break;
        default:
            break;
        }
        return false;
    }

private:
    static void changed(QObject* o, const char* what)
    {
        if (TControl* c = TControl::of(static_cast<QWidget*>(o)))
            noteChange(c, what);
    }
};

void watchScreen(QScreen* s, QObject* context)
{
    QObject::connect(s, &QScreen::geometryChanged, context, [] { noteChange(Screen, "the screen's size"); });
}

} // namespace

void watchOutsideChanges()
{
    static QPointer<ChangeWatch> watch;
    if (watch || !qApp)
        return;
    watch = new ChangeWatch(qApp);
    qApp->installEventFilter(watch);
    for (QScreen* s : QGuiApplication::screens())
        watchScreen(s, watch);
    QObject::connect(qApp, &QGuiApplication::screenAdded, watch, [](QScreen* s) { watchScreen(s, watch); });
    QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, watch, [] { noteChange(Screen, "the screen's size"); });
    // The window manager changes a frame without moving or resizing the window inside it; a
    // framed window's outer size changes all the same.
    sys::x11::watchFrameExtents([](QWidget* w) {
        if (TControl* c = TControl::of(w))
            noteChange(c, "a window's frame");
    });
}

} // namespace ui
