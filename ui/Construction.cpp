#include "ui/Construction.h"

#include "ui/Control.h"

#include <algorithm>
#include <vector>

namespace ui {

namespace {

int constructions = 0;
// Controls waiting to be shown or to settle, in the order they asked.
std::vector<const PutOff*> waiting;

} // namespace

Construction::Construction() { ++constructions; }

// What was put off waits until the window is first shown or the control's size is asked for
// (settleIn, settleNow): a window never shown never polishes its controls or loads their faces.
// A window whose construction failed leaves nothing behind: its controls take themselves off
// the list as they go.
Construction::~Construction() { --constructions; }

bool Construction::underWay() { return constructions != 0; }

PutOff::~PutOff()
{
    if (m_queued)
        waiting.erase(std::find(waiting.begin(), waiting.end(), this));
}

void PutOff::settleIn(const QWidget* window)
{
    const std::vector<const PutOff*> pending = waiting;
    for (const PutOff* p : pending) {
        if (p->m_queued && p->m_control->widget()->window() == window)
            p->settleNow();
    }
}

void PutOff::queue() const
{
    if (!m_queued) {
        m_queued = true;
        waiting.push_back(this);
    }
}

void PutOff::dequeue() const
{
    if (m_queued && !m_unsettled && !m_showPending) {
        m_queued = false;
        waiting.erase(std::find(waiting.begin(), waiting.end(), this));
    }
}

void PutOff::showLater()
{
    m_showPending = true;
    queue();
}

void PutOff::settleLater()
{
    m_unsettled = true;
    queue();
}

void PutOff::settleSize(bool noted) const
{
    m_unsettled = false;
    dequeue();
    m_control->settle(noted);
}

void PutOff::settleNow() const
{
    if (m_showPending) {
        m_showPending = false;
        m_control->showPutOff();
    }
    // Nobody has seen the control unsettled: every read settles it first. So this is no change.
    if (m_unsettled)
        settleSize(false);
    dequeue();
}

} // namespace ui
