// The work of the menu's "Зафлудить" up to its message box, on a list that already holds many
// entries: ten adds inside one handler's batch, or one by one as a handler without the batch
// would write them.
//
//     recent_click ENTRIES CLICKS batched|single
//
// Runs in the XDG data home it is given; prints the milliseconds of each click, one a line.
#include "system/RecentDocs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: recent_click ENTRIES CLICKS batched|single\n");
        return 2;
    }
    const int entries = std::atoi(argv[1]), clicks = std::atoi(argv[2]);
    const bool batched = std::strcmp(argv[3], "batched") == 0;
    {
        const sys::RecentDocumentsBatch fill;
        for (int i = 0; i < entries; ++i)
            sys::addRecentDocument(QStringLiteral("/home/user/Documents/letter %1.txt").arg(i));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (int c = 0; c < clicks; ++c) {
        QElapsedTimer t;
        t.start();
        if (batched) {
            const sys::RecentDocumentsBatch handler;
            for (int i = 1; i <= 10; ++i)
                sys::addRecentDocument(QStringLiteral("D:\\   -SMILE!-   \\TARVEK OLMUND_%1_.bmp").arg(i));
        } else {
            for (int i = 1; i <= 10; ++i)
                sys::addRecentDocument(QStringLiteral("D:\\   -SMILE!-   \\TARVEK OLMUND_%1_.bmp").arg(i));
        }
        std::printf("%.3f\n", t.nsecsElapsed() / 1e6);
    }
    return 0;
}
