#include "startup/CommandLine.h"
#include "startup/Startup.h"
#include "ui/Application.h"

#include <QApplication>

#include <malloc.h>

int main(int argc, char** argv)
{
    if (const std::optional<int> exitCode = startup::handleCommandLine(argc, argv))
        return *exitCode;
    // One allocator arena for every thread: the few helper threads (the X event reader, D-Bus)
    // allocate little, and each arena of its own would keep its pages.
    mallopt(M_ARENA_MAX, 1);
    ui::preferX11Platform();
    if (!startup::displayAnswers())
        return 1;
    QApplication qtApp(argc, argv);
    ui::TApplication app;
    startup::TerminationSignals endOfSession;
    startup::tellAboutKeptStoreFiles();
    startup::openSettingsStore();
    app.Initialize();
    startup::createWindows();
    app.Run();
    return 0;
}
