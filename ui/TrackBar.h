#pragma once

#include "ui/Control.h"

class QSlider;

namespace ui {

// A vertical track bar with a range from 0: the position grows as the thumb moves down.
// A maximum below the minimum is ignored; a position set by the program is clipped into the
// range first; OnChange runs whenever the position takes a new value, whoever set it, also
// while the window has never been shown. Setting the current value fires nothing.
class TTrackBar : public TControl {
public:
    explicit TTrackBar(TWinControl* parent);

    int Min() const { return 0; }
    int Max() const
    {
        return read(this, m_max);
    }
    void setMax(int max);
    int Position() const
    {
        return read(this, m_position);
    }
    void setPosition(int position);
    void setThumbLength(int pixels);

    TNotifyEvent OnChange;
    QSlider* slider() const;

private:
    void changed();

    int m_max = 10;
    int m_position = 0;
    bool m_programmatic = false;
};

} // namespace ui
