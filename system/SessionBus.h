#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace sys {

// Whether the desktop session has a D-Bus bus to talk to: an address in the environment, or the
// user's bus in the runtime folder. Asking never starts a bus: with neither there is none.
bool sessionBusReachable();

// The X display that a DISPLAY value names, spelled one way, so that two spellings of one display
// compare equal: the screen is left out (":1" and ":1.0"), and so is this machine's own name for
// itself and the transport (":1", "unix:1", "unix/:1", "localhost:1" and "127.0.0.1:1" are display 1
// here). Another host's name stays.
QString displayKey(const QString& display);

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
