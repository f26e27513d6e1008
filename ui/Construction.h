#pragma once

class QWidget;

namespace ui {

class TControl;

// A window under construction. Its controls put off what the properties still to come would
// redo until the window is first shown (PutOff::settleIn): showing themselves (a control shown at
// once is polished in its first font and sized to fit it), and a label's sizing itself to its
// font and caption. A control whose size is read or set meanwhile settles at once, so no one
// sees the difference.
class Construction {
public:
    Construction();
    ~Construction();
    Construction(const Construction&) = delete;
    Construction& operator=(const Construction&) = delete;

    static bool underWay();  // some window is being built
};

// What one control has put off while its window is being built. Settling changes nothing anyone
// has seen, so a getter may settle its control: the state here is mutable.
class PutOff {
public:
    explicit PutOff(TControl* control) : m_control(control) {}
    ~PutOff();
    PutOff(const PutOff&) = delete;
    PutOff& operator=(const PutOff&) = delete;

    void showLater();    // the control shows when its window does
    void settleLater();  // the control's settle(false) runs when its window shows
    bool showPending() const { return m_showPending; }
    bool unsettled() const { return m_unsettled; }
    // Runs what waits, now: the showing, then the settling (which is no change, see above).
    void settleNow() const;
    // Runs the settling that waits, now, with noted as the control's settle takes it.
    void settleSize(bool noted) const;

    // Settles the waiting controls of a window about to be shown.
    static void settleIn(const QWidget* window);

private:
    void queue() const;
    void dequeue() const;

    TControl* const m_control;
    mutable bool m_unsettled = false;
    mutable bool m_showPending = false;
    mutable bool m_queued = false;  // on the list of waiting controls
};

} // namespace ui
