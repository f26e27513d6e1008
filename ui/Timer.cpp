#include "ui/Timer.h"

#include "ui/Application.h"
#include "ui/State.h"

#include "system/Outside.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <optional>

namespace ui {

namespace changes {
std::vector<const void*>* readsOfTick = nullptr;
}

namespace {

std::vector<TTimer*> liveTimers;  // in creation order
std::vector<TTimer*> sleepers;
uint64_t createdTimers = 0;
uint64_t changeCount = 0;
const char* firstChangeOfTick = nullptr;  // what the running tick changed first
TVirtualTime* virtualTime = nullptr;
std::optional<TimerSleep> sleepMode;
std::function<void(const QString&)> missedChangeReporter;

int64_t now()
{
    if (virtualTime)
        return virtualTime->elapsed();
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

void forget(std::vector<TTimer*>& list, TTimer* t) { list.erase(std::remove(list.begin(), list.end(), t), list.end()); }

} // namespace

// Reaches the timers' private side for the free functions of ui/State.h.
struct TimerRegistry {
    static void changed(const void* object)
    {
        for (size_t i = 0; i < sleepers.size();) {
            TTimer* t = sleepers[i];
            if (std::binary_search(t->m_reads.begin(), t->m_reads.end(), object))
                t->wake();  // leaves the list: the next sleeper is now at i
            else
                ++i;
        }
    }
    static void wakeAll()
    {
        while (!sleepers.empty())
            sleepers.front()->wake();
    }
};

void noteChange(const void* object, const char* what)
{
    ++changeCount;
    if (!firstChangeOfTick)
        firstChangeOfTick = what;
    if (!sleepers.empty())
        TimerRegistry::changed(object);
}

TimerSleep timerSleep()
{
    if (!sleepMode) {
        const QByteArray v = qgetenv("VORN_TIMER_SLEEP").trimmed().toLower();
        sleepMode = v == "off" ? TimerSleep::Off : v == "check" ? TimerSleep::Check : TimerSleep::On;
    }
    return *sleepMode;
}

void setTimerSleep(TimerSleep mode)
{
    sleepMode = mode;
    TimerRegistry::wakeAll();
}

void setMissedChangeReporter(std::function<void(const QString& report)> reporter)
{
    missedChangeReporter = std::move(reporter);
}

TTimer::TTimer() : m_order(createdTimers++)
{
    m_timer.setSingleShot(true);
    // Each tick is armed for the next point of the rhythm; a coarse timer could come early.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    liveTimers.push_back(this);
    restartRhythm();
}

TTimer::~TTimer()
{
    forget(liveTimers, this);
    forget(sleepers, this);
}

bool TTimer::Enabled() const
{
    noteRead(this);
    return m_enabled;
}

void TTimer::setEnabled(bool on)
{
    noteRead(this);
    if (m_enabled == on)
        return;
    m_enabled = on;
    noteChange(this, "a timer's switch");
    restartRhythm();
}

int TTimer::Interval() const
{
    noteRead(this);
    return m_interval;
}

void TTimer::setInterval(int ms)
{
    noteRead(this);
    if (m_interval == ms)
        return;
    m_interval = ms;
    noteChange(this, "a timer's interval");
    restartRhythm();
}

void TTimer::restartRhythm()
{
    ++m_rhythmCount;
    if (m_sleeping) {
        m_sleeping = false;
        forget(sleepers, this);
    }
    if (!m_enabled || m_interval <= 0) {
        m_armed = false;
        m_timer.stop();
        return;
    }
    m_rhythmStart = now();
    m_nextDue = m_rhythmStart + m_interval;
    arm();
}

int64_t TTimer::firstRhythmPointAfter(int64_t t) const
{
    if (t < m_rhythmStart)
        return m_rhythmStart + m_interval;
    return m_rhythmStart + ((t - m_rhythmStart) / m_interval + 1) * m_interval;
}

void TTimer::arm()
{
    m_armed = true;
    if (virtualTime)
        m_timer.stop();
    else
        m_timer.start(int(std::clamp<int64_t>(m_nextDue - now(), 0, INT32_MAX)));
}

void TTimer::tick()
{
    if (m_inTick || !m_armed)
        return;
    const uint64_t rhythm = m_rhythmCount;
    // The tick after this one. Ticks missed on the way (a long handler, a busy event loop) are
    // dropped, and the rhythm stays.
    m_nextDue = firstRhythmPointAfter(std::max(m_nextDue, now()));
    // In check mode a sleeping timer goes on ticking: this is a tick it would have slept through.
    const bool slept = m_sleeping;
    if (m_sleeping) {
        m_sleeping = false;
        forget(sleepers, this);
    }
    m_reads.clear();
    std::vector<const void*>* outer = changes::readsOfTick;
    changes::readsOfTick = &m_reads;
    const uint64_t changesBefore = changeCount;
    const uint64_t outsideBefore = sys::outsideCount();
    const char* outerFirstChange = firstChangeOfTick;
    firstChangeOfTick = nullptr;
    m_inTick = true;
    fire(OnTimer, this);
    m_inTick = false;
    changes::readsOfTick = outer;
    const char* firstChange = firstChangeOfTick;
    firstChangeOfTick = outerFirstChange ? outerFirstChange : firstChange;
    const bool changed = changeCount != changesBefore;
    if (slept && changed) {
        const QString report = QStringLiteral("A sleeping timer of %1 ms missed a tick that changed %2")
                                   .arg(m_interval)
                                   .arg(QString::fromLatin1(firstChange));
        if (missedChangeReporter)
            missedChangeReporter(report);
        else
            qWarning("%s", qPrintable(report));
    }
    // The handler switched the timer or gave it a new interval: that started its rhythm anew.
    if (rhythm != m_rhythmCount)
        return;
    if (m_nextDue <= now())
        m_nextDue = firstRhythmPointAfter(now());
    const TimerSleep mode = timerSleep();
    if (mode != TimerSleep::Off && !changed && sys::outsideCount() == outsideBefore) {
        fallAsleep(mode == TimerSleep::On);
        if (mode == TimerSleep::On)
            return;
    }
    arm();
}

void TTimer::fallAsleep(bool stopTicking)
{
    std::sort(m_reads.begin(), m_reads.end());
    m_reads.erase(std::unique(m_reads.begin(), m_reads.end()), m_reads.end());
    m_sleeping = true;
    sleepers.push_back(this);
    if (stopTicking) {
        m_armed = false;
        m_timer.stop();
    }
}

void TTimer::wake()
{
    m_sleeping = false;
    forget(sleepers, this);
    if (m_armed)
        return;  // check mode: it has gone on ticking all along
    // Where the rhythm would be had the timer never slept. A tick due at this very moment is
    // still to come only when its turn has not passed yet.
    const int64_t t = now();
    m_nextDue = firstRhythmPointAfter(t);
    if (virtualTime && t > m_rhythmStart && (t - m_rhythmStart) % m_interval == 0 && virtualTime->turnStillToCome(this))
        m_nextDue = t;
    arm();
}

TVirtualTime::TVirtualTime(const QDateTime& timeOfDayAtStart) : m_start(timeOfDayAtStart)
{
    Q_ASSERT(!virtualTime);
    virtualTime = this;
    for (TTimer* t : liveTimers)
        t->restartRhythm();
}

TVirtualTime::~TVirtualTime()
{
    virtualTime = nullptr;
    for (TTimer* t : liveTimers)
        t->restartRhythm();
}

TVirtualTime* TVirtualTime::current() { return virtualTime; }

bool TVirtualTime::turnStillToCome(const TTimer* timer) const { return m_turn != UINT64_MAX && timer->m_order > m_turn; }

void TVirtualTime::advance(int64_t ms)
{
    const int64_t target = m_now + std::max<int64_t>(0, ms);
    for (;;) {
        TTimer* next = nullptr;
        for (TTimer* t : liveTimers) {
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
    m_now = std::max(m_now, target);
    m_turn = UINT64_MAX;
}

} // namespace ui
