/*
 * Runs the live timers on a simulated clock. Each pass of advance picks the earliest armed timer
 * due by the target, moves the clock to its moment and ticks it, until none is left. Creating or
 * destroying the clock restarts every live timer's rhythm.
 */
#include "ui/VirtualTime.h"

#include "ui/Timer.h"

#include <QCoreApplication>
#include <algorithm>

namespace ui {

namespace {
TVirtualTime* virtualTime = nullptr;
}

TVirtualTime::TVirtualTime(const QDateTime& timeOfDayAtStart) : m_start(timeOfDayAtStart)
{
    Q_ASSERT(!virtualTime);
    virtualTime = this;
    for (TTimer* t : TTimer::live())
        t->restartRhythm();
}

TVirtualTime::~TVirtualTime()
{
    virtualTime = nullptr;
    for (TTimer* t : TTimer::live())
        t->restartRhythm();
}

TVirtualTime* TVirtualTime::current() { return virtualTime; }

bool TVirtualTime::turnStillToCome(const TTimer* timer) const { return m_turn != UINT64_MAX && timer->m_order > m_turn; }

void TVirtualTime::advance(int64_t ms)
{
    const int64_t target = m_now + std::max<int64_t>(0, ms);
    for (;;) {
        TTimer* next = nullptr;
        for (TTimer* t : TTimer::live()) {
            // A timer inside its own tick is skipped, so a nested advance cannot re-enter it.
            if (!t->m_armed || t->m_inTick || t->m_nextDue > target)
                continue;
            if (!next || t->m_nextDue < next->m_nextDue || (t->m_nextDue == next->m_nextDue && t->m_order < next->m_order))
                next = t;
        }
        if (!next)
            break;
        m_now = std::max(m_now, next->m_nextDue);
        m_turn = next->m_order;
        next->tick();
        QCoreApplication::processEvents();
        if (afterTick)
            afterTick();
    }
    // A nested advance may have passed the target: from 0, advance(100) whose tick at 50 advances
    // 200 stays at 250.
    m_now = std::max(m_now, target);
    m_turn = UINT64_MAX;
}

} // namespace ui
