#include "ui/Control.h"

#include <QHash>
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

int constructions = 0;
// Controls of the windows under construction waiting for settle(), in the order they asked.
std::vector<TControl*> unsettled;

} // namespace

TControl::~TControl()
{
    if (m_unsettled)
        unsettled.erase(std::find(unsettled.begin(), unsettled.end(), this));
    // The widget may be gone already (a window deletes its widgets before its controls); only
    // its address is used.
    const auto it = controls().constFind(m_widget);
    if (it != controls().cend() && it.value() == this)
        controls().erase(it);
}

TControl::Construction::Construction() { ++constructions; }

TControl::Construction::~Construction()
{
    // A window whose construction failed settles nothing: its controls are gone or going.
    if (--constructions == 0) {
        for (TControl* c : unsettled)
            c->m_unsettled = false;
        unsettled.clear();
    }
}

void TControl::Construction::finish()
{
    if (constructions != 1)
        return;  // an enclosing window finishes them all
    // Settling resizes only the control itself, so the list cannot grow on the way.
    const std::vector<TControl*> pending = std::move(unsettled);
    unsettled.clear();
    for (TControl* c : pending) {
        c->m_unsettled = false;
        c->settle();
    }
}

void TControl::settleWhenBuilt()
{
    if (constructions == 0) {
        settle();
    } else if (!m_unsettled) {
        m_unsettled = true;
        unsettled.push_back(this);
    }
}

void TControl::settleNow() const
{
    if (!m_unsettled)
        return;
    auto* self = const_cast<TControl*>(this);
    self->m_unsettled = false;
    unsettled.erase(std::find(unsettled.begin(), unsettled.end(), self));
    self->settle();
}

QWidget* TControl::host(TWinControl* parent) { return parent ? parent->clientWidget() : nullptr; }

void TControl::init(QWidget* w, TWinControl* parent)
{
    m_widget = w;
    controls().insert(w, this);
    if (parent) {
        if (w->parentWidget() != parent->clientWidget())
            w->setParent(parent->clientWidget());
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
    settleNow();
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
