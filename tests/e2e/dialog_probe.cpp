// A stand-in for a window that uses the layer's file dialogs, for the end-to-end tests: each line
// read from standard input runs the dialog once more, and the answer is printed as
// "chosen INDEX PATH" or "cancelled". The dialog keeps its name from one use to the next.
//   dialog_probe open|save [FILTER [INDEX [FILENAME]]]
#include "ui/Application.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    ui::TApplication app;
    app.Initialize();
    const QStringList args = QCoreApplication::arguments();
    std::unique_ptr<ui::TFileDialog> dialog;
    if (args.value(1) == QLatin1String("save"))
        dialog = std::make_unique<ui::TSaveDialog>();
    else
        dialog = std::make_unique<ui::TOpenDialog>();
    dialog->setFilter(args.value(2));
    dialog->setFilterIndex(args.value(3, QStringLiteral("1")).toInt());
    dialog->setFileName(args.value(4));

    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (dialog->Execute())
            std::printf("chosen %d %s\n", dialog->FilterIndex(), qPrintable(dialog->FileName()));
        else
            std::printf("cancelled\n");
        std::fflush(stdout);
    }
    return 0;
}
