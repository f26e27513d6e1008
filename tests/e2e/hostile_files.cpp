// Writes the hostile picture files into the folder given and prints one line for each: its name,
// a tab, and the error it gives.
//     hostile_files FOLDER
// With --corpus, writes the seed corpora of the metafile fuzz targets instead: the test
// metafiles and the hostile ones, in FOLDER/wmf and FOLDER/emf.
//     hostile_files --corpus tests/fuzz/corpus
#include "HostileFiles.h"
#include "Pictures.h"

#include <QDir>
#include <QFile>

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);  // the test pictures are drawn with QImage and QPainter
    if (argc == 3 && QByteArray(argv[1]) == "--corpus") {
        const QString folder = QString::fromLocal8Bit(argv[2]);
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            const QString path = folder + QLatin1Char('/') + name;
            QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        bool ok = write(QStringLiteral("wmf/two-rectangles.wmf"), pictures::wmf())
                  && write(QStringLiteral("wmf/left-half.wmf"), pictures::wmfLeftHalf())
                  && write(QStringLiteral("wmf/swatch.wmf"), pictures::wmfSwatch(QColor(51, 17, 0), QColor(255, 85, 0)))
                  && write(QStringLiteral("emf/two-rectangles.emf"), pictures::emf())
                  && write(QStringLiteral("emf/left-half.emf"), pictures::emfLeftHalf());
        for (const hostile::File& file : hostile::files()) {
            const QString name = QString::fromLatin1(file.name);
            if (file.make == hostile::Make::Bytes && (name.endsWith(QLatin1String(".wmf")) || name.endsWith(QLatin1String(".emf"))))
                ok = ok && write(name.right(3) + QLatin1Char('/') + name, file.bytes);
        }
        return ok ? 0 : 1;
    }
    if (argc != 2)
        return 2;
    for (const hostile::File& file : hostile::files()) {
        hostile::make(file, QString::fromLocal8Bit(argv[1]));
        std::printf("%s\t%s\n", file.name, file.error);
    }
    return 0;
}
