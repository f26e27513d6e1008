#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace sys {

// Whether the desktop session has a D-Bus bus to talk to: an address in the environment, or the
// user's bus in the runtime folder. Asking never starts a bus: with neither there is none.
bool sessionBusReachable();

// One panel per desktop login. Every copy offers its panel on the session bus under the
// program's name; the first holds the name and the others wait in the bus's queue for it, so
// that a start can ask the copy that already runs to show its panel instead of starting another.
class PanelService {
public:
    enum State { Holder, Queued, NoBus };
    static constexpr const char* busName = "org.tarvekolmund.Vorn";

    // Offers the panel; requests wait until serve.
    PanelService();
    ~PanelService();
    PanelService(const PanelService&) = delete;
    PanelService& operator=(const PanelService&) = delete;

    State state() const { return m_state; }
    // Asks the copy that holds the name to show its panel on this X display. True only when it
    // answered within timeoutMs that it does; a copy that hangs costs the wait and no more.
    bool askHolderToShow(int timeoutMs) const;
    // From now on a request runs showPanel on the user-interface thread, after the answer has
    // gone; a request that came earlier runs now.
    void serve(std::function<void()> showPanel);

private:
    class Adaptor;
    State m_state = NoBus;
    std::unique_ptr<Adaptor> m_adaptor;
};

} // namespace sys
