#include "ui/Timer.h"

#include "ui/Application.h"
#include "ui/Property.h"
#include "ui/VirtualTime.h"

#include <QElapsedTimer>
#include <algorithm>

namespace ui {

namespace {

uint64_t createdTimers = 0;

int64_t now()
{
    if (const TVirtualTime* v = TVirtualTime::current())
        return v->elapsed();
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

} // namespace

std::vector<TTimer*>& TTimer::live()
{
    static std::vector<TTimer*> timers;
    return timers;
}

TTimer::TTimer() : m_order(createdTimers++)
{
    m_timer.setSingleShot(true);
    // Each tick is armed for the next point of the rhythm; a coarse timer could come early.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    live().push_back(this);
    restartRhythm();
}

TTimer::~TTimer()
{
    live().erase(std::remove(live().begin(), live().end(), this), live().end());
    stopSleeping();
}

bool TTimer::Enabled() const
{
    return read(this, m_enabled);
}

void TTimer::setEnabled(bool on)
{
    if (!assign(this, m_enabled, on, "a timer's switch"))
        return;
    restartRhythm();
}

int TTimer::Interval() const
{
    return read(this, m_interval);
}

void TTimer::setInterval(int ms)
{
    if (!assign(this, m_interval, ms, "a timer's interval"))
        return;
    restartRhythm();
}

void TTimer::restartRhythm()
{
    ++m_rhythmCount;
    stopSleeping();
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
    if (TVirtualTime::current())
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
    const bool slept = Sleeping();
    stopSleeping();
    sleep::TickRecord record(m_reads);
    m_inTick = true;
    fire(OnTimer, this);
    m_inTick = false;
    record.end();
    if (slept && record.changed())
        sleep::reportMissedTick(m_interval, record.firstChange());
    // The handler switched the timer or gave it a new interval: that started its rhythm anew.
    if (rhythm != m_rhythmCount)
        return;
    if (m_nextDue <= now())
        m_nextDue = firstRhythmPointAfter(now());
    const TimerSleep mode = timerSleep();
    if (mode != TimerSleep::Off && !record.changed() && !record.reachedOutside()) {
        fallAsleep();
        if (mode == TimerSleep::On) {
            m_armed = false;
            m_timer.stop();
            return;
        }
    }
    arm();
}

void TTimer::woken()
{
    if (m_armed)
        return;  // check mode: it has gone on ticking all along
    // Where the rhythm would be had the timer never slept. A tick due at this very moment is
    // still to come only when its turn has not passed yet.
    const int64_t t = now();
    m_nextDue = firstRhythmPointAfter(t);
    const TVirtualTime* v = TVirtualTime::current();
    if (v && t > m_rhythmStart && (t - m_rhythmStart) % m_interval == 0 && v->turnStillToCome(this))
        m_nextDue = t;
    arm();
}

} // namespace ui
