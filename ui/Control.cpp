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
// Controls waiting to be shown or to settle (see Construction), in the order they asked.
std::vector<TControl*> unsettled;

} // namespace

TControl::~TControl()
{
    if (m_queued)
        unsettled.erase(std::find(unsettled.begin(), unsettled.end(), this));
    // The widget may be gone already (a window deletes its widgets before its controls); only
    // its address is used.
    const auto it = controls().constFind(m_widget);
    if (it != controls().cend() && it.value() == this)
        controls().erase(it);
}

TControl::Construction::Construction() { ++constructions; }

// What was put off waits until the window is first shown or the control's size is asked for
// (settleIn, settleNow): a window never shown never polishes its controls or loads their faces.
// A window whose construction failed leaves nothing behind: its controls take themselves off
// the list as they go.
TControl::Construction::~Construction() { --constructions; }

void TControl::settleIn(const QWidget* window)
{
    const std::vector<TControl*> pending = unsettled;
    for (TControl* c : pending) {
        if (c->m_queued && c->m_widget->window() == window)
            c->settleNow();
    }
}

void TControl::queue()
{
    if (!m_queued) {
        m_queued = true;
        unsettled.push_back(this);
    }
}

void TControl::dequeue()
{
    if (m_queued && !m_unsettled && !m_showPending) {
        m_queued = false;
        unsettled.erase(std::find(unsettled.begin(), unsettled.end(), this));
    }
}

void TControl::settleSize(bool noted)
{
    m_unsettled = false;
    dequeue();
    settle(noted);
}

void TControl::settleWhenBuilt()
{
    if (constructions == 0) {
        settleSize(true);
    } else {
        m_unsettled = true;
        queue();
    }
}

void TControl::settleNow() const
{
    auto* self = const_cast<TControl*>(this);
    if (m_showPending)
        self->showNow();
    // Nobody has seen the control unsettled: every read settles it first. So this is no change.
    if (m_unsettled)
        self->settleSize(false);
    self->dequeue();
}

void TControl::showNow()
{
    m_showPending = false;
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
        if (constructions == 0) {
            w->setVisible(true);
        } else {
            m_showPending = true;
            queue();
        }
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
    if (m_unsettled)
        settleSize(false);
    width = qMax(0, width);
    height = qMax(0, height);
    const QRect r(left, top, width, height);
    if (m_widget->geometry() == r && !m_showPending)
        return;
    if (m_widget->geometry() != r)
        noteChange(this, "a control's bounds");
    // Set even when equal while the control waits to be shown: it then keeps these bounds.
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
