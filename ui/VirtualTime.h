#pragma once

#include <QDateTime>
#include <cstdint>
#include <functional>

namespace ui {

class TTimer;

// Virtual time for tests: while one exists, every timer (ui/Timer.h) runs on it instead of the
// real clock, and the application's time of day follows it. Advance moves the time on and fires
// each tick that falls due on the way in order, ticks due at the same moment in the order the
// timers were created, each at its own moment; between ticks the event loop runs once.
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
