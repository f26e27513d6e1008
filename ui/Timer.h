#pragma once

#include "ui/Types.h"

#include <QDateTime>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <vector>

namespace ui {

// A window timer: ticks on the user-interface thread. Setting Enabled or Interval to the value
// it already has changes nothing (a running timer keeps its rhythm); switching a stopped timer
// on, or giving it a new interval, starts a fresh rhythm from that moment.
//
// A tick that changed nothing (ui/State.h) lets the timer sleep: it asks for no ticks until an
// object its handler read in that tick changes. It then goes on in its old rhythm, with the next
// tick where it would have fallen had it never slept. A tick that read something that changes by
// itself, such as the time of day, never lets its timer sleep.
class TTimer : public TObject {
public:
    TTimer();
    ~TTimer() override;

    bool Enabled() const;
    void setEnabled(bool on);
    int Interval() const;
    void setInterval(int ms);

    TNotifyEvent OnTimer;

    bool Sleeping() const { return m_sleeping; }
    QTimer& qtimer() { return m_timer; }

private:
    friend class TVirtualTime;
    friend struct TimerRegistry;
    void restartRhythm();
    void arm();
    void tick();
    void fallAsleep(bool stopTicking);
    void wake();
    int64_t firstRhythmPointAfter(int64_t t) const;

    QTimer m_timer;
    bool m_enabled = true;
    int m_interval = 1000;
    uint64_t m_order;           // creation order: ticks due at the same moment come in this order
    int64_t m_rhythmStart = 0;  // ticks fall at whole intervals after this
    int64_t m_nextDue = 0;
    uint64_t m_rhythmCount = 0;  // counts fresh rhythms, so a tick sees its handler start one
    bool m_armed = false;
    bool m_inTick = false;
    bool m_sleeping = false;
    std::vector<const void*> m_reads;  // what the last tick read: a change to any of it wakes
};

// Whether timers sleep, set by the environment variable VORN_TIMER_SLEEP: "off" keeps every
// timer ticking as it would without sleeping; "check" keeps them ticking too, but reports each
// tick of a timer that would have been asleep that changed something; anything else sleeps.
enum class TimerSleep { On, Off, Check };
TimerSleep timerSleep();
void setTimerSleep(TimerSleep mode);
// Where check mode's reports go; the default writes them to the program's error output.
void setMissedChangeReporter(std::function<void(const QString& report)> reporter);

// Virtual time for tests: while one exists, every timer runs on it instead of the real clock,
// and the application's time of day follows it. Advance moves the time on and fires each tick
// that falls due on the way in order, ticks due at the same moment in the order the timers were
// created, each at its own moment; between ticks the event loop runs once.
class TVirtualTime {
public:
    explicit TVirtualTime(const QDateTime& timeOfDayAtStart = QDateTime(QDate(2024, 5, 1), QTime(12, 0)));
    ~TVirtualTime();
    TVirtualTime(const TVirtualTime&) = delete;
    TVirtualTime& operator=(const TVirtualTime&) = delete;

    static TVirtualTime* current();

    int64_t elapsed() const { return m_now; }  // milliseconds since this virtual time began
    QDateTime dateTime() const { return m_start.addMSecs(m_now); }
    // May be called from inside a tick, as an error box's own event loop would let time pass.
    void advance(int64_t ms);
    // Runs after every tick, for a test that records what each tick left behind.
    std::function<void()> afterTick;

private:
    friend class TTimer;
    // Whether timer still has its turn at the present moment (a tick of a later timer is running).
    bool turnStillToCome(const TTimer* timer) const;

    QDateTime m_start;
    int64_t m_now = 0;
    uint64_t m_turn = UINT64_MAX;  // order of the timer whose tick runs now; all done when max
};

} // namespace ui
