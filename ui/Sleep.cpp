/*
 * Lets a timer sleep until something its last tick read changes. A TickRecord points the global
 * read list at the timer's own and tells at its end whether the tick changed anything. A Sleeper
 * then joins the global list, and noteChange wakes those whose reads hold the changed object. The
 * globals have no lock, so the calls must come from one thread.
 */
#include "ui/Sleep.h"

#include "system/Outside.h"

#include <QByteArray>
#include <algorithm>
#include <optional>

namespace ui {

namespace changes {
std::vector<const void*>* readsOfTick = nullptr;
}

namespace {

std::vector<sleep::Sleeper*> sleepers;  // in the order they fell asleep
uint64_t changeCount = 0;
const char* firstChangeOfTick = nullptr;  // what the running tick changed first
std::optional<TimerSleep> sleepMode;
std::function<void(const QString&)> missedChangeReporter;

} // namespace

namespace sleep {

// Reaches the sleepers' private side.
struct Sleepers {
    static void leave(Sleeper* s)
    {
        s->m_sleeping = false;
        sleepers.erase(std::remove(sleepers.begin(), sleepers.end(), s), sleepers.end());
    }
    static void changed(const void* object)
    {
        // Walks by index because waking a sleeper erases it from the vector.
        for (size_t i = 0; i < sleepers.size();) {
            Sleeper* s = sleepers[i];
            if (std::binary_search(s->m_reads.begin(), s->m_reads.end(), object))
                wake(s);  // leaves the list: the next sleeper is now at i
            else
                ++i;
        }
    }
    static void wakeAll()
    {
        // Ends only if woken() does not put its sleeper straight back to sleep.
        while (!sleepers.empty())
            wake(sleepers.front());
    }
    static void wake(Sleeper* s)
    {
        // Leaves first, so that a change made inside woken() does not wake it again.
        leave(s);
        s->woken();
    }
};

Sleeper::~Sleeper() { Sleepers::leave(this); }

void Sleeper::fallAsleep()
{
    // The binary search in changed() needs the reads sorted.
    std::sort(m_reads.begin(), m_reads.end());
    m_reads.erase(std::unique(m_reads.begin(), m_reads.end()), m_reads.end());
    m_sleeping = true;
    sleepers.push_back(this);
}

void Sleeper::stopSleeping()
{
    if (m_sleeping)
        Sleepers::leave(this);
}

TickRecord::TickRecord(std::vector<const void*>& reads)
    : m_outerReads(changes::readsOfTick), m_changesBefore(changeCount), m_outsideBefore(sys::outsideCount()),
      m_outerFirstChange(firstChangeOfTick)
{
    reads.clear();
    changes::readsOfTick = &reads;
    firstChangeOfTick = nullptr;
}

void TickRecord::end()
{
    changes::readsOfTick = m_outerReads;
    m_firstChange = firstChangeOfTick;
    // An outer tick that had changed nothing yet takes over the inner tick's first change.
    firstChangeOfTick = m_outerFirstChange ? m_outerFirstChange : m_firstChange;
    // A count, not a flag, lets nested ticks each compare with their own start: 7 before and 9
    // after means changed.
    m_changed = changeCount != m_changesBefore;
}

bool TickRecord::reachedOutside() const { return sys::outsideCount() != m_outsideBefore; }

void reportMissedTick(int intervalMs, const char* firstChange)
{
    const QString report = QStringLiteral("A sleeping timer of %1 ms missed a tick that changed %2")
                               .arg(intervalMs)
                               .arg(QString::fromLatin1(firstChange));
    if (missedChangeReporter)
        missedChangeReporter(report);
    else
        qWarning("%s", qPrintable(report));
}

} // namespace sleep

void noteChange(const void* object, const char* what)
{
    ++changeCount;
    // Only the pointer is kept, so the text must outlive the tick, as a literal does.
    if (!firstChangeOfTick)
        firstChangeOfTick = what;
    if (!sleepers.empty())
        sleep::Sleepers::changed(object);
}

TimerSleep timerSleep()
{
    if (!sleepMode) {
        const QByteArray v = qgetenv("VORN_TIMER_SLEEP").trimmed().toLower();
        // Unset or unknown values mean On.
        sleepMode = v == "off" ? TimerSleep::Off : v == "check" ? TimerSleep::Check : TimerSleep::On;
    }
    return *sleepMode;
}

void setTimerSleep(TimerSleep mode)
{
    sleepMode = mode;
    // Woken after the mode is stored, so that woken() already sees the new one.
    sleep::Sleepers::wakeAll();
}

void setMissedChangeReporter(std::function<void(const QString& report)> reporter)
{
    missedChangeReporter = std::move(reporter);
}

} // namespace ui
