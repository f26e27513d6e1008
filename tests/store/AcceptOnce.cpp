// One press of the slot editor's "Принять" by the whole program, in a process of its own, so that
// a test can end the program at any sync of the store's file and look at what is left:
//
//     store_accept_once PROGRAM-FOLDER KILL-AT NAME1 PATH1 NAME2 PATH2 NAME3 PATH3
//
// It starts the program on the store of its environment, brings up the "Main окно" tab, types the
// six texts into the slot boxes and presses the button, as a user would. It prints how many
// times the file was synced while the press was handled. With KILL-AT n above 0 it ends at once
// (status 86) when the press asks for its n-th sync, before that sync is made, as a kill at that
// moment would.
#include "settings/Unit2.h"
#include "startup/Startup.h"
#include "ui/Application.h"

#include <QApplication>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace {

constexpr int kKilled = 86;

bool counting = false;
int syncs = 0;
int killAt = 0;

// The program's libraries (SQLite among them) call these in place of the C library's: the
// program exports them (see CMakeLists.txt).
int synced(const char* name, int fd)
{
    using Sync = int (*)(int);
    const auto real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, name));
    if (counting && ++syncs == killAt)
        _exit(kKilled);
    return real(fd);
}

} // namespace

extern "C" int fsync(int fd)
{
    return synced("fsync", fd);
}

extern "C" int fdatasync(int fd)
{
    return synced("fdatasync", fd);
}

int main(int argc, char** argv)
{
    if (argc != 9) {
        std::fprintf(stderr, "usage: %s PROGRAM-FOLDER KILL-AT NAME1 PATH1 NAME2 PATH2 NAME3 PATH3\n", argv[0]);
        return 2;
    }
    QApplication qt(argc, argv);
    ui::TApplication app;
    app.setExeName(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/Vorn"));
    const auto say = [](const char* what) {
        return [what](const QString& text, const QString&) { std::fprintf(stderr, "%s: %s\n", what, qPrintable(text)); };
    };
    app.setErrorReporter(say("error"));
    app.setMessageReporter(say("message"));
    app.setDialogResponder([](ui::TCommonDialog&) { return false; });
    app.Initialize();
    startup::tellAboutKeptStoreFiles();
    startup::openSettingsStore();
    startup::createWindows();

    Form2->Show();
    Form2->PageControl2->setActivePage(Form2->TabSheet2);
    ui::TEdit* const boxes[] = {Form2->Edit8, Form2->Edit10, Form2->Edit11, Form2->Edit12, Form2->Edit13, Form2->Edit14};
    for (int i = 0; i < 6; ++i)
        boxes[i]->setText(QString::fromUtf8(argv[3 + i]));

    killAt = std::atoi(argv[2]);
    counting = true;
    Form2->Button14->button()->click();
    counting = false;
    std::printf("%d\n", syncs);
    return 0;
}
