#include "startup/Startup.h"
#include "ui/Application.h"

#include <QApplication>

int main(int argc, char** argv)
{
    ui::preferX11Platform();
    QApplication qtApp(argc, argv);
    ui::TApplication app;
    startup::TerminationSignals endOfSession;
    startup::tellAboutKeptStoreFiles();
    app.Initialize();
    startup::createWindows();
    app.Run();
    return 0;
}
