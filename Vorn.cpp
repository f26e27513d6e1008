#include "startup/CommandLine.h"
#include "startup/Startup.h"
#include "system/SessionBus.h"
#include "ui/Application.h"

#include <QApplication>

#include <malloc.h>

int main(int argc, char** argv)
{
    const startup::CommandLine command = startup::commandLine(argc, argv);
    if (command.action != startup::CommandLine::StartPanel)
        return startup::carryOut(command, argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString());
    // One allocator arena for every thread: the few helper threads (the X event reader, D-Bus)
    // allocate little, and each arena of its own would keep its pages.
    mallopt(M_ARENA_MAX, 1);
    ui::preferX11Platform();
    if (!startup::displayAnswers())
        return 1;
    QApplication qtApp(argc, argv);
    // Offered before the windows are made, so that a start meanwhile finds this copy.
    sys::PanelService panelService;
    if (command.activate && panelService.askHolderToShow(startup::kRunningCopyWaitMs))
        return 0;
    startup::bringAutostartEntryUpToDate();
    ui::TApplication app;
    startup::TerminationSignals endOfSession;
    startup::tellAboutKeptStoreFiles();
    startup::openSettingsStore();
    app.Initialize();
    startup::createWindows();
    panelService.serve(startup::showPanelAsAsked);
    app.Run();
    return 0;
}
