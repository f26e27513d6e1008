#include "Vorn.h"

#include "accessories/Unit3.h"
#include "accessories/Unit4.h"
#include "accessories/Unit5.h"
#include "accessories/Unit6_clock.h"
#include "accessories/player.h"
#include "panel/Unit1.h"
#include "settings/Unit2.h"
#include "store/Registry.h"
#include "ui/Application.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

void createWindows()
{
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Application->CreateForm(Form3);
    Application->CreateForm(Form4);
    Application->CreateForm(play);
    Application->CreateForm(Form5);
    Application->CreateForm(Form6);
}

void tellAboutKeptStoreFiles()
{
    // A damaged settings file is kept aside; the user is told once where it went, after the
    // handler that found it has finished.
    store::setRecoveryListener([](const QString& keptAs) {
        QTimer::singleShot(0, [keptAs] {
            if (ui::Application)
                ui::Application->ShowMessage(
                    QStringLiteral("Файл настроек был повреждён и сохранён как\n%1\nНастройки начаты заново.").arg(keptAs));
        });
    });
}

#ifndef VORN_NO_MAIN

namespace {

int signalPipe[2];

void onTerminate(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

// The end of a desktop session (SIGTERM, SIGINT, SIGHUP) closes the panel as its exit button
// would: the tray icon is removed and the program ends normally.
void closeOnTerminationSignals(QObject* parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char c;
        [[maybe_unused]] auto n = ::read(signalPipe[0], &c, 1);
        if (Form1)
            Form1->Close();
        else if (ui::Application)
            ui::Application->Terminate();
    });
    struct sigaction sa = {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    ui::preferX11Platform();
    QApplication qtApp(argc, argv);
    ui::TApplication app;
    closeOnTerminationSignals(&qtApp);
    tellAboutKeptStoreFiles();
    Application->Initialize();
    createWindows();
    Application->Run();
    return 0;
}

#endif
