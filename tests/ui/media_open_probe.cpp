// Opens one file with the media player, prints the error's domain and code, and ends.
#include "ui/MediaPlayer.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    ui::TMediaPlayer player;
    player.setFileName(QString::fromLocal8Bit(argv[1]));
    try {
        player.Open();
        std::puts("opened");
    } catch (const ui::EMCIDeviceError& e) {
        std::printf("%s/%d\n", e.Domain().toUtf8().constData(), e.Code());
    }
    return 0;
}
