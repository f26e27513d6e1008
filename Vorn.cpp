#include "startup/CommandLine.h"
#include "startup/Startup.h"
#include "ui/Application.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (const std::optional<int> exitCode = startup::handleCommandLine(argc, argv))
        return *exitCode;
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
