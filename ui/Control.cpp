#include "ui/Control.h"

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

} // namespace ui
