#pragma once

#include <memory>

class QSocketNotifier;

// What start-up does besides building the application object and running the message loop:
// the program's main and the whole-program tests share it.
namespace startup {

// Creates the seven windows once each, in their fixed order, running each creation handler.
// The services below the windows first learn to tell the layer when a handler reaches outside.
void createWindows();

// Shows the user, once, where a damaged settings file was kept.
void tellAboutKeptStoreFiles();

// Ends the run as the panel's exit button does: closing the panel removes the tray icon and ends
// the message loop. Before the panel exists it ends the run directly.
void closeProgram();

// While one exists, the end of a desktop session (SIGTERM, SIGINT, SIGHUP) calls closeProgram on
// the user-interface thread. At most one at a time; the earlier handling comes back when it goes.
class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;  // null when another one is already in place
};

} // namespace startup
