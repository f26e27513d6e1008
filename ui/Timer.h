#pragma once

#include "ui/Sleep.h"
#include "ui/Types.h"

#include <QTimer>
#include <cstdint>
#include <vector>

namespace ui {

// A window timer: ticks on the user-interface thread. Setting Enabled or Interval to the value
// it already has changes nothing (a running timer keeps its rhythm); switching a stopped timer
// on, or giving it a new interval, starts a fresh rhythm from that moment. A tick that changed
// nothing lets the timer sleep (ui/Sleep.h); on waking it goes on in its old rhythm.
class TTimer : public TObject, public sleep::Sleeper {
public:
    TTimer();
    ~TTimer() override;

    bool Enabled() const;
    void setEnabled(bool on);
    int Interval() const;
    void setInterval(int ms);

    TNotifyEvent OnTimer;

    QTimer& qtimer() { return m_timer; }

private:
    friend class TVirtualTime;
    static std::vector<TTimer*>& live();  // in creation order
    void restartRhythm();
    void arm();
    void tick();
    void woken() override;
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
};

} // namespace ui
