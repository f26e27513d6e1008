// Loads the test pictures of each kind through TPicture::LoadFromFile, as the games cell and the
// painter do, and prints the first load and the median of the rest in milliseconds.
//     metafile_load [loads]
#include "Pictures.h"

#include "ui/Application.h"
#include "ui/Graphics.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    const int loads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    ui::TApplication app;
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"picture.bmp", pictures::bmp()},
        {"picture.ico", pictures::ico()},
        {"picture.wmf", pictures::wmf()},
        {"picture.emf", pictures::emf()},
    };
    for (const auto& f : files) {
        const QString path = dir.filePath(QString::fromLatin1(f.name));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(f.bytes) != f.bytes.size())
            return 1;
        out.close();
        std::vector<double> ms;
        for (int i = 0; i <= loads; ++i) {
            ui::TPicture picture;
            QElapsedTimer t;
            t.start();
            picture.LoadFromFile(path);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            if (picture.Empty())
                return 2;
        }
        const double first = ms.front();
        ms.erase(ms.begin());
        std::sort(ms.begin(), ms.end());
        const double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
        std::printf("%s first %.3f ms, median of %d %.3f ms, worst %.3f ms\n", f.name, first, loads, median, ms.back());
    }
    return 0;
}
