#pragma once

#include "ui/Types.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class QMouseEvent;

namespace ui {

// Qt grabs the pointer for the pressed widget on every press, until the last button is up. The
// platform captures it only on a left press; after a right or middle press, moves and releases
// go to whatever lies under the pointer. This filter sees every mouse event bound for a widget
// in one of the layer's windows before that widget does, and hands it to the control the
// platform would give it. Controls that Qt handles itself (buttons, edits, lists) keep what Qt
// gives them, so their own presses, drags and clicks work as Qt made them.
class PointerRouting : public QObject {
public:
    // Once, for the first control that takes the mouse itself.
    static void install();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    using QObject::QObject;

    QPointer<QWidget> m_capture;  // the widget a left press went to, until the left button is up
};

// A mouse event's button and keys as the layer's events give them.
TMouseButton toMouseButton(Qt::MouseButton b);
TShiftState toShiftState(const QMouseEvent& e, bool dbl);

} // namespace ui
