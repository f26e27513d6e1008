#pragma once

#include "ui/Types.h"

#include <QTimer>

namespace ui {

// A window timer: ticks on the user-interface thread. Setting Enabled or Interval to the value
// it already has changes nothing (a running timer keeps its rhythm); switching a stopped timer
// on, or giving a running one a new interval, starts a fresh full interval.
class TTimer : public TObject {
public:
    TTimer();

    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on);
    int Interval() const { return m_interval; }
    void setInterval(int ms);

    TNotifyEvent OnTimer;

    QTimer& qtimer() { return m_timer; }

private:
    void update();

    QTimer m_timer;
    bool m_enabled = true;
    int m_interval = 1000;
};

} // namespace ui
