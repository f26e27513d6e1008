// Writes the hostile picture files into the folder given and prints one line for each: its name,
// a tab, and the error it gives.
#include "HostileFiles.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);  // the test pictures are drawn with QImage and QPainter
    if (argc != 2)
        return 2;
    for (const hostile::File& file : hostile::files()) {
        hostile::make(file, QString::fromLocal8Bit(argv[1]));
        std::printf("%s\t%s\n", file.name, file.error);
    }
    return 0;
}
