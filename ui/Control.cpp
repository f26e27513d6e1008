#include "ui/Control.h"

namespace ui {

namespace {

const char* const controlProperty = "vornControl";

} // namespace

void TControl::init(QWidget* w, TWinControl* parent)
{
    m_widget = w;
    w->setProperty(controlProperty, QVariant::fromValue(static_cast<void*>(this)));
    if (parent) {
        w->setParent(parent->clientWidget());
        w->setVisible(true);
        // Events a control does not use must not fall through to the window beneath it.
        w->setAttribute(Qt::WA_NoMousePropagation);
    }
}

TControl* TControl::of(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        if (void* c = w->property(controlProperty).value<void*>())
            return static_cast<TControl*>(c);
    }
    return nullptr;
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    noteRead(this);
    width = qMax(0, width);
    height = qMax(0, height);
    const QRect r(left, top, width, height);
    if (m_widget->geometry() == r)
        return;
    noteChange(this, "a control's bounds");
    m_widget->setGeometry(r);
}

void TControl::setVisible(bool v)
{
    noteRead(this);
    if (m_visible == v)
        return;
    noteChange(this, "a control's visibility");
    m_visible = v;
    m_widget->setVisible(v);
}

void TControl::setEnabled(bool v)
{
    noteRead(this);
    if (m_widget->isEnabled() == v)
        return;
    noteChange(this, "a control's switch");
    m_widget->setEnabled(v);
}

} // namespace ui
