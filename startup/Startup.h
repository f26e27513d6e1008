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

// Opens the settings store for the run, each handler's reads and writes one transaction that
// the dispatch point ends. Its waits for another program's lock stay short enough for the
// user-interface thread. When its path cannot hold a store at all (a directory, a FIFO,
// a device, another program's database, a folder that cannot be made), the path is left as it
// is, the run keeps its settings in memory, and the user is told once.
void openSettingsStore();
// How long the user-interface thread waits for a store that another program holds.
inline constexpr int kStoreBusyWaitMs = 2000;

// Shows the panel as the panel menu's "Возвратить" does, for a later start that asked this copy
// to instead of starting another.
void showPanelAsAsked();
// How long a start with --activate waits for the running copy's answer.
inline constexpr int kRunningCopyWaitMs = 1000;

// Ends the run as the panel's exit button does: closing the panel removes the tray icon and ends
// the message loop. Before the panel exists it ends the run directly. Open boxes, dialogs and
// menus are closed first, and no new one opens.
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
