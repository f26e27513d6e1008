#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace ui {

// Sleeping timers: a window timer whose tick changed nothing asks for no more ticks until
// something its handler read changes. The whole contract:
//
// - A read. While a timer's handler runs, every getter of the layer notes the object it belongs
//   to, and so does every setter, which reads the value it may keep (ui/Property.h); so does
//   reading a unit-level variable (ui/State.h).
// - A change. Every change of state is noted with the object it belongs to: a setter's, a
//   unit-level variable's, a control changed by typing or an input method, a window moved or
//   reframed by the window manager, the screen's size (ui/Watch.h).
// - Reaching outside. Code that reads something that changes by itself (the time of day, a file,
//   the store) or acts on the world (starts a program, writes a file) says so through
//   sys::noteOutside (system/Outside.h), the one channel of the layer, the store and the system
//   services.
// - Sleeping. A tick that noted no change and did not reach outside lets its timer sleep until
//   one of the objects the tick read changes. It then goes on in its old rhythm, with the next
//   tick where it would have fallen had it never slept (ui/Timer.h).
// - The mode. VORN_TIMER_SLEEP=off keeps every timer ticking, as without sleeping; "check" keeps
//   them ticking too, and reports every tick that a sleeping timer would have missed although it
//   changed something; anything else sleeps.
// - Tests run timers on virtual time (ui/VirtualTime.h).

namespace changes {
extern std::vector<const void*>* readsOfTick;  // the running tick's reads; null outside ticks
}

// A getter or a setter of object ran.
inline void noteRead(const void* object)
{
    if (changes::readsOfTick)
        changes::readsOfTick->push_back(object);
}
// Object has changed; what names the kind of change for the check mode's report.
void noteChange(const void* object, const char* what);

enum class TimerSleep { On, Off, Check };
TimerSleep timerSleep();
void setTimerSleep(TimerSleep mode);
// Where check mode's reports go; the default writes them to the program's error output.
void setMissedChangeReporter(std::function<void(const QString& report)> reporter);

namespace sleep {

// What one tick did: from its construction, before the handler runs, to end(), after it. Ticks
// may nest (an error box's own event loop lets time pass inside a tick).
class TickRecord {
public:
    explicit TickRecord(std::vector<const void*>& reads);
    TickRecord(const TickRecord&) = delete;
    TickRecord& operator=(const TickRecord&) = delete;
    void end();

    bool changed() const { return m_changed; }
    bool reachedOutside() const;
    const char* firstChange() const { return m_firstChange; }  // what the tick changed first

private:
    std::vector<const void*>* m_outerReads;
    uint64_t m_changesBefore;
    uint64_t m_outsideBefore;
    const char* m_outerFirstChange;
    const char* m_firstChange = nullptr;
    bool m_changed = false;
};

// A tick that changed something although its timer would have been asleep (check mode).
void reportMissedTick(int intervalMs, const char* firstChange);

// One that sleeps until an object it read changes.
class Sleeper {
public:
    bool Sleeping() const { return m_sleeping; }

protected:
    Sleeper() = default;
    ~Sleeper();
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    // Sleeps on what m_reads holds, until a change to any of it calls woken().
    void fallAsleep();
    // Leaves the sleepers without being woken (a fresh rhythm, a tick in check mode).
    void stopSleeping();
    virtual void woken() = 0;

    std::vector<const void*> m_reads;

private:
    friend struct Sleepers;
    bool m_sleeping = false;
};

} // namespace sleep

} // namespace ui
